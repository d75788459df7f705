// The installation script's commands acting in a real run: installers made
// with `qbxpack create --sfx --script`, run by the console module with every
// per-user folder (HOME, the XDG folders, TMPDIR) pointed into a test
// folder. Presetup and Setup run a recording shell script that notes its
// arguments, its working folder and whether the payload was already there.
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;

class ScriptActions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"tmp", "config", "data"}) fs::create_directories(user / folder);
    // Records one line per value: the arguments, the working folder, and
    // whether payload.txt is there. A first argument "slow" waits first, so
    // that a run that does not wait for it would be seen.
    writeFile(recorder(),
              "#!/bin/sh\n"
              "[ \"$1\" = slow ] && sleep 0.3\n"
              "{ echo \"args:$*\"; echo \"cwd:$(pwd -P)\";\n"
              "  if [ -e payload.txt ]; then echo payload:yes; else echo payload:no; fi; } >> " +
                  (work / "record.log") + "\n");
    fs::permissions(recorder(), fs::perms::owner_all, fs::perm_options::add);
  }

  std::string recorder() const { return work / "record.sh"; }
  std::string record() const { return readFile(work / "record.log"); }

  // Packs `files` (name -> content) with `script` into a new installer.
  std::string make(const std::string& script, const std::map<std::string, std::string>& files = {
                                                  {"payload.txt", "payload"}}) {
    std::string name = "setup" + std::to_string(count_++);
    std::string source = work / (name + "-src");
    for (const auto& [file, content] : files) writeFile(source + "/" + file, content);
    writeFile(work / (name + ".txt"), script);
    RunResult packed = run(packerPath(),
                           {"create", "--script", work / (name + ".txt"), "--sfx", modulePath(), work / name,
                            source + "/"},
                           work.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    return work / name;
  }

  // Runs an installer in `cwd` (default: the target) with the user's
  // folders redirected.
  RunResult start(const std::string& installer, const std::vector<std::string>& args, const std::string& input = "",
                  const std::string& cwd = "") {
    return run(installer, args, cwd.empty() ? target.path() : cwd, input,
               {"HOME=" + user.path(), "XDG_CONFIG_HOME=" + (user / "config"), "XDG_DATA_HOME=" + (user / "data"),
                "TMPDIR=" + (user / "tmp")});
  }

  std::string canonical(const std::string& path) const { return fs::weakly_canonical(path).string(); }

  Folder work;
  Folder target;
  Folder user;

 private:
  int count_ = 0;
};

TEST_F(ScriptActions, SilentOneInstallsIntoTheRelativePathWithoutAsking) {
  std::string installer = make("Silent=1\nPath=.\\sub\n");
  RunResult r = start(installer, {});  // no input: any question would cancel
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Install to")) << r.err;
  EXPECT_EQ(treeOf(target.path()),
            (std::map<std::string, std::string>{{"sub", "<dir>"}, {"sub/payload.txt", "payload"}}));
}

// Presetup is waited for and runs before the payload exists; Setup (not
// waited for outside TempMode) runs after it. Both in the destination, both
// with the installer's own arguments after their own.
TEST_F(ScriptActions, PresetupBeforeAndSetupAfterTheExtractionWithTheCommandTail) {
  std::string installer = make("Presetup=" + recorder() + " pre\nSetup=" + recorder() + " post\nPath=.\\dest\n");
  RunResult r = start(installer, {"-s", "--lang=de"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (linesOf(record()).size() < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string dest = canonical(target / "dest");
  EXPECT_EQ(linesOf(record()), (std::vector<std::string>{"args:pre -s --lang=de", "cwd:" + dest, "payload:no",
                                                         "args:post -s --lang=de", "cwd:" + dest, "payload:yes"}));
}

// The numbered folder under $TMPDIR (QbxSFX0 is taken, so QbxSFX1), Setup
// waited for while the files are still there, then only that folder removed.
TEST_F(ScriptActions, TempModeInstallsIntoATemporaryFolderAndRemovesItAfterSetup) {
  writeFile(user / "tmp/QbxSFX0/someone-elses.txt", "keep");
  std::string installer = make("TempMode=Install the tool now?@Tool setup\nSetup=" + recorder() + " slow\n");
  RunResult r = start(installer, {}, "y\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Install the tool now?")) << r.err;
  EXPECT_EQ(linesOf(record()), (std::vector<std::string>{"args:slow", "cwd:" + canonical(user / "tmp/QbxSFX1"),
                                                         "payload:yes"}));
  EXPECT_EQ(treeOf(user / "tmp"), (std::map<std::string, std::string>{{"QbxSFX0", "<dir>"},
                                                                      {"QbxSFX0/someone-elses.txt", "keep"}}));
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{}));

  RunResult declined = start(installer, {}, "n\n");
  EXPECT_EQ(declined.exitCode, 255);
  EXPECT_EQ(linesOf(record()).size(), 3u);  // Setup did not run again
  EXPECT_EQ(treeOf(user / "tmp").size(), 2u);
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{}));
}

TEST_F(ScriptActions, DeleteRemovesMatchingOldFilesBeforeTheExtraction) {
  writeFile(target / "old.bak", "old");
  writeFile(target / "cache/entry", "cached");
  writeFile(target / "keep.txt", "mine");
  std::string installer = make("Delete=*.bak\nDelete=cache\n", {{"fresh.bak", "new"}, {"payload.txt", "payload"}});
  RunResult r = start(installer, {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{
                                       {"fresh.bak", "new"}, {"keep.txt", "mine"}, {"payload.txt", "payload"}}));
}

