// Volume sets made by `qbxpack create --volume-size` and installed by the
// console module from the first volume: both naming styles, entries split
// with LZ, solid PPM/LZ, and encrypted data and headers; `qbxpack list` on a
// set; a missing volume with the prompt cancelled; a volume that does not
// belong to the set.
#include <filesystem>
#include <random>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;

class VolumeSets : public ::testing::Test {
 protected:
  void SetUp() override {
    // About 300 KiB that does not shrink, and text that does: a 64 KiB
    // volume size gives five or more volumes.
    std::mt19937 random(7);
    std::string noise(200000, 0);
    for (char& c : noise) c = static_cast<char>(random());
    writeFile(source / "bin/noise.bin", noise);
    std::string text;
    for (int i = 0; text.size() < 120000; i++) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    writeFile(source / "docs/text.txt", text);
    writeFile(source / "empty.txt", "");
    writeFile(source / "small.txt", "small\n");
    writeFile(work / "password", "vol pw\n");
  }

  // Packs the source into an installer set; the names of the files made.
  std::vector<std::string> pack(const std::vector<std::string>& options, const std::string& folder) {
    fs::create_directories(work / folder);
    std::vector<std::string> args = {"create", "--volume-size", "64k", "--sfx", modulePath()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {work / (folder + "/setup.exe"), source.path() + "/"});
    RunResult packed = run(packerPath(), args, work.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work / folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  RunResult install(const std::string& first, const std::string& input = "") {
    return run(first, {"-s"}, target.path(), input);
  }

  Folder source, work, target;
};

TEST_F(VolumeSets, InstallFromTheFirstVolume) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> firstNames;  // the first three volumes
    bool password;
  } cases[] = {
      {"new names, LZ", {}, {"setup.part1.exe", "setup.part2.qbx", "setup.part3.qbx"}, false},
      {"old names, solid auto", {"--old-volume-names", "--solid", "--method", "auto"},
       {"setup.exe", "setup.q00", "setup.q01"}, false},
      {"encrypted headers, solid",
       {"--solid", "--password-file", work / "password", "--encrypt-headers"},
       {"setup.part1.exe", "setup.part2.qbx", "setup.part3.qbx"}, true},
      {"old names, encrypted stored", {"--old-volume-names", "--method", "store", "--password-file", work / "password"},
       {"setup.exe", "setup.q00", "setup.q01"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string folder = "set" + std::to_string(n++);
    std::vector<std::string> names = pack(c.options, folder);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), c.firstNames);
    for (size_t i = 1; i < names.size(); i++)
      EXPECT_LE(fs::file_size(work / (folder + "/" + names[i])), 64u * 1024) << names[i];

    fs::remove_all(target.path());
    fs::create_directories(target.path());
    RunResult result = install(work / (folder + "/" + c.firstNames[0]), c.password ? "vol pw\n" : "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(treeOf(target.path()), treeOf(source.path()));

    if (!c.password) {
      // The module's line, then one line per entry, the parts' packed sizes
      // added up.
      RunResult listed = run(packerPath(), {"list", work / (folder + "/" + c.firstNames[0])}, work.path());
      EXPECT_EQ(listed.exitCode, 0) << listed.err;
      std::vector<std::string> lines = linesOf(listed.out);
      ASSERT_EQ(lines.size(), 7u) << listed.out;
      EXPECT_EQ(lines[0].rfind("Module: qbxsfx ", 0), 0u) << lines[0];
      EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "bin\\noise.bin");
    }
  }
}

TEST_F(VolumeSets, MissingVolumeCancelledLeavesNoSplitFile) {
  std::vector<std::string> names = pack({}, "set");
  fs::remove(work / "set/setup.part3.qbx");
  RunResult result = install(work / "set/setup.part1.exe");  // the prompt meets the end of the input
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(contains(result.err + result.out, "Next volume is required")) << result.err;
  EXPECT_TRUE(contains(result.err + result.out, "The required volume is absent")) << result.err;
  EXPECT_FALSE(exists(target / "bin/noise.bin"));
}

TEST_F(VolumeSets, VolumeFromElsewhereIsRefused) {
  pack({}, "set");
  // Another set's second volume in place of this one's: its data fails the
  // checks and no damaged file is left.
  writeFile(source / "bin/noise.bin", std::string(200000, 'z'));
  pack({"--method", "store"}, "other");
  fs::copy_file(work / "other/setup.part2.qbx", work / "set/setup.part2.qbx", fs::copy_options::overwrite_existing);
  RunResult result = install(work / "set/setup.part1.exe");
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_FALSE(exists(target / "bin/noise.bin"));

  // Not an archive at all: the run ends with the archive error.
  fs::remove_all(target.path());
  fs::create_directories(target.path());
  writeFile(work / "set/setup.part2.qbx", std::string(5000, 'x'));
  result = install(work / "set/setup.part1.exe");
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_TRUE(contains(result.err + result.out, "unknown format or damaged")) << result.err;
  EXPECT_FALSE(exists(target / "bin/noise.bin"));
}

}  // namespace
}  // namespace qbx::e2e
