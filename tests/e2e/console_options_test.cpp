// The console module's own options (--help, --version, --list, --check,
// --target / -dDIR), on a solid, an encrypted and a damaged installer; the
// command tail that Presetup receives without them; the terminal's default
// text; and the hint when a destination may not be created.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

class ConsoleOptions : public ::testing::Test {
 protected:
  // A solid LZ installer of a small tree, made by the packer's command line.
  std::string solidInstaller(const std::string& script = "") {
    writeFile(work / "src/readme.txt", "read me\n");
    writeFile(work / "src/bin/tool.dat", std::string(20000, 'x') + "tail");
    std::vector<std::string> args = {"create", "--solid", "--sfx", modulePath()};
    if (!script.empty()) {
      writeFile(work / "script.txt", script);
      args.insert(args.end(), {"--script", work / "script.txt"});
    }
    args.insert(args.end(), {work / "solid", work / "src/"});
    RunResult packed = run(packerPath(), args, work.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    return work / "solid";
  }
  std::string damagedInstaller() {
    writeInstaller(work / "damaged", [](ArchiveWriter& w) {
      pack::EntrySpec bad = fileEntry("bad.txt");
      bad.dataCrc = crcOf("something else");
      storeText(w, bad, "damaged content");
      storeText(w, "good.txt", "fine");
    });
    return work / "damaged";
  }
  std::string encryptedInstaller() {
    writeInstaller(work / "encrypted", [](ArchiveWriter& w) {
      storeEncrypted(w, "secret.txt", "the secret", u"open sesame", {1, 2, 3, 4, 5, 6, 7, 8});
    });
    return work / "encrypted";
  }
  bool targetEmpty() const { return treeOf(target.path()).empty(); }

  Folder work;
  Folder target;
};

TEST_F(ConsoleOptions, HelpAndVersionInstallNothing) {
  std::string installer = solidInstaller();
  RunResult help = run(installer, {"-s", "--help"}, target.path());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"--list", "--check", "--target DIR", "-dDIR", "--version", "Exit codes:", "255",
                           "QBXSFX_LOG"})
    EXPECT_TRUE(contains(help.out, part)) << part;
  EXPECT_TRUE(targetEmpty());

  // The same line as the packer's, which reads the module from the file.
  RunResult version = run(installer, {"--version"}, target.path());
  RunResult listed = run(packerPath(), {"list", installer}, work.path());
  EXPECT_EQ(version.exitCode, 0);
  ASSERT_FALSE(linesOf(listed.out).empty());
  EXPECT_EQ("Module: " + version.out, linesOf(listed.out)[0] + "\n");
  RunResult tested = run(packerPath(), {"test", installer}, work.path());
  EXPECT_EQ(tested.exitCode, 0);
  ASSERT_FALSE(linesOf(tested.out).empty());
  EXPECT_EQ("Module: " + version.out, linesOf(tested.out)[0] + "\n");
  EXPECT_TRUE(contains(version.out, "qbxsfx " QBX_VERSION " module for Linux x86-64, ")) << version.out;
  EXPECT_TRUE(targetEmpty());
}

TEST_F(ConsoleOptions, ListShowsEveryEntryWithoutInstalling) {
  RunResult solid = run(solidInstaller(), {"--list"}, target.path());
  EXPECT_EQ(solid.exitCode, 0) << solid.err;
  std::vector<std::string> lines = linesOf(solid.out);
  ASSERT_EQ(lines.size(), 5u) << solid.out;
  EXPECT_EQ(lines[0], "        Size  Modified             Name");
  EXPECT_TRUE(contains(lines[1], "  bin/")) << lines[1];
  EXPECT_EQ(lines[2].substr(0, 12), "       20004");
  EXPECT_TRUE(contains(lines[2], "  bin/tool.dat")) << lines[2];
  EXPECT_TRUE(contains(lines[3], "  readme.txt")) << lines[3];
  EXPECT_EQ(lines[4], "2 files, 20012 bytes, 1 folders");
  EXPECT_TRUE(targetEmpty());

  // Encrypted data needs no password to list; the entries are marked.
  RunResult encrypted = run(encryptedInstaller(), {"--list"}, target.path());
  EXPECT_EQ(encrypted.exitCode, 0);
  EXPECT_TRUE(contains(encrypted.out, "          10  ")) << encrypted.out;
  EXPECT_TRUE(contains(encrypted.out, "  secret.txt *\n1 files, 10 bytes, 0 folders (* encrypted)\n")) << encrypted.out;
  EXPECT_FALSE(contains(encrypted.err, "password"));

  // Encrypted names need the password, asked as the installation asks it.
  writeFile(work / "pw.txt", "hidden\n");
  RunResult packed = run(packerPath(), {"create", "--password-file", "pw.txt", "--encrypt-headers", "--sfx",
                                        modulePath(), "hidden", "src/"}, work.path());
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  RunResult named = run(work / "hidden", {"--list"}, target.path(), "hidden\n");
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(contains(named.err, "Enter password")) << named.err;
  EXPECT_TRUE(contains(named.out, "  readme.txt *\n")) << named.out;
  RunResult refused = run(work / "hidden", {"--list"}, target.path());
  EXPECT_EQ(refused.exitCode, 255);
  EXPECT_FALSE(contains(refused.out, "readme.txt"));

  // A damaged entry is listed; its data is not looked at.
  RunResult damaged = run(damagedInstaller(), {"--list"}, target.path());
  EXPECT_EQ(damaged.exitCode, 0);
  EXPECT_TRUE(contains(damaged.out, "2 files, 19 bytes, 0 folders")) << damaged.out;
  EXPECT_TRUE(targetEmpty());
}

