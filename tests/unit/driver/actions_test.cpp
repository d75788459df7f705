// The follow-up actions on a real POSIX system, inside test folders:
// programs started and waited for, Delete, the temporary folder, shortcuts
// and the remembered destination.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error_state.h"
#include "base/ui.h"
#include "driver/follow_up_actions.h"
#include "driver/sfx_script.h"
#include "platform/file_system.h"
#include "platform/system_actions.h"
#include "script_test_support.h"
#include "support/recording_ui.h"

namespace qbx {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::UserFolders;

// Enters a folder for one scope.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& nativePath) : old_(fs::current_path()) {
    fs::current_path(nativePath);
  }
  ~ScopedDirectory() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

void writeFile(const std::string& nativePath, const std::string& content, bool executable = false) {
  fs::create_directories(fs::path(nativePath).parent_path());
  std::ofstream(nativePath, std::ios::binary) << content;
  fs::permissions(nativePath, executable ? fs::perms(0755) : fs::perms(0644));
}

std::string readFile(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (for a program that is not waited for) until the file appears.
bool waitForFile(const std::string& nativePath) {
  for (int i = 0; i < 500; i++) {
    if (fs::exists(nativePath)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A program that writes its working folder and each argument, one per line
// in brackets, to record.txt in its working folder; after a pause so that
// a caller that does not wait sees nothing yet.
const char kRecorder[] =
    "#!/bin/sh\n"
    "sleep 0.3\n"
    "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > record.tmp\n"
    "mv record.tmp record.txt\n";

TEST(Actions, PresetupAndSetupGetArgumentsAndTail) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  writeFile(dir + "/rec.sh", kRecorder);  // no execute bit, as from an archive
  ScopedDirectory inside(dir);
  std::string real = fs::canonical(dir).string();

  SfxScript script;
  script.commandTail = " /s \"quoted tail\"";
  FakeHost host;
  script.runScriptPass(&host, "Presetup=rec.sh one \"two words\" $HOME;x", ScriptPass::BeforeExtraction);
  // Presetup is waited for, with the window hidden meanwhile.
  ASSERT_TRUE(fs::exists(dir + "/record.txt"));
  EXPECT_EQ(readFile(dir + "/record.txt"),
            real + "\n[one]\n[two words]\n[$HOME;x]\n[/s]\n[quoted tail]\n");
  EXPECT_EQ(host.hides, 1);
  EXPECT_EQ(host.shows, 1);
  fs::remove(dir + "/record.txt");

  // Setup is not waited for (no TempMode): this one records only once the
  // test lets it (or after 10 s).
  writeFile(dir + "/gated.sh",
            "i=0; while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
            "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > record.tmp\n"
            "mv record.tmp record.txt\n");
  script.commandTail = "";
  auto start = std::chrono::steady_clock::now();
  script.runScriptPass(nullptr, "Setup=\"gated.sh\" -x", ScriptPass::AfterDialog);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(dir + "/record.txt"));
  writeFile(dir + "/go", "");
  ASSERT_TRUE(waitForFile(dir + "/record.txt"));
  EXPECT_EQ(readFile(dir + "/record.txt"), real + "\n[-x]\n");
  fs::remove(dir + "/record.txt");

  // In TempMode Setup is waited for.
  script.tempMode = true;
  script.runScriptPass(nullptr, "Setup=rec.sh", ScriptPass::AfterDialog);
  EXPECT_TRUE(fs::exists(dir + "/record.txt"));
}

TEST(Actions, HowFilesAreStarted) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  fs::create_directories(dir);
  ScopedDirectory inside(dir);
  SfxScript script;

  // A ".sh" file without "#!" runs through /bin/sh.
  writeFile(dir + "/plain.sh", "echo plain > plain.out\n");
  script.runScriptPass(nullptr, "Presetup=plain.sh", ScriptPass::BeforeExtraction);
  EXPECT_EQ(readFile(dir + "/plain.out"), "plain\n");

  // An ELF program without its execute bit gets it and runs.
  fs::copy_file("/bin/mkdir", dir + "/makefolder");
  fs::permissions(dir + "/makefolder", fs::perms(0644));
  script.runScriptPass(nullptr, "Presetup=makefolder made", ScriptPass::BeforeExtraction);
  EXPECT_TRUE(fs::is_directory(dir + "/made"));
  EXPECT_NE(fs::status(dir + "/makefolder").permissions() & fs::perms::owner_exec, fs::perms::none);

  // A "#!" file runs through the interpreter its first line names.
  writeFile(dir + "/env.script", "#!/bin/sh -e\necho \"$0\" > env.out\n");
  script.runScriptPass(nullptr, "Presetup=env.script", ScriptPass::BeforeExtraction);
  EXPECT_EQ(readFile(dir + "/env.out"), fs::canonical(dir).string() + "/env.script\n");

  // Presetup naming a missing program (also with ".exe") does nothing;
  // with the ".exe" file present the command is tried.
  script.runScriptPass(nullptr, "Presetup=missing.sh", ScriptPass::BeforeExtraction);
  EXPECT_FALSE(fs::exists(dir + "/missing.out"));

  // Script values never reach a shell: no command substitution here.
  writeFile(dir + "/args.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > args.out\n");
  script.runScriptPass(nullptr, "Presetup=args.sh $(touch injected) `touch injected2`;a",
                       ScriptPass::BeforeExtraction);
  EXPECT_EQ(readFile(dir + "/args.out"), "$(touch|injected)|`touch|injected2`;a|");
  EXPECT_FALSE(fs::exists(dir + "/injected"));
  EXPECT_FALSE(fs::exists(dir + "/injected2"));

  // A command of 1014 characters or more does nothing.
  std::string tooLong = "Presetup=plain.sh " + std::string(kProgramCommandLimit, 'x');
  fs::remove(dir + "/plain.out");
  script.runScriptPass(nullptr, tooLong.c_str(), ScriptPass::BeforeExtraction);
  EXPECT_FALSE(fs::exists(dir + "/plain.out"));
  // A long command tail is appended whole (no fixed-size buffer).
  std::string tail = " " + std::string(3000, 't');
  script.commandTail = tail.c_str();
  script.runScriptPass(nullptr, "Presetup=args.sh a", ScriptPass::BeforeExtraction);
  EXPECT_EQ(readFile(dir + "/args.out"), "a|" + std::string(3000, 't') + "|");
}

TEST(Actions, TextBlockSetupLineRunsAsSetup) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  writeFile(dir + "/mark.sh", "touch marked\n");
  ScopedDirectory inside(dir);
  SfxScript script;
  script.tempMode = true;  // waited for
  const char* text = "Text\n{\nWelcome\nSetup=mark.sh\n}";
  script.runScriptPass(nullptr, text, ScriptPass::Dialog);
  EXPECT_FALSE(fs::exists(dir + "/marked"));
  script.runScriptPass(nullptr, text, ScriptPass::AfterDialog);
  EXPECT_TRUE(fs::exists(dir + "/marked"));
}