// Folders the run walked before the extraction (Delete checks the folders
// of its value, Presetup's program is looked for) and that Delete removed
// or Presetup's program moved away: the entries below them go into the
// folders their names give now. The archive names no folders, so its first
// entry reaches down at once.
TEST_F(ScriptActions, EntriesBelowAFolderRemovedOrMovedBeforeTheExtraction) {
  struct Case {
    const char* script;
    std::map<std::string, std::string> left;  // besides the entries
  };
  const Case cases[] = {
      {"Delete=a\\b\\c\\..\\..\\b\n", {}},
      {"Presetup=a\\b\\c\\move.sh\n",
       {{"a/moved", "<dir>"}, {"a/moved/stale.txt", "stale"}, {"a/moved/c", "<dir>"},
        {"a/moved/c/old.txt", "old"}, {"a/moved/c/move.sh", "#!/bin/sh\nmv a/b a/moved\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    writeFile(target / "a/b/c/old.txt", "old");
    writeFile(target / "a/b/c/move.sh", "#!/bin/sh\nmv a/b a/moved\n");
    writeFile(target / "a/b/stale.txt", "stale");
    std::string installer = work / "removed-before";
    writeInstaller(
        installer,
        [](pack::ArchiveWriter& w) {
          storeText(w, "a\\b\\c\\new.txt", "new");
          storeText(w, "a\\b\\top.txt", "top");
        },
        c.script);
    RunResult r = start(installer, {"-s"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> expected = {{"a", "<dir>"},         {"a/b", "<dir>"},
                                                   {"a/b/c", "<dir>"},     {"a/b/c/new.txt", "new"},
                                                   {"a/b/top.txt", "top"}};
    expected.insert(c.left.begin(), c.left.end());
    EXPECT_EQ(treeOf(target.path()), expected);
  }
}

// A Shortcut subfolder that climbs out of the desktop creates nothing; the
// console and the log file say so and the exit code tells it.
TEST_F(ScriptActions, ShortcutSubfolderOutsideTheDesktopIsRefused) {
  std::string installer = make("Shortcut=D,payload.txt,..\\..\\..\\w\\esc,desc,name\n");
  fs::path escaped = fs::path(user.path()) / "Desktop" / ".." / ".." / ".." / "w";
  ASSERT_FALSE(fs::exists(escaped)) << escaped;
  RunResult r = run(installer, {"-s"}, target.path(), "",
                    {"HOME=" + user.path(), "XDG_CONFIG_HOME=" + (user / "config"), "XDG_DATA_HOME=" + (user / "data"),
                     "TMPDIR=" + (user / "tmp"), "QBXSFX_LOG=" + (work / "install.log")});
  EXPECT_EQ(r.exitCode, 9) << r.err;
  EXPECT_TRUE(contains(r.err, "..\\..\\..\\w\\esc")) << r.err;
  EXPECT_TRUE(contains(readFile(work / "install.log"), "..\\..\\..\\w\\esc"));
  EXPECT_FALSE(fs::exists(escaped));
  EXPECT_FALSE(fs::exists(user / "Desktop"));
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"payload.txt", "payload"}}));
}

// Standard input is empty: a replace question would read its end and cancel.
TEST_F(ScriptActions, OverwriteOneAndTwoDecideWithoutAsking) {
  for (auto [line, expected] : {std::pair{"Overwrite=1", "payload"}, std::pair{"Overwrite=2", "old"}}) {
    SCOPED_TRACE(line);
    fs::remove_all(target.path());
    writeFile(target / "payload.txt", "old");
    RunResult r = start(make(std::string(line) + "\n", {{"payload.txt", "payload"}, {"new.txt", "new"}}), {"-s"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "Replace")) << r.err;
    EXPECT_EQ(treeOf(target.path()),
              (std::map<std::string, std::string>{{"new.txt", "new"}, {"payload.txt", expected}}));
  }
}

// The destination typed at the Install question is offered by the next
// installer with the same Path, from the redirected configuration folder.
TEST_F(ScriptActions, SavePathRecallsTheChosenDestinationForTheSamePath) {
  std::string chosen = target / "chosen";
  RunResult first = start(make("SavePath\nPath=.\\app\n"), {}, chosen + "\n");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(readFile(chosen + "/payload.txt"), "payload");
  EXPECT_TRUE(exists(user / "config/qbxpack-sfx/destinations"));

  RunResult second = start(make("Path=.\\app\nSavePath\n", {{"second.txt", "2"}}), {}, "\n");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(contains(second.err, "Install to " + chosen + "?")) << second.err;
  EXPECT_EQ(readFile(chosen + "/second.txt"), "2");
  EXPECT_FALSE(exists(target / "app"));
}

TEST_F(ScriptActions, BinaryGarbageScriptInstallsNormally) {
  std::mt19937 random(20240517);
  std::string garbage(8192, 0);
  for (char& c : garbage) c = static_cast<char>(1 + random() % 255);  // no NUL: the whole text is read
  RunResult r = start(make(garbage), {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"payload.txt", "payload"}}));
}

}  // namespace
}  // namespace qbx::e2e
