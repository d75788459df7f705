// How far the module looks into its own file for its archive. A release
// module searches 512 KiB (the archive may start at offset 524,272 at the
// latest); only a sanitizer build, whose module is megabytes, searches a
// wider window. Run against the release module (preset native), this pins
// that the module shipped has the release window and nothing wider.
#include "archive/archive_signature.h"
#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

#if defined(QBX_WIDE_MODULE_SEARCH)
constexpr size_t kLastOffset = static_cast<size_t>(kLastArchiveOffsetBehindModule);
#else
// Written out, not taken from the header: a release build that widened the
// window would fail here.
constexpr size_t kLastOffset = 524272;
#endif

// The module, filler up to `archiveAt`, then an archive of one file.
pack::Bytes paddedInstaller(size_t archiveAt) {
  pack::MemorySink sink;
  pack::ArchiveWriter writer(sink);
  std::string module = readFile(modulePath());
  EXPECT_LE(module.size(), archiveAt);
  module.resize(archiveAt, '\0');
  EXPECT_TRUE(writer.writeRaw(reinterpret_cast<const uint8_t*>(module.data()), module.size()));
  EXPECT_TRUE(writer.writeSignature());
  EXPECT_TRUE(writer.writeMainHeader({}));
  storeText(writer, "found.txt", "the archive was found");
  EXPECT_TRUE(writer.writeEnd({}));
  EXPECT_EQ(writer.error(), "");
  return sink.bytes;
}

TEST(ModuleSearchWindow, ArchiveFoundAtTheLastOffsetAndNotOneByteLater) {
  Folder work;
  {
    Folder target;
    writeExecutable(work / "setup", paddedInstaller(kLastOffset));
    RunResult r = run(work / "setup", {"-s"}, target.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(target / "found.txt"), "the archive was found");
  }
  {
    Folder target;
    writeExecutable(work / "setup", paddedInstaller(kLastOffset + 1));
    RunResult r = run(work / "setup", {"-s"}, target.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err + r.out, "unknown format or damaged")) << r.err;
    EXPECT_FALSE(exists(target / "found.txt"));
  }
}

}  // namespace
}  // namespace qbx::e2e