TEST(Actions, DeleteByMask) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  for (const char* name : {"old1.tmp", "old2.TMP", "keep.txt", "sub.tmp/inner.txt", "sub.tmp/deeper/x.tmp",
                           "other/old3.tmp"}) {
    writeFile(dir + "/" + name, "x");
  }
  fs::permissions(dir + "/old1.tmp", fs::perms(0444));  // read-only is cleared first
  fs::create_symlink(dir + "/other", dir + "/link.tmp");
  ScopedDirectory inside(dir);
  SfxScript script;
  script.runScriptPass(nullptr, "Delete=*.tmp\nDelete=keep.txt.missing", ScriptPass::Cleanup);
  EXPECT_FALSE(fs::exists(dir + "/old1.tmp"));
  EXPECT_FALSE(fs::exists(dir + "/sub.tmp"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/link.tmp")));
  EXPECT_TRUE(fs::exists(dir + "/keep.txt"));
  // The link was removed, never followed.
  EXPECT_TRUE(fs::exists(dir + "/other/old3.tmp"));
  // Delete acts in the Cleanup pass only; a folder path is taken as given.
  script.runScriptPass(nullptr, "Delete=other\\old3.tmp", ScriptPass::AfterExtraction);
  EXPECT_TRUE(fs::exists(dir + "/other/old3.tmp"));
  script.runScriptPass(nullptr, "Delete=other\\old3.tmp", ScriptPass::Cleanup);
  EXPECT_FALSE(fs::exists(dir + "/other/old3.tmp"));
}

// Delete never reaches outside the destination: an absolute value, one
// that climbs out, or one that passes through a link does nothing at all;
// ".." that stays inside is fine, also through the folder it removes.
TEST(Actions, DeleteStaysInsideTheDestination) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  std::string outside = folders.native("OtherApp");
  writeFile(outside + "/app.txt", "x");
  writeFile(folders.native("up.txt"), "x");
  writeFile(dir + "/sub/in.txt", "x");
  writeFile(dir + "/gone.txt", "x");
  writeFile(dir + "/tree/x/in.txt", "x");
  fs::create_symlink(outside, dir + "/link");
  ScopedDirectory inside(dir);
  SfxScript script;
  std::string absolute = outside;
  for (char& c : absolute)
    if (c == '/') c = '\\';
  script.runScriptPass(nullptr,
                       ("Delete=..\\OtherApp\nDelete=..\\*.txt\nDelete=sub\\..\\..\\up.txt\n"
                        "Delete=link\\*.txt\nDelete=link\\app.txt\nDelete=" + absolute +
                        "\\app.txt\nDelete=sub\\..\\gone.txt\nDelete=tree\\x\\..\\..\\tree\n").c_str(),
                       ScriptPass::Cleanup);
  EXPECT_TRUE(fs::exists(outside + "/app.txt"));
  EXPECT_TRUE(fs::exists(folders.native("up.txt")));
  EXPECT_TRUE(fs::exists(dir + "/sub/in.txt"));
  EXPECT_FALSE(fs::exists(dir + "/gone.txt"));
  // Removed whole, although its name passes through a folder inside it.
  EXPECT_FALSE(fs::exists(dir + "/tree"));
}

