// qbxpack test and qbxpack extract: archives and installers checked and
// unpacked through the module's own extraction. Sound archives of every
// coding pass with exit code 0 and extract to the source tree; a damaged
// entry, a wrong password and a missing volume are reported one line each
// with the module's exit code; hostile names never leave the destination.
#include <algorithm>
#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string licence = readFile("/usr/share/common-licenses/GPL-3");
    if (licence.empty()) licence = std::string(30000, 'x');
    writeFile(source / "licence.txt", licence);
    std::string program = readFile("/usr/bin/ls");
    if (program.empty()) program = std::string(100000, '\x90');
    writeFile(source / "bin/ls", program);
    writeFile(source / "docs/empty.txt", "");
    writeFile(source / "docs/\xc3\xbc\xc3\xa9 \xe2\x82\xac.txt", "non-ASCII name\n");
    writeFile(work / "pw.txt", "pass word\n");
  }

  std::string pack(const std::vector<std::string>& options, const std::string& name = "arc.qbx") {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {work / name, source.path() + "/"});
    RunResult packed = run(packerPath(), args, work.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    return work / name;
  }

  Folder source, work, target;
};

TEST_F(PackTest, SoundArchivesOfEveryCodingPassAndExtractToTheirTree) {
  const std::string pw = work / "pw.txt";
  struct Case {
    std::vector<std::string> create, test;
  } cases[] = {
      {{"--method", "store"}, {}},
      {{"--method", "lz"}, {}},
      {{"--method", "ppm"}, {}},
      {{"--method", "auto", "--solid"}, {}},
      {{"--method", "auto", "--solid", "--password-file", pw, "--format", "29"}, {"--password-file", pw}},
      {{"--method", "lz", "--password-file", pw, "--encrypt-headers", "--sfx", modulePath()}, {"--password", "pass word"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.create));
    std::string archive = pack(c.create);
    std::vector<std::string> args = {"test"};
    args.insert(args.end(), c.test.begin(), c.test.end());
    args.push_back(archive);
    RunResult tested = run(packerPath(), args, target.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    // An installer's module is named first.
    std::string expected = "6 entries tested, all OK\n";
    std::vector<std::string> lines = linesOf(tested.out);
    if (std::find(c.create.begin(), c.create.end(), "--sfx") != c.create.end() && !lines.empty()) {
      EXPECT_EQ(lines[0].rfind("Module: qbxsfx ", 0), 0u) << lines[0];
      expected = lines[0] + "\n" + expected;
    }
    EXPECT_EQ(tested.out, expected);
    EXPECT_EQ(tested.err, "");  // no progress line on a pipe
    EXPECT_TRUE(treeOf(target.path()).empty());  // a test writes nothing

    args[0] = "extract";
    args.push_back(target / "out");
    RunResult extracted = run(packerPath(), args, work.path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(treeOf(target / "out"), treeOf(source.path()));
    fs::remove_all(target / "out");
  }
}

// One byte changed in the data of one entry of a non-solid archive: only
// that entry is reported, the others are still checked.
TEST_F(PackTest, DamagedEntryIsReportedAlone) {
  std::string archive = pack({"--method", "store"});
  std::string bytes = readFile(archive);
  size_t at = bytes.find("non-ASCII name");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  writeFile(archive, bytes);
  RunResult r = run(packerPath(), {"test", archive}, target.path());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(linesOf(r.err), std::vector<std::string>{"qbxpack: CRC failed in docs\\\xc3\xbc\xc3\xa9 \xe2\x82\xac.txt"});
  EXPECT_EQ(r.out, "6 entries tested, 1 errors (exit code 3)\n");

  RunResult quiet = run(packerPath(), {"test", "-q", archive}, target.path());
  EXPECT_EQ(quiet.exitCode, 3);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(linesOf(quiet.err).size(), 1u);
}

// A damaged entry's line says how its packed data ended: an installer cut
// inside the last entry's data ends early; one whose PPM block header asks
// for order 1 is corrupt.
TEST_F(PackTest, DamagedEntryLineSaysHowItsDataEnded) {
  std::string installer = pack({"--method", "ppm", "--sfx", modulePath()}, "setup");
  const std::string bytes = readFile(installer);
  // licence.txt is the last entry; its header begins 32 bytes before its
  // name and holds its size (2 bytes at 5) and its packed size (4 at 7).
  size_t name = bytes.rfind("licence.txt");
  ASSERT_NE(name, std::string::npos);
  size_t head = name - 32;
  auto byteAt = [&](size_t i) { return size_t(uint8_t(bytes[i])); };
  size_t data = head + (byteAt(head + 5) | byteAt(head + 6) << 8);
  size_t packedSize = byteAt(head + 7) | byteAt(head + 8) << 8 | byteAt(head + 9) << 16;
  ASSERT_EQ(byteAt(data) & 0xA0, 0xA0u) << "a PPM block that starts its model";

  writeFile(installer, bytes.substr(0, data + packedSize / 2));
  RunResult cut = run(packerPath(), {"test", installer}, target.path());
  EXPECT_EQ(cut.exitCode, 3);
  EXPECT_TRUE(contains(cut.err, "qbxpack: CRC failed in licence.txt: the packed data ends early\n")) << cut.err;

  std::string corrupt = bytes;
  corrupt[data] = char(byteAt(data) & ~0x1F);
  writeFile(installer, corrupt);
  RunResult bad = run(packerPath(), {"test", installer}, target.path());
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_EQ(linesOf(bad.err), std::vector<std::string>{"qbxpack: CRC failed in licence.txt: corrupt packed data"});
}

TEST_F(PackTest, WrongOrMissingPasswordFails) {
  std::string archive = pack({"--method", "lz", "--password-file", work / "pw.txt"});
  RunResult wrong = run(packerPath(), {"test", "--password", "other", archive}, target.path());
  EXPECT_EQ(wrong.exitCode, 3);
  EXPECT_TRUE(contains(wrong.err, "CRC failed in the encrypted file licence.txt (wrong password ?)")) << wrong.err;
  RunResult none = run(packerPath(), {"test", archive}, target.path());
  EXPECT_EQ(none.exitCode, 1);  // entries left unchecked are no success
  EXPECT_TRUE(contains(none.err, "give it with --password")) << none.err;
  EXPECT_TRUE(contains(none.out, "errors (exit code 1)")) << none.out;
}

// An entry split over two volumes (name.qbx, name.q00): the test follows
// the set; without the second volume it fails.
TEST_F(PackTest, VolumeSetIsFollowedAndAMissingVolumeFails) {
  std::string whole(50000, 'v');
  pack::MainSpec main;
  main.flags = MainVolume;
  pack::EntrySpec first = fileEntry("split.txt");
  first.flags = ContinuesInNext;
  first.unpackedSize = whole.size();
  pack::EntrySpec second = first;
  second.flags = ContinuedFromPrevious;
  second.dataCrc = crcOf(whole);
  for (auto [name, desc, part] : {std::tuple{"set.qbx", first, whole.substr(0, 20000)},
                                  std::tuple{"set.q00", second, whole.substr(20000)}}) {
    pack::MemorySink sink;
    ArchiveWriter w(sink);
    w.writeSignature();
    w.writeMainHeader(main);
    storeText(w, desc, part);
    w.writeEnd({});
    writeFile(work / name, std::string(sink.bytes.begin(), sink.bytes.end()));
  }
  RunResult r = run(packerPath(), {"test", work / "set.qbx"}, target.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1 entries tested, all OK\n");

  fs::remove(work / "set.q00");
  RunResult missing = run(packerPath(), {"test", work / "set.qbx"}, target.path());
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_FALSE(missing.err.empty());
}

// Names that try to leave the destination land below it, as the module
// puts them.
TEST_F(PackTest, ExtractKeepsHostileNamesBelowTheDestination) {
  writeInstaller(work / "setup", [](ArchiveWriter& w) {
    storeText(w, "..\\..\\up.txt", "up");
    storeText(w, "\\rooted.txt", "rooted");
    storeText(w, "C:\\drive.txt", "drive");
    storeText(w, "a\\..\\..\\b.txt", "b");
  });
  RunResult r = run(packerPath(), {"extract", work / "setup", target / "dest"}, work.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"dest", "<dir>"},
                                                                        {"dest/b.txt", "b"},
                                                                        {"dest/drive.txt", "drive"},
                                                                        {"dest/rooted.txt", "rooted"},
                                                                        {"dest/up.txt", "up"}}));
  EXPECT_FALSE(exists(work / "up.txt"));
  EXPECT_FALSE(exists(fs::path(work.path()).parent_path() / "up.txt"));

  // A second run keeps what is there.
  writeFile(target / "dest/up.txt", "mine");
  RunResult again = run(packerPath(), {"extract", "-q", work / "setup", target / "dest"}, work.path());
  EXPECT_EQ(readFile(target / "dest/up.txt"), "mine");
  EXPECT_TRUE(contains(again.err, "exists and is kept")) << again.err;
}

}  // namespace
}  // namespace qbx::e2e
