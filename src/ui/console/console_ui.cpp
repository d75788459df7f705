/*
 * Puts the installer's messages, progress bar and questions on a Linux console. Caller texts and
 * paths pass through putTerminalSafe or shownPath, so control characters in them do not reach the
 * terminal. Every line of output first calls clearProgress, so an unfinished bar on stderr is
 * erased rather than run into. Answers come from readLine, which reads descriptor 0 one byte at a
 * time. The SIGINT handler installed by catchInterrupt only sets a flag; noteInterrupt turns that
 * flag into a cancel request when pumpOneMessage polls or when a read ends.
 */
#include "ui/console/console_ui.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/limits.h"
#include "platform/secure_zero.h"
#include "ui/console/terminal_text.h"
#include "ui/console/console_text.h"

namespace qbx {

namespace {

// Written only by the handler and never cleared. Once Ctrl+C has come, every later prompt returns
// at once as Cancel.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

void noteInterrupt() {
  if (interrupted) uiState.runState = RunState::CancelRequested;
}

// The line break (LF or CR LF) is not part of an answer.
void trimLine(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

// Reads a DOS date from the high 16 bits and a DOS time from the low 16; the two-second field is
// dropped. (45<<25)|(3<<21)|(14<<16)|(10<<11)|(30<<5) prints "2025-03-14 10:30".
void formatDosStamp(uint32_t stamp, char* out, size_t size) {
  unsigned day = (stamp >> 16) & 0x1F, month = (stamp >> 21) & 0x0F, year = (stamp >> 25) + 1980;
  unsigned hour = (stamp >> 11) & 0x1F, minute = (stamp >> 5) & 0x3F;
  std::snprintf(out, size, "%04u-%02u-%02u %02u:%02u", year, month, day, hour, minute);
}

// Paths travel in the core with "\\" between names; the terminal shows "/"
// (and '?' for a control character).
void shownPath(const char* path, char* out, size_t size) {
  terminalSafeText(path, out, size);
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
}

// One byte of standard input, read without a buffer of the C library: no
// copy of an answer (the password above all) stays behind in one. False at
// the end of input, on an error or on Ctrl+C.
bool readInputByte(char& c) {
  for (;;) {
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) return true;
    // An interruption by another signal restarts the read. Ctrl+C ends it, because the handler is
    // installed without SA_RESTART. A return of 0 means end of input.
    if (n < 0 && errno == EINTR && !interrupted) continue;
    return false;
  }
}

}  // namespace

ConsoleUi::ConsoleUi() : stdinIsTerminal_(isatty(0) == 1), stderrIsTerminal_(isatty(2) == 1) {}

void ConsoleUi::catchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a prompt waiting for a line returns. SA_RESETHAND: the
  // second Ctrl+C has the default effect.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

void ConsoleUi::pumpOneMessage() { noteInterrupt(); }

void ConsoleUi::clearProgress() {
  if (!progressShown_) return;
  // A carriage return and erase-to-end-of-line blank the bar's line. Resetting lastPercent_ makes
  // the next showProgress draw again, even at the same percent.
  std::fputs("\r\033[K", stderr);
  progressShown_ = false;
  lastPercent_ = -1;
}

void ConsoleUi::writeInfoLine(const char* text, bool error) {
  clearProgress();
  std::FILE* stream = error ? stderr : stdout;
  putTerminalSafe(text, stream, false);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void ConsoleUi::showProgress(uint32_t percent) {
  // No bar is drawn when stderr is not a terminal, and none is redrawn for an unchanged percent.
  if (!stderrIsTerminal_ || static_cast<int>(percent) == lastPercent_) return;
  lastPercent_ = static_cast<int>(percent);
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  // For example, 37 percent gives 37 * 40 / 100 = 14 '#' followed by 26 '.'.
  int filled = static_cast<int>(percent * kWidth / 100);
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  std::fprintf(stderr, "\r[%s] %3u%%", bar, percent);
  std::fflush(stderr);
  progressShown_ = true;
}

bool ConsoleUi::readLine(char* line, size_t size, bool echo) {
  // A Ctrl+C that came before the question answers it with Cancel.
  if (interrupted) {
    noteInterrupt();
    line[0] = 0;
    return false;
  }
  clearProgress();
  std::fflush(stdout);
  std::fflush(stderr);
  termios saved{};
  // Typing is hidden only when the current terminal settings could be read, since only then can
  // they be restored.
  bool hide = !echo && stdinIsTerminal_ && tcgetattr(0, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so it is not taken as the answer.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  // Up to the line break; the rest of a line longer than the buffer is not
  // the next answer.
  size_t n = 0;
  bool ok = false;
  char c = 0;
  while (readInputByte(c)) {
    // Any byte makes the answer valid, so a last line without a line break still counts. Only end
    // of input before any byte means Cancel.
    ok = true;
    if (c == '\n') break;
    // At most size - 1 bytes are kept. With size 64, bytes after the 63rd are read and dropped, so
    // they do not answer the next question.
    if (n + 1 < size) line[n++] = c;
  }
  line[n] = 0;
  // Clears the last byte read, so no part of a hidden answer remains in c.
  c = 0;
  if (hide) {
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  } else if (!stdinIsTerminal_) {
    // Nothing was echoed: end the question's line.
    std::fputc('\n', stderr);
  }
  if (!ok) {
    noteInterrupt();
    line[0] = 0;
    return false;
  }
  trimLine(line);
  return true;
}

bool ConsoleUi::askYesNo(const char* question) {
  putTerminalSafe(question, stderr, true);
  std::fputs(consoleText(" [y/N] "), stderr);
  char line[64];
  if (!readLine(line, sizeof line)) return false;
  // Only these four exact answers mean yes. An empty line is No, as the [y/N] hint says.
  return std::strcmp(line, "y") == 0 || std::strcmp(line, "Y") == 0 || std::strcmp(line, "yes") == 0 ||
         std::strcmp(line, "Yes") == 0;
}

void ConsoleUi::printText(const char* text) {
  clearProgress();
  putTerminalSafe(text, stdout, true);
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool ConsoleUi::passwordDialog(PasswordMode mode, const char* name, char* password) {
  char shown[kPathSize];
  shownPath(name, shown, sizeof shown);
  std::fprintf(stderr, "%s %s: ",
               mode == PasswordMode::EncryptedHeaders ? consoleText("Enter password for the archive")
                                                      : consoleText("Enter password for the encrypted file"),
               shown);
  char line[kPasswordSize + 2];
  bool ok = readLine(line, sizeof line, false);
  if (ok) {
    // A longer password is cut to kPasswordSize - 1 characters. The local copy is wiped whether or
    // not reading succeeded.
    std::strncpy(password, line, kPasswordSize - 1);
    password[kPasswordSize - 1] = 0;
  }
  secureZero(line, sizeof line);
  return ok;
}

bool ConsoleUi::nextVolumeDialog(char* path) {
  char shown[kPathSize];
  shownPath(path, shown, sizeof shown);
  std::fprintf(stderr, consoleText("Next volume is required: %s\nPress Enter to try it, or type another path: "), shown);
  char line[kPathSize];
  if (!readLine(line, sizeof line)) return false;
  // An empty answer keeps the suggested path; any other answer replaces it.
  if (line[0]) std::strncpy(path, line, kPathSize - 1), path[kPathSize - 1] = 0;
  return true;
}

ReplaceChoice ConsoleUi::replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) {
  char date[32];
  formatDosStamp(newStamp, date, sizeof date);
  char shown[kPathSize];
  shownPath(name, shown, sizeof shown);
  // Asks again until an answer matches. Matching is case-sensitive, so "A" and "N" mean all and
  // none, while "n" is this file only.
  for (;;) {
    std::fprintf(stderr,
                 consoleText("Replace %s (%lld bytes, modified %s)? [y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: "),
                 shown, static_cast<long long>(newSize), date);
    char line[64];
    if (!readLine(line, sizeof line)) return ReplaceChoice::Cancel;
    if (!std::strcmp(line, "y") || !std::strcmp(line, "yes")) return ReplaceChoice::Yes;
    if (!std::strcmp(line, "n") || !std::strcmp(line, "no")) return ReplaceChoice::No;
    if (!std::strcmp(line, "A") || !std::strcmp(line, "all")) return ReplaceChoice::YesToAll;
    if (!std::strcmp(line, "N") || !std::strcmp(line, "none")) return ReplaceChoice::NoToAll;
    if (!std::strcmp(line, "r") || !std::strcmp(line, "rename")) return ReplaceChoice::Rename;
    if (!std::strcmp(line, "c") || !std::strcmp(line, "cancel")) return ReplaceChoice::Cancel;
  }
}

bool ConsoleUi::renameDialog(char* name) {
  char shown[kPathSize];
  shownPath(name, shown, sizeof shown);
  std::fprintf(stderr, consoleText("New name for %s: "), shown);
  char line[kPathSize];
  if (!readLine(line, sizeof line)) return false;
  // The rename dialog takes at most 79 characters.
  line[79] = 0;
  std::strcpy(name, line);
  return true;
}

bool ConsoleUi::writeRetryBox(const char* text, const char* caption) {
  putTerminalSafe(caption, stderr, false);
  std::fputs(": ", stderr);
  putTerminalSafe(text, stderr, true);
  std::fputc('\n', stderr);
  // Only a yes answer retries; end of input or Ctrl+C means no retry.
  return askYesNo(consoleText("Retry?"));
}

// Nothing waits for a key; only a bar still on screen is removed.
void ConsoleUi::waitAfterFatal() { clearProgress(); }

}  // namespace qbx