TEST(Actions, DriveAndShareRoots) {
  struct Case {
    const char* directory;
    bool root;
  } cases[] = {
      {"C:\\", true},           {"C:", true},           {"\\", true},
      {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true}, {"\\\\srv\\share\\dir", false},
      {"C:\\Apps", false},      {"\\tmp\\x", false},    {"\\ab", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isDriveOrShareRoot(c.directory), c.root) << c.directory;
}

// A folder directly below the file-system root with a name short enough to
// count as a root: Delete with a wildcard must never remove a folder there.
TEST(Actions, DeleteWithWildcardAtRootKeepsFolders) {
  std::string dir;
  for (char c = 'a'; c <= 'z' && dir.empty(); c++) {
    std::string candidate = std::string("/q") + c;
    if (mkdir(candidate.c_str(), 0700) == 0) dir = candidate;
  }
  if (dir.empty()) GTEST_SKIP() << "cannot create a folder at the root";
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{dir};
  writeFile(dir + "/folder/inside.txt", "x");
  {
    ScopedDirectory inside(dir);
    SfxScript script;
    script.runScriptPass(nullptr, "Delete=*", ScriptPass::Cleanup);
    EXPECT_TRUE(fs::exists(dir + "/folder/inside.txt"));
    // Without a wildcard the folder is named on purpose and goes.
    script.runScriptPass(nullptr, "Delete=folder", ScriptPass::Cleanup);
    EXPECT_FALSE(fs::exists(dir + "/folder"));
  }
}

TEST(Actions, TemporaryFolderLifeCycle) {
  UserFolders folders;
  std::string tmp = folders.native("tmp");
  fs::create_directories(tmp + "/QbxSFX0");
  std::string start = folders.native("start");
  fs::create_directories(start);
  ScopedDirectory inside(start);

  SfxScript script;
  FakeHost host;
  const char* text = "TempMode\nSetup=mark.sh";
  test::runSetUpPasses(script, &host, text);
  ASSERT_TRUE(script.tempMode);
  std::string chosen = folders.root() / "tmp\\QbxSFX1";
  EXPECT_EQ(host.destinations, (std::vector<std::string>{chosen}));

  // Someone takes the name before Install: our folder is the next number.
  fs::create_directories(tmp + "/QbxSFX1");
  char destination[kPathSize];
  snprintf(destination, sizeof destination, "%s", host.destinations[0].c_str());
  ASSERT_TRUE(enterDestination(script, destination));
  EXPECT_EQ(std::string(destination), folders.root() / "tmp\\QbxSFX2");
  EXPECT_EQ(fs::current_path(), fs::canonical(tmp + "/QbxSFX2"));
  EXPECT_EQ(fs::status(tmp + "/QbxSFX2").permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_TRUE(script.tempFolderOwned);

  writeFile(tmp + "/QbxSFX2/mark.sh", "touch ../setup-ran\n");
  writeFile(tmp + "/QbxSFX2/sub/data.bin", "x");
  script.runScriptPass(nullptr, text, ScriptPass::AfterDialog);
  EXPECT_TRUE(fs::exists(tmp + "/setup-ran"));  // waited for in TempMode
  removeTempFolder(script);
  EXPECT_FALSE(fs::exists(tmp + "/QbxSFX2"));
  EXPECT_TRUE(fs::exists(tmp + "/QbxSFX0"));
  EXPECT_TRUE(fs::exists(tmp + "/QbxSFX1"));
  EXPECT_EQ(fs::current_path(), fs::canonical(tmp));
  removeTempFolder(script);  // a second call finds nothing to do
  EXPECT_TRUE(fs::exists(tmp + "/QbxSFX0"));
}

TEST(Actions, TemporaryFolderNotOursStays) {
  UserFolders folders;
  std::string tmp = folders.native("tmp");
  // Started from inside another run's folder, cancelled before Install.
  fs::create_directories(tmp + "/QbxSFX0/files");
  ScopedDirectory inside(tmp + "/QbxSFX0");
  SfxScript script;
  FakeHost host;
  test::runSetUpPasses(script, &host, "TempMode");
  removeTempFolder(script);
  EXPECT_TRUE(fs::exists(tmp + "/QbxSFX0/files"));

  // Declined: nothing is removed, even a folder that happens to be ours.
  SfxScript declined;
  FakeHost no;
  no.answer = false;
  test::runSetUpPasses(declined, &no, "TempMode=Go?");
  EXPECT_TRUE(declined.tempDeclined);
  char destination[kPathSize];
  snprintf(destination, sizeof destination, "%s", no.destinations[0].c_str());
  ASSERT_TRUE(enterDestination(declined, destination));  // an ordinary destination now
  EXPECT_FALSE(declined.tempFolderOwned);
  removeTempFolder(declined);
  EXPECT_TRUE(fs::exists(test::toNativePath(destination)));
}

TEST(Actions, EnterDestinationMakesEveryFolder) {
  UserFolders folders;
  ScopedDirectory inside(folders.native(""));
  SfxScript script;
  char path[kPathSize];
  snprintf(path, sizeof path, "%s", folders.native("a/b c/d").c_str());
  ASSERT_TRUE(enterDestination(script, path));
  EXPECT_EQ(fs::current_path(), fs::canonical(folders.native("a/b c/d")));
  EXPECT_EQ(std::string(path), folders.root() / "a\\b c\\d");
  EXPECT_FALSE(script.tempFolderOwned);
  writeFile(folders.native("file"), "x");
  snprintf(path, sizeof path, "%s", folders.native("file/sub").c_str());
  EXPECT_FALSE(enterDestination(script, path));
}

TEST(Actions, ShortcutsBecomeDesktopLaunchers) {
  UserFolders folders;
  std::string dir = folders.native("dest");
  writeFile(dir + "/app.sh", "#!/bin/sh\necho hi\n");
  writeFile(dir + "/tool", "#!/bin/sh\n", true);
  writeFile(folders.native("config/user-dirs.dirs"),
            "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/My Desk\"\n");
  ScopedDirectory inside(dir);
  std::string real = fs::canonical(dir).string();

  SfxScript script;
  script.runScriptPass(nullptr,
                       "Shortcut=P,\"app.sh -v, x\",Sub Menu,Says \"\"hi\"\",My App,app-icon\n"
                       "Shortcut=D,tool --flag=%x\n"
                       "shortcut=t,tool\n"
                       "Shortcut=S,app.sh\n",
                       ScriptPass::AfterExtraction);

  std::string menu = readFile(folders.native("data/applications/Sub Menu/My App.desktop"));
  EXPECT_EQ(menu,
            "[Desktop Entry]\nType=Application\nName=My App\nComment=Says \"hi\"\n"
            "Exec=/bin/sh " + real + "/app.sh -v, x\nPath=" + real +
            "\nIcon=app-icon\nTerminal=false\n");
  EXPECT_EQ(fs::status(folders.native("data/applications/Sub Menu/My App.desktop")).permissions() &
                fs::perms::owner_exec,
            fs::perms::owner_exec);

  // Named after the target, not its arguments; "%" doubled in Exec.
  std::string desk = readFile(folders.native("My Desk/tool.desktop"));
  EXPECT_NE(desk.find("Name=tool\n"), std::string::npos) << desk;
  EXPECT_NE(desk.find("Exec=" + real + "/tool --flag=%%x\n"), std::string::npos) << desk;

  EXPECT_TRUE(fs::exists(folders.native("config/autostart/tool.desktop")));
  EXPECT_TRUE(fs::exists(folders.native("data/applications/app.sh.desktop")));

  // Shortcut acts in its own pass only.
  fs::remove_all(folders.native("config/autostart"));
  script.runScriptPass(nullptr, "Shortcut=T,tool", ScriptPass::AfterDialog);
  EXPECT_FALSE(fs::exists(folders.native("config/autostart")));
}

TEST(Actions, ShortcutExecQuotingAndDesktopFallback) {
  UserFolders folders;
  std::string dir = folders.native("with space");
  writeFile(dir + "/run me", "#!/bin/sh\n", true);
  ScopedDirectory inside(dir);
  std::string real = fs::canonical(dir).string();
  SfxScript script;
  // A quoted target with blanks; no user-dirs.dirs: the desktop is ~/Desktop.
  script.runScriptPass(nullptr, "Shortcut=X,\"\"\"run me\"\" a$b \"\"c d\"\"\"", ScriptPass::AfterExtraction);
  std::string entry = readFile(folders.native("Desktop/run me.desktop"));
  EXPECT_NE(entry.find("Exec=\"" + real + "/run me\" \"a\\\\$b\" \"c d\"\n"), std::string::npos)
      << entry;
}

// The subfolder part of a Shortcut stays below the place's folder, by the
// same rule on every system (Windows and its forms included).
TEST(Actions, ShortcutSubfolderConfinementRule) {
  struct Case {
    const char* subfolder;
    bool confined;
  };
  const Case cases[] = {
      {"", true},
      {"Sub Menu", true},
      {"Vendor\\Tool", true},
      {"Vendor/Tool/", true},
      {".\\Tool", true},
      {"..Tool\\x..y", true},
      {"..", false},
      {"..\\..\\..\\w\\esc", false},
      {"Vendor\\..\\..\\x", false},
      {"Vendor/../..", false},
      {"Vendor\\..", false},
      {"...", false},
      {". .\\x", false},
      {"x\\.. ", false},
      {"\\Apps", false},
      {"/etc/xdg", false},
      {"\\\\server\\share\\x", false},
      {"//server/share", false},
      {"\\\\?\\C:\\x", false},
      {"\\\\.\\pipe\\x", false},
      {"C:\\Windows", false},
      {"Z:", false},
      {"c:relative", false},
      {"Tool\\Z:\\x", false},
      {"Tool:stream", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isConfinedSubfolder(c.subfolder), c.confined) << c.subfolder;
}

// A subfolder that would leave the place creates nothing and says so; the
// other shortcuts of the script are still made.
TEST(Actions, ShortcutSubfolderOutsideItsPlaceCreatesNothing) {
  UserFolders folders;
  test::RecordingUi ui;
  test::resetProcessState();
  std::string dir = folders.native("dest");
  writeFile(dir + "/app.sh", "#!/bin/sh\n");
  ScopedDirectory inside(dir);
  // The desktop is <root>/Desktop: three levels up is two above the root.
  fs::path escaped = fs::path(folders.native("Desktop")) / ".." / ".." / ".." / "w";
  ASSERT_FALSE(fs::exists(escaped)) << escaped;

  SfxScript script;
  script.runScriptPass(nullptr,
                       "Shortcut=D,app.sh,..\\..\\..\\w\\esc,desc,name\n"
                       "Shortcut=P,app.sh,%HOME%\\planted,desc,absolute\n"
                       "Shortcut=P,app.sh,Vendor\\Tool,desc,kept\n",
                       ScriptPass::AfterExtraction);

  EXPECT_FALSE(fs::exists(escaped));
  EXPECT_FALSE(fs::exists(folders.native("Desktop")));
  EXPECT_FALSE(fs::exists(folders.native("planted")));
  EXPECT_TRUE(fs::exists(folders.native("data/applications/Vendor/Tool/kept.desktop")));
  EXPECT_EQ(ui.errorLines(), (std::vector<std::string>{"Cannot create folder ..\\..\\..\\w\\esc",
                                                       "Cannot create folder " + std::string(std::getenv("HOME")) +
                                                           "\\planted"}));
  EXPECT_EQ(errorState.exitCode, CreateError);
  test::resetProcessState();
}

// An existing launcher that is a link is replaced by the new one; what it
// pointed at stays as it was (or absent).
TEST(Actions, ShortcutReplacesALinkNeverWritesThroughIt) {
  UserFolders folders;
  test::TempFolder outside;
  std::string dir = folders.native("dest");
  writeFile(dir + "/app.sh", "#!/bin/sh\n");
  std::string victim = test::toNativePath(outside / "victim");
  writeFile(victim, "precious");
  std::string menu = folders.native("data/applications");
  fs::create_directories(menu);
  fs::create_symlink(victim, menu + "/kept.desktop");
  fs::create_symlink(test::toNativePath(outside / "absent"), menu + "/dangling.desktop");
  ScopedDirectory inside(dir);

  SfxScript script;
  script.runScriptPass(nullptr, "Shortcut=P,app.sh,,d,kept\nShortcut=P,app.sh,,d,dangling\n",
                       ScriptPass::AfterExtraction);

  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(fs::exists(test::toNativePath(outside / "absent")));
  for (const char* name : {"/kept.desktop", "/dangling.desktop"}) {
    EXPECT_FALSE(fs::is_symlink(menu + name)) << name;
    EXPECT_EQ(readFile(menu + name).rfind("[Desktop Entry]\n", 0), 0u) << name;
    EXPECT_EQ(fs::status(menu + name).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << name;
  }
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(menu), fs::directory_iterator()), 2);
}

TEST(Actions, RememberedDestinationFile) {
  UserFolders folders;
  char value[kPathSize];
  EXPECT_FALSE(readRememberedDestination("C%%Apps", value, sizeof value));
  EXPECT_TRUE(writeRememberedDestination("C%%Apps", "D:\\Chosen"));
  EXPECT_TRUE(writeRememberedDestination("odd=name\\x", "v=a\\l\nue"));
  EXPECT_TRUE(writeRememberedDestination("C%%Apps", "E:\\Again"));
  ASSERT_TRUE(readRememberedDestination("C%%Apps", value, sizeof value));
  EXPECT_STREQ(value, "E:\\Again");
  ASSERT_TRUE(readRememberedDestination("odd=name\\x", value, sizeof value));
  EXPECT_STREQ(value, "v=a\\l\nue");
  EXPECT_FALSE(readRememberedDestination("odd", value, sizeof value));
  // One line per name in a small file of the user's configuration.
  std::string content = readFile(folders.native("config/qbxpack-sfx/destinations"));
  EXPECT_EQ(content, "odd\\=name\\\\x=v\\=a\\\\l\\nue\nC%%Apps=E:\\\\Again\n");
  // A value cut to the caller's buffer.
  char small[4];
  ASSERT_TRUE(readRememberedDestination("C%%Apps", small, sizeof small));
  EXPECT_STREQ(small, "E:\\");
}

TEST(Actions, EnvironmentExpansion) {
  test::ScopedVariable a("QBX_ACTIONS_A", "va");
  test::ScopedVariable missing("QBX_ACTIONS_MISSING", nullptr);
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"%QBX_ACTIONS_A%", "va"},
      {"x%QBX_ACTIONS_A%y%QBX_ACTIONS_A%", "xvayva"},
      {"%QBX_ACTIONS_MISSING%", "%QBX_ACTIONS_MISSING%"},
      {"%QBX_ACTIONS_MISSING%QBX_ACTIONS_A%", "%QBX_ACTIONS_MISSINGva"},
      {"50% off", "50% off"},
      {"%%", "%%"},
      {"%", "%"},
  };
  for (const Case& c : cases) {
    char out[64];
    expandEnvironment(c.source, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.source;
  }
  char small[3];
  expandEnvironment("%QBX_ACTIONS_A%%QBX_ACTIONS_A%", small, sizeof small);
  EXPECT_STREQ(small, "va");
  EXPECT_TRUE(setEnvironment("sfxname", "/tmp/setup.bin"));
  char out[64];
  expandEnvironment("%sfxname%", out, sizeof out);
  EXPECT_STREQ(out, "/tmp/setup.bin");
  unsetenv("sfxname");
}

}  // namespace
}  // namespace qbx
