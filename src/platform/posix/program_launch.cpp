// Starting programs and documents on POSIX systems, and waiting for them.
//
// Programs are spawned with an argument vector (posix_spawn): nothing that
// comes from a script is ever read by a shell, apart from a ".sh" file that
// /bin/sh runs as a script. Archives made elsewhere carry no Unix modes, so
// a file is started by what it is: a "#!" file through its interpreter, an
// ELF file after its owner's execute bit is set, a ".sh" file (or an
// executable file of no known format) through /bin/sh, any other file
// through xdg-open. A name that is not a file and holds no "/" is a program
// of the search path.
#include "platform/posix/program_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/os_path.h"
#include "platform/system_actions.h"
#include "platform/text.h"

extern char** environ;

namespace qbx {

void WordList::addWord(const char* word) {
  startWord();
  storage_.append(word, textLength(word));
  endWord();
}

char* const* WordList::vector() {
  vector_.setCount(0);
  for (size_t i = 0; i < offsets_.count(); i++) vector_.push(storage_.data() + offsets_[i]);
  vector_.push(nullptr);
  return vector_.data();
}

namespace {

// Splits parameters into words at blanks and tabs outside double quotes;
// the quotes are removed, and "" makes an empty word.
void splitWords(const char* text, WordList& words) {
  if (text == nullptr) return;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) return;
    words.startWord();
    bool quoted = false;
    while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        words.addChar(*p);
      }
      p++;
    }
    words.endWord();
  }
}

bool endsWith(const char* text, const char* suffix) {
  size_t length = textLength(text);
  size_t suffixLength = textLength(suffix);
  return length >= suffixLength && sameText(text + length - suffixLength, suffix);
}

// The interpreter of a "#!" line: its path and the one optional argument
// (the rest of the line, as the kernel passes it).
bool addInterpreter(const char* head, WordList& argv) {
  const char* p = head + 2;
  while (*p == ' ' || *p == '\t') p++;
  const char* start = p;
  while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
  if (p == start) return false;
  argv.startWord();
  for (const char* q = start; q < p; q++) argv.addChar(*q);
  argv.endWord();
  while (*p == ' ' || *p == '\t') p++;
  const char* argumentStart = p;
  while (*p != 0 && *p != '\n' && *p != '\r') p++;
  const char* argumentEnd = p;
  while (argumentEnd > argumentStart && (argumentEnd[-1] == ' ' || argumentEnd[-1] == '\t')) {
    argumentEnd--;
  }
  if (argumentEnd > argumentStart) {
    argv.startWord();
    for (const char* q = argumentStart; q < argumentEnd; q++) argv.addChar(*q);
    argv.endWord();
  }
  return true;
}

bool spawn(LaunchPlan& plan, pid_t& pid) {
  char* const* argv = plan.argv.vector();
  int result = plan.searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ)
                               : posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
  return result == 0;
}

}  // namespace

bool planLaunch(const char* file, const char* parameters, LaunchPlan& plan) {
  char path[kOsPathSize];
  if (!toOsPath(file, nullptr, path) || path[0] == 0) return false;
  WordList words;
  splitWords(parameters, words);
  auto addWords = [&] {
    for (size_t i = 0; i < words.count(); i++) plan.argv.addWord(words.word(i));
  };

  struct stat info;
  if (stat(path, &info) != 0) {
    // Not here: a program of the search path, when the name has no folder.
    if (findChar(path, '/') != nullptr) return false;
    plan.argv.addWord(path);
    addWords();
    plan.searchPath = true;
    return true;
  }
  if (!S_ISREG(info.st_mode)) {
    plan.argv.addWord("xdg-open");
    plan.argv.addWord(path);
    plan.searchPath = true;
    plan.isProgram = false;
    return true;
  }

  char head[256] = {};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, head, sizeof head - 1);
    head[n > 0 ? n : 0] = 0;
    close(fd);
  }
  bool executable = access(path, X_OK) == 0;
  bool script = head[0] == '#' && head[1] == '!';
  bool elf = head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';

  if ((script && executable) || elf) {
    if (elf && !executable) {
      if (chmod(path, (info.st_mode & 07777) | S_IXUSR) != 0) return false;
    }
    plan.argv.addWord(path);
  } else if (script && addInterpreter(head, plan.argv)) {
    plan.argv.addWord(path);
  } else if (endsWith(path, ".sh") || executable || script) {
    plan.argv.addWord("/bin/sh");
    plan.argv.addWord(path);
  } else {
    plan.argv.addWord("xdg-open");
    plan.argv.addWord(path);
    plan.searchPath = true;
    plan.isProgram = false;
    return true;
  }
  addWords();
  return true;
}

// ---- programs ----------------------------------------------------------------

bool startProgram(const ProgramLaunch& launch, StartedProgram& started) {
  started = StartedProgram{};
  LaunchPlan plan;
  if (launch.file == nullptr || !planLaunch(launch.file, launch.parameters, plan)) return false;
  pid_t pid = 0;
  if (!spawn(plan, pid)) return false;
  started.process = pid;
  started.isProgram = plan.isProgram;
  return true;
}

void waitForProgramInputIdle(ProcessHandle, uint32_t) {}

bool waitForProgramEnd(ProcessHandle process, uint32_t milliseconds) {
  uint32_t waited = 0;
  for (;;) {
    int status = 0;
    pid_t result = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
    if (result == static_cast<pid_t>(process)) return true;
    if (result < 0 && errno != EINTR) return true;  // not ours to wait for
    if (waited >= milliseconds) return false;
    uint32_t step = milliseconds - waited < 10 ? milliseconds - waited : 10;
    pauseMilliseconds(step);
    waited += step;
  }
}

void discardOneWindowMessage() {}

void closeProgramHandle(ProcessHandle process) {
  int status = 0;
  waitpid(static_cast<pid_t>(process), &status, WNOHANG);
}

void pauseMilliseconds(uint32_t milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace qbx
