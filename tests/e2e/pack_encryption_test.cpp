// Installers made with `qbxpack create --password` run by the console
// module with the password fed on standard input: the right password
// installs the tree (entries of unpack versions 29 and 36, stored, LZ and
// PPM, solid or not, a non-ASCII password, encrypted headers with an
// encrypted script), a wrong one leaves nothing behind, and a prompt that
// meets the end of the input extracts nothing. The password shows in no
// output and no log line.
#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;

// Real files, the first entry a file (so that the prompt comes before any
// folder is made): "A-licence" sorts before the lower-case names.
class PackEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string licence = readFile("/usr/share/common-licenses/GPL-3");
    if (licence.empty()) licence = std::string(30000, 'x');
    writeFile(source / "A-licence", licence);
    std::string program = readFile("/usr/bin/ls");
    if (program.empty()) program = std::string(100000, '\x90');
    writeFile(source / "bin/ls", program);
    writeFile(source / "docs/empty.txt", "");
    writeFile(source / "docs/notes.txt", "notes, notes, notes\n");
  }

  // Packs the source with these options; the installer's path.
  std::string pack(const std::vector<std::string>& options, const std::string& script = "") {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), options.begin(), options.end());
    if (!script.empty()) {
      writeFile(work / "script.txt", script);
      args.insert(args.end(), {"--script", work / "script.txt"});
    }
    args.insert(args.end(), {"--sfx", modulePath(), work / "installer", source.path() + "/"});
    RunResult packed = run(packerPath(), args, work.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.out + packed.err, "");
    return work / "installer";
  }

  // The options that give this password through a file (kept out of the
  // process list).
  std::vector<std::string> passwordFile(const std::string& password) {
    static int count = 0;
    std::string path = work / ("pw" + std::to_string(count++) + ".txt");
    writeFile(path, password + "\n");
    return {"--password-file", path};
  }
  std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
  }

  // Runs the installer silently in a fresh target with this standard input.
  RunResult install(const std::string& installer, const std::string& input) {
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    fs::remove(logs / "install.log");
    RunResult r = run(installer, {"-s"}, target.path(), input, {"QBXSFX_LOG=" + (logs / "install.log")});
    log = readFile(logs / "install.log");
    return r;
  }

  // No file with data anywhere in the target. (An empty file has nothing
  // to check a password against: its CRC matches whatever the password.)
  bool noDataInstalled() {
    for (const auto& [name, content] : treeOf(target.path()))
      if (content != "<dir>" && !content.empty()) return false;
    return true;
  }

  // The tree below `root` is the source tree (names and contents).
  void expectSourceTree(const std::string& root) {
    std::map<std::string, std::string> want = treeOf(source.path()), got = treeOf(root);
    std::string names;
    for (const auto& [name, content] : got) names += " " + name;
    EXPECT_EQ(got.size(), want.size()) << names;
    for (const auto& [name, content] : want) {
      auto it = got.find(name);
      EXPECT_TRUE(it != got.end() && it->second == content) << name << " missing or different";
    }
  }

  // The password is in no output and no log line (the log holds the run's
  // lines, so it is there to look at).
  void expectSecret(const RunResult& r, const std::string& password) {
    EXPECT_TRUE(contains(log, "A-licence")) << log;
    EXPECT_FALSE(contains(r.out, password));
    EXPECT_FALSE(contains(r.err, password));
    EXPECT_FALSE(contains(log, password));
  }

  Folder source, work, target, logs;
  std::string log;
};

TEST_F(PackEncryption, RightPasswordInstallsTheTree) {
  const std::string ascii = "correct horse battery";
  const std::string nonAscii = "P\xC3\xA4ssw\xC3\xB6rt-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xE9\x8D\xB5";  // Pässwört-ключ-鍵
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string typed;
  } cases[] = {
      {"lz, version 29", with({"--method", "lz", "--format", "29"}, passwordFile(ascii)), ascii},
      {"lz solid, version 36", with({"--method", "lz", "--solid"}, passwordFile(ascii)), ascii},
      {"stored, version 29", with({"--method", "store", "--format", "29"}, passwordFile(ascii)), ascii},
      {"auto solid, non-ASCII", with({"--method", "auto", "--solid"}, passwordFile(nonAscii)), nonAscii},
      {"ppm, non-ASCII, version 29", with({"--method", "ppm", "--format", "29"}, passwordFile(nonAscii)), nonAscii},
      {"on the command line", {"--password", ascii}, ascii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = install(pack(c.options), c.typed + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectSourceTree(target.path());
    // Asked once, for the first encrypted file.
    EXPECT_TRUE(contains(r.err, "Enter password for the encrypted file A-licence")) << r.err;
    expectSecret(r, c.typed);
  }
}

TEST_F(PackEncryption, WrongPasswordLeavesNoFile) {
  for (const char* format : {"29", "36"}) {
    SCOPED_TRACE(format);
    const std::string installer = pack(with({"--format", format}, passwordFile("the right one")));
    RunResult r = install(installer, "a wrong one\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(contains(r.err, "CRC failed in the encrypted file A-licence (wrong password ?)")) << r.err;
    EXPECT_TRUE(contains(r.err, "CRC failed in the encrypted file bin\\ls (wrong password ?)")) << r.err;
    EXPECT_TRUE(noDataInstalled());
    expectSecret(r, "a wrong one");
  }
}

TEST_F(PackEncryption, CancelledPromptExtractsNothing) {
  RunResult r = install(pack(passwordFile("never typed")), "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "Wrong password for A-licence")) << r.err;
  EXPECT_TRUE(treeOf(target.path()).empty());
}

// Names and the script are encrypted too: the script (Path=) is read only
// with the right password, after the archive's password prompt.
TEST_F(PackEncryption, EncryptedHeaders) {
  const std::string password = "h\xC3\xA9" "ader key";
  for (const char* format : {"29", "36"}) {
    SCOPED_TRACE(format);
    const std::string installer =
        pack(with({"--method", "auto", "--format", format, "--encrypt-headers"}, passwordFile(password)),
             "Path=.\\installed here\r\nSilent=1\r\n");
    const std::string bytes = readFile(installer);
    EXPECT_FALSE(contains(bytes, "A-licence"));
    EXPECT_FALSE(contains(bytes, "installed here"));

    RunResult right = install(installer, password + "\n");
    EXPECT_EQ(right.exitCode, 0) << right.err;
    EXPECT_TRUE(contains(right.err, "Enter password for the archive")) << right.err;
    expectSourceTree(target / "installed here");
    expectSecret(right, password);

    RunResult wrong = install(installer, "not it\n");
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_TRUE(contains(wrong.err, "CRC failed in the encrypted file")) << wrong.err;
    EXPECT_TRUE(contains(wrong.err, "(wrong password ?)")) << wrong.err;
    EXPECT_TRUE(treeOf(target.path()).empty());
    EXPECT_FALSE(contains(wrong.out + wrong.err + log, "not it"));

    // Without a password the archive cannot even be read: the run ends as
    // a user break.
    RunResult cancelled = install(installer, "");
    EXPECT_EQ(cancelled.exitCode, 255);
    EXPECT_TRUE(treeOf(target.path()).empty());
  }
}

}  // namespace
}  // namespace qbx::e2e
