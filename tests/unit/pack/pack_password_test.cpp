// Passwords in the packer: converted exactly as the module converts what is
// typed at its prompt (so the module's own narrow-password key derivation
// decrypts what the packer encrypted), refused when the prompt could not
// take them, read from a file, and never shown or stored in clear. Also the
// command line of the new create options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "crypto/archive_cipher.h"
#include "qbxpack/entry_encryption.h"
#include "qbxpack/secret_text.h"
#include "support/temp_folder.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

// Copies the string's bytes into a SecretText with assign, so the tests can pass literal passwords
// to the password API.
pack::SecretText secret(const std::string& text) {
  pack::SecretText s;
  s.assign(text.data(), text.size());
  return s;
}

// Each password is sealed by the packer's key and opened by ArchiveCipher, which is given the raw
// typed bytes. Both formats are tried. Getting the data back proves that both sides derive the
// same key from the same typed text, including when it is too long or holds multi-byte UTF-8.
TEST(PackPassword, ModuleDecryptsWithTheTypedPassword) {
  // The fixed seed 3 gives the same 5000 bytes in every run, so a failure repeats exactly.
  std::mt19937 random(3);
  pack::Bytes data(5000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  // The cases are a plain ASCII password, a mixed multi-byte UTF-8 one, one longer than the module
  // keeps, and one whose byte count is twice its unit count.
  const std::string cases[] = {
      "open sesame",
      "p\xC3\xA4sswo\xCC\x88rd-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xE5\xAF\x86\xE7\xA0\x81-\xF0\x9F\x94\x91",
      std::string(127, 'k'),                                 // the module keeps 126 units
      [] { std::string s; for (int i = 0; i < 60; i++) s += "\xC3\xA9"; return s; }(),  // 120 bytes, 60 units
  };
  for (const std::string& typed : cases) {
    // The trace labels the false run as format 29 and the true run as format 36, the two values
    // --format accepts.
    for (bool handsOff : {false, true}) {
      // substr(0, 20) keeps the trace short for the 127-byte case; it may cut a multi-byte
      // character, which only affects the label.
      SCOPED_TRACE(typed.substr(0, 20) + (handsOff ? " / 36" : " / 29"));
      pack::PasswordKey key;
      std::string error;
      // set must accept every case here; if it does not, its error text is printed.
      ASSERT_TRUE(key.set(secret(typed), error)) << error;
      std::array<uint8_t, 8> salt;
      pack::Bytes sealed = pack::encryptEntryData(key, handsOff, data.data(), data.size(), salt);
      // The sealed size is pinned at 8 bytes more than the 5000 input bytes.
      ASSERT_EQ(sealed.size(), 5008u);
      ArchiveCipher cipher;
      // The cipher gets the typed text as a C string and the salt that encryptEntryData filled in,
      // so the two sides share the salt and differ only in how they turn the password into a key.
      cipher.setPassword(typed.c_str(), salt.data(), handsOff, false);
      ASSERT_TRUE(cipher.initialised);
      // The decryption works in place over all 5008 bytes, but only the first 5000 are compared
      // with the data.
      cipher.decryptBlocks(sealed.data(), static_cast<int64_t>(sealed.size()));
      EXPECT_TRUE(std::equal(data.begin(), data.end(), sealed.begin()));
    }
  }
}

// Every refused password must produce its exact message and leave the key empty, so a failed set
// never leaves part of a key behind.
TEST(PackPassword, PasswordsThePromptCannotTakeAreRefused) {
  struct Case {
    std::string password;
    std::string error;
  } cases[] = {
      {"", "the password is empty"},
      {std::string(128, 'x'), "the password is longer than 127 bytes, more than the installer's password prompt takes"},
      {"two\nlines", "the password holds a control character, which cannot be typed at the installer's prompt"},
  };
  for (const Case& c : cases) {
    pack::PasswordKey key;
    std::string error;
    EXPECT_FALSE(key.set(secret(c.password), error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(key.empty());
  }
}

// Only the first line counts. A line feed or CR LF ends it, a file without a break gives all its
// text, and an empty first line or an empty file is read as an empty password without failing.
TEST(PackPassword, FirstLineOfAPasswordFile) {
  TempFolder folder;
  const std::string path = toNativePath(folder / "pw.txt");
  struct Case {
    std::string content;
    std::string password;
  } cases[] = {
      {"secret\n", "secret"},
      {"secret\r\nnext line\n", "secret"},
      {"no line break", "no line break"},
      {"\nsecond", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The temporary ofstream closes at the end of this statement, so the file is complete before
    // it is read. Binary mode keeps "\r\n" exactly as written.
    std::ofstream(path, std::ios::binary) << c.content;
    pack::SecretText password;
    std::string error;
    ASSERT_TRUE(pack::readPasswordFile(path, password, error)) << error;
    EXPECT_EQ(std::string(password.c_str()), c.password);
  }
  pack::SecretText password;
  std::string error;
  // path + ".none" is never created, so reading it must fail and name the quoted path.
  EXPECT_FALSE(pack::readPasswordFile(path + ".none", password, error));
  EXPECT_EQ(error, "cannot read the password file \"" + path + ".none\"");
}

// ---- the program ------------------------------------------------------

std::string packerPath() {
  // A non-empty QBX_BUILD_DIR wins. Otherwise the packer is looked for in the parent of the folder
  // that holds the running test, found through /proc/self/exe, which ties this to Linux.
  const char* dir = std::getenv("QBX_BUILD_DIR");
  if (dir != nullptr && *dir != 0) return std::string(dir) + "/qbxpack";
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "qbxpack").string();
}

struct PackerRun {
  int code = -1;
  std::string out, err;
};

// Wraps the text in single quotes for sh. Each ' becomes '\'' (close the quote, an escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the packer through the shell inside cwd. stdout is read from the pipe; stderr goes to
// stderr.txt in cwd, is read back and then removed, so the next run in the same folder starts
// without it.
PackerRun runPacker(const std::string& cwd, const std::vector<std::string>& args) {
  std::string command = "cd " + quoted(cwd) + " && " + quoted(packerPath());
  for (const std::string& a : args) command += " " + quoted(a);
  // The relative name resolves inside cwd because of the cd at the front of the command.
  command += " 2>stderr.txt";
  PackerRun r;
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  // A run ended by a signal has no exit status, so its code is -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(cwd + "/stderr.txt");
  std::stringstream err;
  err << in.rdbuf();
  r.err = err.str();
  fs::remove(cwd + "/stderr.txt");
  return r;
}

// Every test starts in a fresh temporary folder, with tree/a.txt to pack, a one-line password file
// and a password file whose first line is empty.
class PackOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fails at once with the path if the packer program has not been built.
    ASSERT_TRUE(fs::exists(packerPath())) << packerPath() << " is not built";
    root = toNativePath(folder.path());
    fs::create_directories(root + "/tree");
    std::ofstream(root + "/tree/a.txt") << "some text, some text, some text\n";
    std::ofstream(root + "/pw.txt") << "from a file\n";
    std::ofstream(root + "/empty-pw.txt") << "\n";
  }
  TempFolder folder;
  std::string root;
};

TEST_F(PackOptions, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--method", "zip"}, 2, "--method takes store, lz, ppm or auto, not 'zip'"},
      {{"--level", "6"}, 2, "--level takes 1 to 5, not '6'"},
      {{"--level=x"}, 2, "--level takes 1 to 5, not 'x'"},
      {{"--ppm-order", "1"}, 2, "--ppm-order takes 2 to 64, not '1'"},
      {{"--ppm-memory", "257"}, 2, "--ppm-memory takes 1 to 256 (MB), not '257'"},
      {{"--filters", "x86"}, 2, "--filters takes auto or none, not 'x86'"},
      {{"--format", "20"}, 2, "--format takes 29 or 36, not '20'"},
      {{"--encrypt-headers"}, 2, "--encrypt-headers needs a password"},
      {{"out.qbx", "tree", "--password"}, 2, "option --password needs a value"},
      {{"--password="}, 2, "option --password needs a value"},
      {{"--password", "a", "--password-file", "pw.txt"}, 2, "the password is given twice"},
      {{"--password-file", "none.txt"}, 1, "cannot read the password file \"none.txt\""},
      {{"--password-file", "empty-pw.txt"}, 1, "the password file \"empty-pw.txt\" starts with an empty line"},
      {{"--password", std::string(130, 'q')}, 1, "the password is longer than 127 bytes"},
  };
  // Each case's arguments follow "create". "out.qbx tree" is added at the end unless the case
  // already begins with them, which keeps a trailing option like --password without its value.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args[0] != "out.qbx") {
      args.push_back("out.qbx");
      args.push_back("tree");
    }
    // The trace shows the last argument, which for most cases is the value that went wrong.
    SCOPED_TRACE(c.args.back());
    PackerRun r = runPacker(root, args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The 130-byte password must not be echoed in any error text.
    EXPECT_EQ(r.err.find(std::string(130, 'q')), std::string::npos);
    // A refused run must not leave an archive behind.
    EXPECT_FALSE(fs::exists(root + "/out.qbx"));
  }
  // --help must name every new create option.
  PackerRun help = runPacker(root, {"--help"});
  for (const char* option : {"--method", "--level", "--solid", "--ppm-order", "--ppm-memory", "--filters",
                             "--password", "--password-file", "--format", "--encrypt-headers"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The password shows nowhere: not in what the packer prints, and not in the
// archive, neither as typed nor as UTF-16 (also with encrypted headers).
TEST_F(PackOptions, PasswordIsNeitherPrintedNorStored) {
  const std::string password = "Zebra-Qu\xC3\xA4l-7781";
  std::u16string wide = u"Zebra-Qu\u00e4l-7781";
  std::string wideBytes;
  // Lays out each UTF-16 unit low byte first, so u'Z' (0x005A) becomes "Z\0". This matches the
  // password as it would sit in the archive in wide form.
  for (char16_t u : wide) wideBytes += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  std::ofstream(root + "/secret-pw.txt") << password << "\n";
  const std::vector<std::vector<std::string>> runs = {
      {"create", "-v", "--password", password, "a.qbx", "tree"},
      {"create", "-v", "--password=" + password, "--encrypt-headers", "--method", "store", "b.qbx", "tree"},
      {"create", "-v", "--password-file", "secret-pw.txt", "--format", "29", "c.qbx", "tree"},
  };
  for (const auto& args : runs) {
    // The archive name is second to last in every run, just before "tree".
    SCOPED_TRACE(args[args.size() - 2]);
    PackerRun r = runPacker(root, args);
    ASSERT_EQ(r.code, 0) << r.err;
    // -v prints a summary with the file count; the tree holds one file.
    EXPECT_NE(r.out.find("1 files"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find(password), std::string::npos);
    std::ifstream in(root + "/" + args[args.size() - 2], std::ios::binary);
    std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(archive.size(), 0u);
    EXPECT_EQ(archive.find(password), std::string::npos);
    EXPECT_EQ(archive.find(wideBytes), std::string::npos);
    // This is checked in all three runs, so the entry data is encrypted even with --method store.
    EXPECT_EQ(archive.find("some text"), std::string::npos);  // the data is encrypted too
    // With encrypted headers the names are hidden as well.
    const bool headers = std::find(args.begin(), args.end(), "--encrypt-headers") != args.end();
    // The name shows in clear exactly when the headers are not encrypted.
    EXPECT_EQ(archive.find("a.txt") == std::string::npos, headers);
    // Listed with the password (which encrypted headers need).
    PackerRun listed = runPacker(root, {"list", "--password-file", "secret-pw.txt", args[args.size() - 2]});
    EXPECT_EQ(listed.code, 0) << listed.err;
    // The listing writes names with backslashes and ends the name with a tab.
    EXPECT_NE(listed.out.find("tree\\a.txt\t"), std::string::npos) << listed.out;
    if (headers) {
      // Without a password, an archive with encrypted headers cannot be listed; the exit code is
      // pinned at 255.
      PackerRun refused = runPacker(root, {"list", args[args.size() - 2]});
      EXPECT_EQ(refused.code, 255);
      EXPECT_NE(refused.err.find("the archive's headers are encrypted"), std::string::npos) << refused.err;
    }
  }
}

}  // namespace
}  // namespace qbx::test
