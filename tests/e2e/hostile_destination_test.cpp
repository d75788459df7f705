// A destination that already holds links, pipes or other odd items (planted
// by whoever can write there): the installer replaces them like any existing
// file and never writes, creates, chmods or touches anything through them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

struct Snapshot {
  std::map<std::string, std::string> tree;
  mode_t mode;
  time_t modified;
};

Snapshot snapshotOf(const std::string& folder, const std::string& item) {
  struct stat info = {};
  EXPECT_EQ(lstat(item.c_str(), &info), 0) << item;
  return {treeOf(folder), info.st_mode, info.st_mtime};
}

class HostileDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(outside / "secret.txt", "secret");
    fs::create_directories(outside / "folder");
    chmod((outside / "secret.txt").c_str(), 0644);
    chmod((outside / "folder").c_str(), 0755);
  }

  // Runs the installer silently; existing items are replaced without asking
  // unless the script says otherwise.
  RunResult install(const std::function<void(ArchiveWriter&)>& body, const std::string& input = "",
                    const std::string& script = "Overwrite=1\n") {
    writeInstaller(work / "setup", body, script);
    return run(work / "setup", {"-s"}, target.path(), input);
  }

  Folder work;
  Folder target;
  Folder outside;
};

// A file entry, a read-only one, and a folder entry with a file in it, each
// meeting something planted at its name.
TEST_F(HostileDestination, PlantedItemsAreReplacedNeverFollowed) {
  struct Case {
    const char* label;
    std::function<void(const std::string& target, const std::string& outside)> plant;
  } cases[] = {
      {"links to a file and a folder outside",
       [](const std::string& t, const std::string& o) {
         fs::create_symlink(o + "/secret.txt", t + "/a.txt");
         fs::create_symlink(o + "/secret.txt", t + "/ro.txt");
         fs::create_symlink(o + "/folder", t + "/sub");
       }},
      {"dangling links to new names outside",
       [](const std::string& t, const std::string& o) {
         fs::create_symlink(o + "/new.txt", t + "/a.txt");
         fs::create_symlink(o + "/new.txt", t + "/ro.txt");
         fs::create_symlink(o + "/newfolder", t + "/sub");
       }},
      {"pipes", [](const std::string& t, const std::string&) {
         ASSERT_EQ(mkfifo((t + "/a.txt").c_str(), 0644), 0);
         ASSERT_EQ(mkfifo((t + "/ro.txt").c_str(), 0644), 0);
         ASSERT_EQ(mkfifo((t + "/sub").c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    c.plant(target.path(), outside.path());
    Snapshot before = snapshotOf(outside.path(), outside / "secret.txt");
    Snapshot folderBefore = snapshotOf(outside.path(), outside / "folder");

    RunResult r = install([](ArchiveWriter& w) {
      storeText(w, "a.txt", "data");
      pack::EntrySpec readOnly = fileEntry("ro.txt");
      readOnly.attributes = AttributeArchive | 0x01;
      storeText(w, readOnly, "read only");
      storeText(w, folderEntry("sub"), "");
      storeText(w, "sub/b.txt", "inner");
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;

    Snapshot after = snapshotOf(outside.path(), outside / "secret.txt");
    Snapshot folderAfter = snapshotOf(outside.path(), outside / "folder");
    EXPECT_EQ(after.tree, before.tree);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(folderAfter.mode, folderBefore.mode);
    EXPECT_EQ(folderAfter.modified, folderBefore.modified);
    for (const char* name : {"a.txt", "ro.txt", "sub"})
      EXPECT_FALSE(fs::is_symlink(target / name)) << name;
    EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{
                                         {"a.txt", "data"}, {"ro.txt", "read only"}, {"sub", "<dir>"},
                                         {"sub/b.txt", "inner"}}));
    struct stat info = {};
    ASSERT_EQ(stat((target / "ro.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
  }
}

// The answer No keeps a planted link (it is the user's item); a file whose
// folder is a link that stays is not created at all, never through it.
TEST_F(HostileDestination, KeptLinksAreNotWrittenThrough) {
  fs::create_symlink(outside / "secret.txt", target / "a.txt");
  fs::create_symlink(outside / "folder", target / "sub");
  RunResult r = install(
      [](ArchiveWriter& w) {
        storeText(w, "a.txt", "data");
        storeText(w, "sub/b.txt", "inner");
        storeText(w, "sub/deeper/c.txt", "deeper");
      },
      "n\n", "");
  EXPECT_EQ(r.exitCode, 9) << r.err;
  EXPECT_TRUE(contains(r.err, "Cannot create sub\\b.txt")) << r.err;
  EXPECT_TRUE(fs::is_symlink(target / "a.txt"));
  EXPECT_TRUE(fs::is_symlink(target / "sub"));
  EXPECT_EQ(treeOf(outside.path()),
            (std::map<std::string, std::string>{{"folder", "<dir>"}, {"secret.txt", "secret"}}));
}

}  // namespace
}  // namespace qbx::e2e
