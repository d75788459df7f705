// The console module on a terminal (a pseudo-terminal): the progress bar is
// drawn, and a password typed at the prompt is not echoed.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

using pack::ArchiveWriter;

struct TerminalRun {
  int exitCode = -1;
  std::string output;  // everything the terminal showed
};

// Waits (up to 2 s) until the process has been asleep for a while: it is
// then blocked reading its answer.
void waitUntilBlocked(pid_t pid) {
  int asleep = 0;
  for (int i = 0; i < 200 && asleep < 5; i++) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    asleep = close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S' ? asleep + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs the program on a new terminal. When the output shows `prompt`,
// `answer` is typed once the terminal's echo is off, or (interrupt) Ctrl+C
// is sent instead.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& prompt = "", const std::string& answer = "",
                          bool interrupt = false) {
  TerminalRun result;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(121);
    unsetenv("QBXSFX_LOG");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  if (pid < 0) return result;
  bool answered = prompt.empty();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (!answered && interrupt && contains(result.output, prompt)) {
      waitUntilBlocked(pid);  // the prompt is waiting for its line
      kill(pid, SIGINT);
      answered = true;
    }
    if (!answered && contains(result.output, prompt)) {
      termios mode{};
      if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) == 0) {
        std::string line = answer + "\n";
        if (write(master, line.data(), line.size()) == static_cast<ssize_t>(line.size())) answered = true;
      }
    }
    pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, 20);
    if (ready > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended (EIO)
      result.output.append(buffer, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  expectNoSanitizerReport(program, result.output);
  return result;
}

TEST(Terminal, ProgressBarIsDrawnOnATerminal) {
  Folder work, target;
  writeInstaller(work / "setup", [](ArchiveWriter& w) { storeText(w, "big.bin", std::string(3 << 20, 'p')); });
  TerminalRun r = runOnTerminal(work / "setup", {"-s"}, target.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("\r\\[#+\\.*\\] +[0-9]+%"))) << r.output;
  EXPECT_TRUE(contains(r.output, "Extracting big.bin")) << r.output;
  EXPECT_EQ(readFile(target / "big.bin").size(), 3u << 20);
}

// The packer's progress line: per cent, MB/s and the current file, redrawn
// with a carriage return; nothing of it with -q.
TEST(Terminal, PackerShowsProgressUnlessQuiet) {
  Folder work;
  writeFile(work / "src/one.bin", std::string(1 << 20, 'a'));
  writeFile(work / "src/two.bin", std::string(1 << 20, 'b'));
  TerminalRun created = runOnTerminal(packerPath(), {"create", "arc.qbx", "src"}, work.path());
  EXPECT_EQ(created.exitCode, 0) << created.output;
  EXPECT_TRUE(std::regex_search(created.output, std::regex("\r *[0-9]+% +[0-9.]+ MB/s  src/two.bin"))) << created.output;
  TerminalRun tested = runOnTerminal(packerPath(), {"test", "arc.qbx"}, work.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_TRUE(std::regex_search(tested.output, std::regex("\r *[0-9]+% +[0-9.]+ MB/s  Extracting src.two\\.bin")))
      << tested.output;
  EXPECT_TRUE(contains(tested.output, "3 entries tested, all OK")) << tested.output;
  for (const char* command : {"create", "test"}) {
    std::vector<std::string> args = {command, "-q", "arc.qbx"};
    if (std::string(command) == "create") args = {command, "-q", "arc2.qbx", "src"};
    TerminalRun quiet = runOnTerminal(packerPath(), args, work.path());
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "") << command;
  }
}

TEST(Terminal, PasswordIsNotEchoed) {
  Folder work, target;
  const std::string plain = "secret content";
  writeInstaller(work / "setup", [&](ArchiveWriter& w) {
    std::array<uint8_t, 8> salt = {8, 7, 6, 5, 4, 3, 2, 1};
    storeEncrypted(w, "secret.txt", plain, u"hidden words", salt);
  });
  TerminalRun r = runOnTerminal(work / "setup", {"-s"}, target.path(),
                                "Enter password for the encrypted file secret.txt: ", "hidden words");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(contains(r.output, "hidden words")) << r.output;
  EXPECT_EQ(readFile(target / "secret.txt"), plain);
}

// Ctrl+C while an entry is half written (here: waiting for its next
// volume) stops the run and removes the partial file; Ctrl+C at the install
// question cancels with 255.
TEST(Terminal, InterruptStopsTheRunWithoutPartialOutput) {
  Folder work, target;
  const std::string whole(100000, 'w');
  pack::MainSpec main;
  main.flags = MainVolume;
  pack::EntrySpec first = fileEntry("split.txt");
  first.flags = ContinuesInNext;
  first.unpackedSize = whole.size();
  writeInstaller(work / "setup", [&](ArchiveWriter& w) {
    storeText(w, "before.txt", "complete");
    storeText(w, first, whole.substr(0, 70000));
  }, "", main);
  TerminalRun r = runOnTerminal(work / "setup", {"-s"}, target.path(), "type another path: ", "", true);
  // The stop turns the missing part into a failed entry (code 3); nothing
  // more is reported once the run is cancelled.
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_FALSE(contains(r.output, "CRC failed")) << r.output;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"before.txt", "complete"}}));

  TerminalRun question = runOnTerminal(work / "setup", {}, target.path(), "[Y/n] ", "", true);
  EXPECT_EQ(question.exitCode, 255) << question.output;
}

}  // namespace
}  // namespace qbx::e2e
