/*
 * Runs programs in a forked child whose standard input, output and error are files in a temporary
 * Folder. The parent polls until the child exits or the hang limit passes, then reads the captured
 * text back and checks standard error for sanitizer reports. Installers are built in memory
 * through an ArchiveWriter in a fixed order: the module's bytes, the signature, the main header,
 * the optional script comment, the caller's entries and the end block. The remaining helpers make
 * entry descriptions, compute CRCs and read back the tree an installer left, so tests can compare
 * it with a map.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "crypto/crc32.h"
#include "qbxpack/aes_encrypt.h"

namespace qbx::e2e {

namespace fs = std::filesystem;

namespace {

// An unset variable gives the empty string, which e2e_main treats as "not run through ctest".
std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// The function-local static reads the environment once, on the first call; every later call
// returns the same string.
const std::string& modulePath() {
  static const std::string path = fromEnvironment("QBXSFX_MODULE");
  return path;
}

const std::string& packerPath() {
  static const std::string path = fromEnvironment("QBXPACK_PROGRAM");
  return path;
}

void expectNoSanitizerReport(const std::string& program, const std::string& output) {
  // A report ends the program with an exit code a test may also expect of
  // an ordinary failure: the report itself is what fails the test.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "}) {
    EXPECT_FALSE(contains(output, mark)) << program << " reported a fault:\n" << output;
  }
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input, const std::vector<std::string>& env) {
  // Input goes through a file rather than a pipe, so the child reads it to its end and then sees
  // end of input while the parent only waits.
  Folder io;
  writeFile(io / "in", input);
  RunResult result;
  pid_t pid = fork();
  // In the child, a failure before exec ends it with 120 (redirection), 121 (folder) or 122
  // (exec); the parent sees these as ordinary exit codes.
  if (pid == 0) {
    int in = ::open((io / "in").c_str(), O_RDONLY);
    int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    // This is removed before the env settings are applied, so a "QBXSFX_LOG=..." entry in env
    // still takes effect.
    unsetenv("QBXSFX_LOG");
    // putenv keeps the pointer rather than a copy; the strings stay alive because the child execs
    // at once.
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  // A failed fork gives exitCode -1 and empty output, the same as a hang.
  if (pid < 0) return result;
  int status = 0;
  // The limit only ends a hang, never judges speed: a loaded machine (load
  // above 20 on two cores) once took more than a minute for an install of
  // the scale test's corpus.
  auto deadline = std::chrono::steady_clock::now() + kRunHangLimit;
  // Polling every 5 ms, instead of a blocking waitpid, lets the deadline be checked.
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal also leaves exitCode at -1, because WIFEXITED is false for it.
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readFile(io / "out");
  result.err = readFile(io / "err");
  expectNoSanitizerReport(program, result.err);
  return result;
}

Folder::Folder() {
  // The atomic counter keeps names distinct when two Folders are made in the same clock tick, even
  // from different threads.
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = (fs::temp_directory_path() / ("qbx-e2e-" + std::to_string(stamp) + "-" + std::to_string(counter++)))
              .string();
  fs::create_directories(path_);
}

Folder::~Folder() {
  std::error_code ignored;
  // Owner permissions are added before removal so that folders a test made read-only can be
  // entered and emptied; errors are ignored so the destructor never throws.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) || it->is_regular_file(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

pack::Bytes installerBytes(const std::function<void(pack::ArchiveWriter&)>& body, const std::string& script,
                           const pack::MainSpec& main, bool withEnd) {
  pack::MemorySink sink;
  pack::ArchiveWriter writer(sink);
  std::string module = readFile(modulePath());
  EXPECT_FALSE(module.empty()) << modulePath();
  EXPECT_TRUE(writer.writeRaw(reinterpret_cast<const uint8_t*>(module.data()), module.size()));
  EXPECT_TRUE(writer.writeSignature());
  EXPECT_TRUE(writer.writeMainHeader(main));
  if (!script.empty()) {
    EXPECT_TRUE(writer.writeComment(pack::Bytes(script.begin(), script.end()), false));
  }
  // An empty body gives an archive with only the main header and the optional comment.
  if (body) body(writer);
  // Passing withEnd false leaves out the end block, for archives that stop short.
  if (withEnd) {
    EXPECT_TRUE(writer.writeEnd({}));
  }
  EXPECT_EQ(writer.error(), "");
  return sink.bytes;
}

void writeExecutable(const std::string& path, const pack::Bytes& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

void writeInstaller(const std::string& path, const std::function<void(pack::ArchiveWriter&)>& body,
                    const std::string& script, const pack::MainSpec& main) {
  writeExecutable(path, installerBytes(body, script, main));
}

pack::EntrySpec fileEntry(const std::string& name) {
  pack::EntrySpec desc;
  desc.name = name;
  // Trace: 2024 is stored as 44 (years since 1980), month 5, day 17, hour 13, minute 45, and 11
  // two-second units, which is 22 seconds.
  desc.dosTime = (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 11u;  // 2024-05-17 13:45:22
  return desc;
}

pack::EntrySpec folderEntry(const std::string& name) {
  pack::EntrySpec desc = fileEntry(name);
  desc.flags = DirectoryBits;
  desc.attributes = AttributeDirectory;
  return desc;
}

void storeText(pack::ArchiveWriter& w, pack::EntrySpec desc, const std::string& content) {
  EXPECT_TRUE(w.writeEntry(desc, reinterpret_cast<const uint8_t*>(content.data()), content.size())) << w.error();
}

void storeText(pack::ArchiveWriter& w, const std::string& name, const std::string& content) {
  storeText(w, fileEntry(name), content);
}

uint32_t crcOf(const std::string& data) {
  // Starting the register at 0xFFFFFFFF and inverting the result gives the usual CRC-32 value.
  return ~Crc32::update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void storeEncrypted(pack::ArchiveWriter& w, const std::string& name, const std::string& content,
                    const std::u16string& password, const std::array<uint8_t, 8>& salt) {
  AesEncryptor encryptor;
  EXPECT_TRUE(encryptor.setPassword(password.c_str(), salt.data(), false));
  pack::EntrySpec desc = fileEntry(name);
  // This replaces all flags. The size and CRC describe the plaintext, while the data written is
  // the padded ciphertext.
  desc.flags = Encrypted;
  desc.neededVersion = 29;
  desc.salt = salt;
  desc.unpackedSize = content.size();
  desc.dataCrc = crcOf(content);
  EXPECT_TRUE(w.writeEntry(desc, encryptor.encryptPadded(reinterpret_cast<const uint8_t*>(content.data()),
                                                         content.size())))
      << w.error();
}

std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    // Folder links are listed as "<dir>" but not descended into, because the iterator does not
    // follow links by default.
    tree[relative] = it->is_directory() ? "<dir>" : readFile(it->path().string());
  }
  return tree;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << content;
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat is used so that a dangling link still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace qbx::e2e
