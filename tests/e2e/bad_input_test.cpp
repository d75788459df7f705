// Damaged installers: cut short, or with headers whose sizes lie. Each run
// ends with a clear message and its exit code and leaves no partial file.
#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

const std::string kFirst(1000, 'a');
const std::string kSecond(5000, 'b');

void twoFiles(ArchiveWriter& w) {
  storeText(w, "first.txt", kFirst);
  storeText(w, "second.txt", kSecond);
}

// The error lines, without the closing summary ("Error: ...", two lines).
std::vector<std::string> errorLines(const std::string& err) {
  std::vector<std::string> lines = linesOf(err);
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("Error: ", 0) == 0) lines.resize(i);
  return lines;
}

struct Cut {
  const char* what;
  size_t bytesRemoved;  // from the end of the installer
  int exitCode;
  std::vector<std::string> errors;
  std::map<std::string, std::string> files;
};

TEST(BadInput, TruncatedInstallers) {
  pack::Bytes whole = installerBytes(twoFiles);
  const size_t endBlock = 7;
  const size_t secondHeader = 7 + 25 + 10;  // head, fixed fields, name "second.txt"
  const Cut cuts[] = {
      {"end block missing", endBlock, 0, {}, {{"first.txt", kFirst}, {"second.txt", kSecond}}},
      {"inside the second file's data", endBlock + 2000, 3,
       {"CRC failed in second.txt", "Unexpected end of archive"}, {{"first.txt", kFirst}}},
      // The header is decoded from what is there: a name cut to "secon", a
      // checksum that fails, and data that is missing.
      {"inside the second file's header", endBlock + kSecond.size() + 5, 3,
       {"The file \"secon\" header is corrupt", "CRC failed in secon", "Unexpected end of archive"},
       {{"first.txt", kFirst}}},
      {"right after the first file", endBlock + kSecond.size() + secondHeader, 0, {}, {{"first.txt", kFirst}}},
      {"inside the first file's data", endBlock + kSecond.size() + secondHeader + 500, 3,
       {"CRC failed in first.txt", "Unexpected end of archive"}, {}},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    Folder work, target;
    writeExecutable(work / "setup", pack::Bytes(whole.begin(), whole.end() - static_cast<long>(cut.bytesRemoved)));
    RunResult r = run(work / "setup", {"-s"}, target.path());
    EXPECT_EQ(r.exitCode, cut.exitCode) << r.err;
    EXPECT_EQ(errorLines(r.err), cut.errors);
    EXPECT_EQ(treeOf(target.path()), cut.files);
  }
}

TEST(BadInput, InstallerCutInsideTheArchiveHeaders) {
  // Only the module and the signature: not an archive the module can read.
  pack::Bytes whole = installerBytes(twoFiles);
  std::string module = readFile(modulePath());
  Folder work, target;
  writeExecutable(work / "setup", pack::Bytes(whole.begin(), whole.begin() + static_cast<long>(module.size()) + 7));
  RunResult r = run(work / "setup", {"-s"}, target.path());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(treeOf(target.path()).empty());
}

// Packed sizes beyond the end of the file (also beyond 32 bits) and absurd
// unpacked sizes, with a CRC that fits the data the header claims.
TEST(BadInput, SizesThatLie) {
  struct Case {
    const char* what;
    std::optional<uint64_t> packed;
    std::optional<uint64_t> unpacked;
    std::vector<std::string> errors;
    int exitCode;
  } cases[] = {
      {"packed size beyond the file", 100000, {}, {"CRC failed in liar.bin", "Unexpected end of archive"}, 3},
      {"packed size beyond 4 GiB", (1ull << 32) + 3000, {}, {"CRC failed in liar.bin", "Unexpected end of archive"}, 3},
      {"unpacked size absurd", {}, 1ull << 50, {"CRC failed in liar.bin"}, 3},
      {"unpacked size above 4 GiB", {}, (1ull << 32) + 3000, {"CRC failed in liar.bin"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder work, target;
    writeInstaller(work / "setup", [&](ArchiveWriter& w) {
      pack::EntrySpec desc = fileEntry("liar.bin");
      desc.packedSize = c.packed;
      desc.unpackedSize = c.unpacked;
      desc.dataCrc = crcOf("the claimed content, which is not there");
      storeText(w, desc, std::string(3000, 'x'));
    });
    RunResult r = run(work / "setup", {"-s"}, target.path());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(errorLines(r.err), c.errors);
    EXPECT_TRUE(treeOf(target.path()).empty());
  }
}

// 64-bit sizes reach the replace question whole, and a claimed size above
// 4 GiB (pre-allocated) leaves a file of the data's length.
TEST(BadInput, SizeAbove4GiBInTheReplaceQuestion) {
  Folder work, target;
  const std::string data(2621440, 'z');  // above 1/2048 of the claim: pre-allocated
  writeInstaller(work / "setup", [&](ArchiveWriter& w) {
    pack::EntrySpec desc = fileEntry("big.bin");
    desc.unpackedSize = (1ull << 32) + 100;
    storeText(w, desc, data);
  });
  writeFile(target / "big.bin", "old");
  RunResult r = run(work / "setup", {"-s"}, target.path(), "y\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Replace big.bin (4294967396 bytes, modified 2024-05-17 13:45)?")) << r.err;
  EXPECT_EQ(fs::file_size(target / "big.bin"), data.size());
}

}  // namespace
}  // namespace qbx::e2e