TEST_F(ConsoleOptions, CheckVerifiesWithoutWriting) {
  struct Case {
    std::string installer, input;
    int exitCode;
    std::string out, errPart;
  } cases[] = {
      {solidInstaller(), "", 0, "Every entry is intact\n", ""},
      {damagedInstaller(), "", 3, "Check failed (exit code 3)\n", "CRC failed in bad.txt"},
      {encryptedInstaller(), "open sesame\n", 0, "Every entry is intact\n", "Enter password"},
      {encryptedInstaller(), "wrong\n", 3, "Check failed (exit code 3)\n",
       "CRC failed in the encrypted file secret.txt (wrong password ?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installer + " " + c.input);
    RunResult r = run(c.installer, {"--check"}, target.path(), c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(contains(r.err, c.errPart)) << r.err;
    EXPECT_TRUE(targetEmpty());
  }
  // No password typed (end of input): nothing checked, nothing written.
  RunResult cancelled = run(encryptedInstaller(), {"--check"}, target.path());
  EXPECT_EQ(cancelled.exitCode, 1) << cancelled.err;
  EXPECT_TRUE(contains(cancelled.err, "Wrong password for secret.txt")) << cancelled.err;
  EXPECT_TRUE(targetEmpty());
}

// --target is the typed answer: relative to the current folder, with -s or
// without (then the question is not asked), in all three spellings.
TEST_F(ConsoleOptions, TargetNamesTheDestination) {
  std::string installer = solidInstaller("Path=.\\default\n");
  struct Case {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{"-s", "--target", "a/b"}, "a/b"},
      {{"--target=c"}, "c"},
      {{"-dd e", "-s"}, "d e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    RunResult r = run(installer, c.args, target.path());  // no input: a question would cancel
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "Install to")) << r.err;
    EXPECT_EQ(readFile(target / (c.folder + "/readme.txt")), "read me\n");
    EXPECT_FALSE(exists(target / "default"));
  }
  RunResult missing = run(installer, {"-s", "--target"}, target.path());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "--target needs a folder (see --help)\n");
}

// Presetup (waited for) records its arguments: the reserved options are
// gone, -s and everything else stays, "--" passes on what follows it.
TEST_F(ConsoleOptions, CommandTailKeepsWhatTheModuleDoesNotUse) {
  // One argument per bracket: an argument with a blank stays one.
  writeFile(work / "record.sh",
            "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done >> " + (work / "record.log") + "\n");
  fs::permissions(work / "record.sh", fs::perms::owner_all, fs::perm_options::add);
  std::string installer = solidInstaller("Presetup=" + (work / "record.sh") + " pre\n");
  RunResult r =
      run(installer, {"-s", "--lang=de", "--target", "dest", "two words", "/quiet", "--", "--list"}, target.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(work / "record.log"), "[pre][-s][--lang=de][two words][/quiet][--list]");
  EXPECT_TRUE(exists(target / "dest/readme.txt"));
}

TEST_F(ConsoleOptions, DefaultTextSpeaksOfTheTerminal) {
  RunResult plain = run(solidInstaller(), {}, target.path(), "\n");
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(contains(plain.out, "Press Enter to install into the folder shown, or type another folder.")) << plain.out;
  EXPECT_FALSE(contains(plain.out, "Browse")) << plain.out;
  EXPECT_FALSE(contains(plain.out, "Install</b> button")) << plain.out;

  Folder elsewhere;
  RunResult own = run(solidInstaller("Title=Tool 2.0\nText=Installs the tool.\n"), {}, elsewhere.path(), "\n");
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_TRUE(contains(own.out, "Tool 2.0\nInstalls the tool.\n")) << own.out;
  EXPECT_FALSE(contains(own.out, "Press Enter")) << own.out;
}

// A user who may not write where the installer wants to go is told why
// and what helps (the tests run as root: the module runs as nobody).
TEST_F(ConsoleOptions, PermissionHintForAFolderTheUserMayNotWrite) {
  std::string installer = solidInstaller();
  fs::create_directories(work / "locked");
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  for (const std::string& path : {work.path(), work / "locked", installer, target.path()})
    fs::permissions(path, open);
  std::string program = installer;
  std::vector<std::string> args = {"-s", "--target", work / "locked/app/sub"};
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is needed to run as nobody";
    program = "/usr/bin/setpriv";
    args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", installer});
  }
  RunResult r = run(program, args, target.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "folder is not accessible\nYou may not create folders in " + (work / "locked") +
                                  ": run the installer as root (for example with sudo)"))
      << r.err;
  EXPECT_FALSE(exists(work / "locked/app"));
}

}  // namespace
}  // namespace qbx::e2e
