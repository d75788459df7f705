// A real tree packed by `qbxpack create --sfx` and installed silently into an
// empty folder: the same tree, contents, modification times and read-only
// files come back, and the run's lines reach the QBXSFX_LOG file.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;

void setModified(const std::string& path, int64_t seconds, int64_t nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct timespec modifiedOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

mode_t modeOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(TreeRoundTrip, SilentInstallRecreatesTheTree) {
  Folder source;
  const std::string app = source / "app";
  std::mt19937 random(12345);
  std::string binary(200000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  struct File {
    std::string name;
    std::string content;
    int64_t seconds;
    int64_t nanoseconds;
    bool readOnly;
  };
  const std::vector<File> files = {
      {"readme.txt", "Read me first.\n", 1500000000, 123456700, false},
      {"bin/tool", binary, 1600000001, 0, false},
      {"bin/empty.dat", "", 1400000002, 500000000, false},
      {"docs/guide/chapter 1.txt", "nested twice, with a blank", 1300000003, 999999900, false},
      {"docs/Grüße – ünïcødé.txt", "non-ASCII name", 1200000004, 100, false},
      {"docs/日本語.txt", "CJK name", 1100000005, 42000000, false},
      {"locked.cfg", "read-only", 1000000006, 0, true},
  };
  for (const File& f : files) writeFile(app + "/" + f.name, f.content);
  fs::create_directories(app + "/empty folder");
  for (const File& f : files) {
    setModified(app + "/" + f.name, f.seconds, f.nanoseconds);
    if (f.readOnly)
      fs::permissions(app + "/" + f.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  setModified(app + "/empty folder", 1234567890, 0);

  RunResult packed = run(packerPath(), {"create", "--sfx", modulePath(), "installer", "app"}, source.path());
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // The installer is a program.
  EXPECT_NE(modeOf(source / "installer") & S_IXUSR, 0u);

  Folder target;
  Folder logs;
  RunResult installed =
      run(source / "installer", {"-s"}, target.path(), "", {"QBXSFX_LOG=" + (logs / "install.log")});
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  // Nothing on standard error: no error line, and no progress bar when it
  // is not a terminal.
  EXPECT_EQ(installed.err, "");

  std::map<std::string, std::string> expected = treeOf(source.path());
  expected.erase("installer");
  EXPECT_EQ(treeOf(target.path()), expected);

  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    struct timespec t = modifiedOf(target / ("app/" + f.name));
    EXPECT_EQ(t.tv_sec, f.seconds);
    EXPECT_EQ(t.tv_nsec, f.nanoseconds / 100 * 100);  // kept to 100 ns
    EXPECT_EQ((modeOf(target / ("app/" + f.name)) & S_IWUSR) == 0, f.readOnly);
  }
  // A folder with nothing extracted into it keeps its time too.
  EXPECT_EQ(modifiedOf(target / "app/empty folder").tv_sec, 1234567890);

  // One line per entry, on standard output and in the log file.
  std::vector<std::string> lines = linesOf(installed.out);
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(contains(installed.out, "Extracting app\\docs\\Grüße – ünïcødé.txt\n"));
  EXPECT_EQ(readFile(logs / "install.log"), installed.out);
}

}  // namespace
}  // namespace qbx::e2e
