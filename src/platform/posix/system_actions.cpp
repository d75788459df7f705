// The follow-up actions' system services on POSIX systems.
//
// Programs are spawned with an argument vector (posix_spawn): nothing that
// comes from a script is ever read by a shell, apart from a ".sh" file that
// /bin/sh runs as a script. Archives made elsewhere carry no Unix modes, so
// a file is started by what it is: a "#!" file through its interpreter, an
// ELF file after its owner's execute bit is set, a ".sh" file through
// /bin/sh, any other file through xdg-open. Shortcuts are freedesktop
// launchers; the remembered destinations live in one small file under
// $XDG_CONFIG_HOME.
#include "platform/system_actions.h"

#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/grow_array.h"
#include "platform/limits.h"
#include "platform/posix/os_path.h"
#include "platform/text.h"

extern char** environ;

namespace qbx {

const char kShortcutExtension[] = "desktop";

namespace {

constexpr size_t kConfigFileLimit = 1 << 20;

// The core writes "\" between names; the system wants "/". output holds
// kOsPathSize bytes.
bool nativePath(const char* path, char* output) { return toOsPath(path, nullptr, output); }

// Copies a system path into a core-form result; false when it does not fit.
bool coreResult(const char* path, char* output, size_t outputSize) {
  if (textLength(path) + 1 > outputSize) return false;
  copyText(output, path, outputSize);
  toCorePath(output);
  return true;
}

// A growing zero-terminated text.
class TextBuilder {
 public:
  TextBuilder() { bytes_.push(0); }
  void add(const char* text, size_t length) {
    bytes_.setCount(bytes_.count() - 1);
    bytes_.append(text, length);
    bytes_.push(0);
  }
  void add(const char* text) { add(text, textLength(text)); }
  void add(char c) { add(&c, 1); }
  const char* text() const { return bytes_.data(); }
  size_t length() const { return bytes_.count() - 1; }

 private:
  GrowArray<char> bytes_;
};

// Zero-terminated words kept in one block, and the vector that points at
// them once they are complete.
class WordList {
 public:
  void startWord() { offsets_.push(storage_.count()); }
  void addChar(char c) { storage_.push(c); }
  void endWord() { storage_.push(0); }
  void addWord(const char* word) {
    startWord();
    storage_.append(word, textLength(word));
    endWord();
  }
  size_t count() const { return offsets_.count(); }
  const char* word(size_t i) const { return storage_.data() + offsets_[i]; }
  // The words as a null-terminated vector; valid until the next change.
  char* const* vector() {
    vector_.setCount(0);
    for (size_t i = 0; i < offsets_.count(); i++) vector_.push(storage_.data() + offsets_[i]);
    vector_.push(nullptr);
    return vector_.data();
  }

 private:
  GrowArray<char> storage_;
  GrowArray<size_t> offsets_;
  GrowArray<char*> vector_;
};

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
  return length >= suffixLength && textEqual(text + length - suffixLength, suffix) == 0;
}

// How a file is started.
struct LaunchPlan {
  WordList argv;
  bool searchPath = false;  // argv[0] is looked up in PATH
  bool isProgram = true;    // false: handed to xdg-open
};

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

// Decides how to start file with parameters. An ELF file without execute
// permission gets the owner's execute bit.
bool planLaunch(const char* file, const char* parameters, LaunchPlan& plan) {
  char path[kOsPathSize];
  if (!nativePath(file, path) || path[0] == 0) return false;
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

bool spawn(LaunchPlan& plan, pid_t& pid) {
  char* const* argv = plan.argv.vector();
  int result = plan.searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ)
                               : posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
  return result == 0;
}

}  // namespace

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

// ---- folders of the user ---------------------------------------------------------

namespace {

bool homeFolder(char* output, size_t outputSize) {
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/' || textLength(home) + 1 > outputSize) return false;
  copyText(output, home, outputSize);
  return true;
}

// $variable when it is an absolute path, else the home folder and fallback.
bool xdgFolder(const char* variable, const char* fallback, char* output, size_t outputSize) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') {
    if (textLength(value) + 1 > outputSize) return false;
    copyText(output, value, outputSize);
    return true;
  }
  if (!homeFolder(output, outputSize)) return false;
  if (textLength(output) + textLength(fallback) + 1 > outputSize) return false;
  appendText(output, fallback, outputSize);
  return true;
}

bool appendPath(char* path, const char* name, size_t pathSize) {
  if (textLength(path) + textLength(name) + 1 > pathSize) return false;
  appendText(path, name, pathSize);
  return true;
}

// Reads a whole small file; false when it cannot be read or is too large.
bool readSmallFile(const char* path, GrowArray<char>& content) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (content.count() + static_cast<size_t>(n) > kConfigFileLimit) {
      ok = false;
      break;
    }
    content.append(block, static_cast<size_t>(n));
  }
  close(fd);
  content.push(0);
  return ok;
}

// XDG_DESKTOP_DIR of user-dirs.dirs: "$HOME/Desktop" or an absolute path.
bool desktopFromUserDirs(char* output, size_t outputSize) {
  char path[kOsPathSize];
  if (!xdgFolder("XDG_CONFIG_HOME", "/.config", path, sizeof path) ||
      !appendPath(path, "/user-dirs.dirs", sizeof path)) {
    return false;
  }
  GrowArray<char> content;
  if (!readSmallFile(path, content)) return false;
  const char* key = "XDG_DESKTOP_DIR=";
  size_t keyLength = textLength(key);
  for (const char* line = content.data(); *line != 0;) {
    const char* end = findChar(line, '\n');
    const char* next = end != nullptr ? end + 1 : line + textLength(line);
    while (*line == ' ' || *line == '\t') line++;
    if (textEqualMax(line, key, keyLength) == 0 && line[keyLength] == '"') {
      TextBuilder value;
      for (const char* p = line + keyLength + 1; p < next && *p != '"' && *p != '\n'; p++) {
        if (*p == '\\' && p + 1 < next) p++;
        value.add(*p);
      }
      const char* text = value.text();
      output[0] = 0;
      if (textEqualMax(text, "$HOME", 5) == 0 && (text[5] == '/' || text[5] == 0)) {
        if (!homeFolder(output, outputSize)) return false;
        text += 5;
      } else if (text[0] != '/') {
        return false;
      }
      return appendPath(output, text, outputSize);
    }
    line = next;
  }
  return false;
}

// Makes every missing folder before the last "/" of path.
void makeParentFolders(const char* path) {
  char folder[kOsPathSize];
  copyText(folder, path, sizeof folder);
  for (char* p = folder + 1; *p != 0; p++) {
    if (*p != '/') continue;
    *p = 0;
    mkdir(folder, 0755);
    *p = '/';
  }
}

// A value of a desktop entry key: backslash, line ends and tabs escaped.
void addEntryValue(TextBuilder& line, const char* text) {
  for (const char* p = text; *p != 0; p++) {
    switch (*p) {
      case '\\':
        line.add("\\\\");
        break;
      case '\n':
        line.add("\\n");
        break;
      case '\r':
        line.add("\\r");
        break;
      case '\t':
        line.add("\\t");
        break;
      default:
        line.add(*p);
    }
  }
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes and % doubled.
void addExecArgument(TextBuilder& exec, const char* word) {
  bool quote = word[0] == 0 || findAnyOf(word, " \t\n\"'\\><~|&;$*?#()`") != nullptr;
  if (quote) exec.add('"');
  for (const char* p = word; *p != 0; p++) {
    if (*p == '%') {
      exec.add("%%");
      continue;
    }
    if (quote && (*p == '"' || *p == '`' || *p == '$' || *p == '\\')) exec.add('\\');
    exec.add(*p);
  }
  if (quote) exec.add('"');
}

bool writeWholeFile(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- shortcuts -------------------------------------------------------------------

namespace {

bool nativeShortcutFolder(ShortcutPlace place, char* output, size_t outputSize) {
  switch (place) {
    case ShortcutPlace::Programs:
    case ShortcutPlace::StartMenu:
      return xdgFolder("XDG_DATA_HOME", "/.local/share", output, outputSize) &&
             appendPath(output, "/applications", outputSize);
    case ShortcutPlace::Startup:
      return xdgFolder("XDG_CONFIG_HOME", "/.config", output, outputSize) &&
             appendPath(output, "/autostart", outputSize);
    case ShortcutPlace::Desktop:
      break;
  }
  if (desktopFromUserDirs(output, outputSize)) return true;
  return homeFolder(output, outputSize) && appendPath(output, "/Desktop", outputSize);
}

}  // namespace

bool shortcutFolder(ShortcutPlace place, char* output, size_t outputSize) {
  char folder[kOsPathSize];
  if (!nativeShortcutFolder(place, folder, sizeof folder)) return false;
  size_t length = textLength(folder);
  while (length > 1 && folder[length - 1] == '/') folder[--length] = 0;
  return coreResult(folder, output, outputSize);
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon) {
  char link[kOsPathSize];
  char targetPath[kOsPathSize];
  if (!nativePath(linkFile, link) || !nativePath(target, targetPath)) return false;
  LaunchPlan plan;
  if (!planLaunch(targetPath, arguments, plan)) return false;

  TextBuilder exec;
  for (size_t i = 0; i < plan.argv.count(); i++) {
    if (i > 0) exec.add(' ');
    addExecArgument(exec, plan.argv.word(i));
  }
  // The name shown: the link file's name without ".desktop".
  const char* name = findLastChar(link, '/');
  name = name != nullptr ? name + 1 : link;
  TextBuilder title;
  title.add(name, textLength(name) - (endsWith(name, ".desktop") ? 8 : 0));
  char folder[kOsPathSize];
  copyText(folder, targetPath, sizeof folder);
  char* slash = findLastChar(folder, '/');
  if (slash != nullptr) *(slash == folder ? slash + 1 : slash) = 0;
  else folder[0] = 0;

  TextBuilder entry;
  entry.add("[Desktop Entry]\nType=Application\nName=");
  addEntryValue(entry, title.text());
  if (description != nullptr) {
    entry.add("\nComment=");
    addEntryValue(entry, description);
  }
  entry.add("\nExec=");
  addEntryValue(entry, exec.text());
  if (folder[0] != 0) {
    entry.add("\nPath=");
    addEntryValue(entry, folder);
  }
  if (icon != nullptr) {
    char iconPath[kOsPathSize];
    if (nativePath(icon, iconPath)) {
      entry.add("\nIcon=");
      addEntryValue(entry, iconPath);
    }
  }
  entry.add("\nTerminal=false\n");

  makeParentFolders(link);
  int fd = open(link, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return false;
  bool ok = writeWholeFile(fd, entry.text(), entry.length());
  // Desktops start only launchers marked executable.
  if (fchmod(fd, 0755) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  return ok;
}

void notifyFolderChanged(const char*) {}

// ---- the remembered destination ---------------------------------------------------
//
// One line per destination: name "=" value, where "\" "=" and line ends of
// both are escaped with a backslash ("\\", "\=", "\n", "\r").

namespace {

bool destinationsFile(char* path, size_t pathSize) {
  return xdgFolder("XDG_CONFIG_HOME", "/.config", path, pathSize) &&
         appendPath(path, "/qbxpack-sfx/destinations", pathSize);
}

void addEscaped(TextBuilder& line, const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\\' || *p == '=') {
      line.add('\\');
      line.add(*p);
    } else if (*p == '\n') {
      line.add("\\n");
    } else if (*p == '\r') {
      line.add("\\r");
    } else {
      line.add(*p);
    }
  }
}

// Unescapes from p up to end or an unescaped "=" (when stopAtEquals);
// returns where it stopped.
const char* readEscaped(const char* p, const char* end, bool stopAtEquals, TextBuilder& output) {
  while (p < end) {
    if (*p == '\\' && p + 1 < end) {
      p++;
      output.add(*p == 'n' ? '\n' : *p == 'r' ? '\r' : *p);
      p++;
      continue;
    }
    if (stopAtEquals && *p == '=') break;
    output.add(*p++);
  }
  return p;
}

// Calls visit(lineStart, lineEnd, name, value) for each well-formed line.
template <typename Visit>
void forEachEntry(const char* content, Visit visit) {
  for (const char* line = content; *line != 0;) {
    const char* newline = findChar(line, '\n');
    const char* end = newline != nullptr ? newline : line + textLength(line);
    TextBuilder name;
    const char* p = readEscaped(line, end, true, name);
    if (p < end && *p == '=') {
      TextBuilder value;
      readEscaped(p + 1, end, false, value);
      visit(line, newline != nullptr ? newline + 1 : end, name.text(), value.text());
    }
    line = newline != nullptr ? newline + 1 : end;
  }
}

}  // namespace

bool readRememberedDestination(const char* valueName, char* output, size_t outputSize) {
  char path[kOsPathSize];
  GrowArray<char> content;
  if (!destinationsFile(path, sizeof path) || !readSmallFile(path, content)) return false;
  bool found = false;
  forEachEntry(content.data(), [&](const char*, const char*, const char* name, const char* value) {
    if (!found && textEqual(name, valueName) == 0) {
      copyText(output, value, outputSize);
      found = true;
    }
  });
  return found;
}

bool writeRememberedDestination(const char* valueName, const char* value) {
  char path[kOsPathSize];
  if (!destinationsFile(path, sizeof path)) return false;
  GrowArray<char> content;
  if (!readSmallFile(path, content)) {
    content.setCount(0);
    content.push(0);
  }
  TextBuilder updated;
  forEachEntry(content.data(), [&](const char* start, const char* end, const char* name, const char*) {
    if (textEqual(name, valueName) == 0) return;
    updated.add(start, static_cast<size_t>(end - start));
    if (end == start || end[-1] != '\n') updated.add('\n');
  });
  addEscaped(updated, valueName);
  updated.add('=');
  addEscaped(updated, value);
  updated.add('\n');

  // Written beside the file and renamed over it, so a reader never sees
  // half of it.
  makeParentFolders(path);
  char temporary[kOsPathSize];
  copyText(temporary, path, sizeof temporary);
  if (!appendPath(temporary, ".XXXXXX", sizeof temporary)) return false;
  int fd = mkstemp(temporary);
  if (fd < 0) return false;
  bool ok = writeWholeFile(fd, updated.text(), updated.length());
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary, path) != 0) ok = false;
  if (!ok) unlink(temporary);
  return ok;
}

// ---- folders ------------------------------------------------------------------------

bool programFilesFolder(char* output, size_t outputSize) { return coreResult("/opt/", output, outputSize); }

bool systemTempFolder(char* output, size_t outputSize) {
  const char* variable = getenv("TMPDIR");
  char folder[kOsPathSize];
  copyText(folder, variable != nullptr && variable[0] != 0 ? variable : "/tmp", sizeof folder);
  size_t length = textLength(folder);
  if (folder[length - 1] != '/' && !appendPath(folder, "/", sizeof folder)) return false;
  return coreResult(folder, output, outputSize);
}

int createPrivateFolder(const char* path) {
  char native[kOsPathSize];
  if (!nativePath(path, native)) return 2;
  if (mkdir(native, 0700) == 0) return 0;
  return errno == EEXIST ? 1 : 2;
}

namespace {

int removeOne(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

}  // namespace

bool deleteTree(const char* path) {
  char native[kOsPathSize];
  if (!nativePath(path, native) || native[0] == 0) return false;
  struct stat info;
  if (lstat(native, &info) != 0) return true;
  if (S_ISDIR(info.st_mode)) {
    // Depth first, never following a link, never leaving the file system.
    nftw(native, removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  } else {
    unlink(native);
  }
  return lstat(native, &info) != 0;
}

bool deleteAtRestart(const char*) { return false; }

// ---- environment ----------------------------------------------------------------------

bool getEnvironment(const char* name, char* output, size_t outputSize) {
  const char* value = getenv(name);
  if (value == nullptr) return false;
  copyText(output, value, outputSize);
  return true;
}

bool setEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void expandEnvironment(const char* source, char* output, size_t outputSize) {
  if (outputSize == 0) return;
  size_t n = 0;
  auto put = [&](const char* text, size_t length) {
    for (size_t i = 0; i < length && n + 1 < outputSize; i++) output[n++] = text[i];
  };
  const char* p = source;
  while (*p != 0) {
    if (*p != '%') {
      put(p, 1);
      p++;
      continue;
    }
    const char* close = findChar(p + 1, '%');
    if (close == nullptr) {
      put(p, textLength(p));
      break;
    }
    const char* value = nullptr;
    size_t nameLength = static_cast<size_t>(close - (p + 1));
    if (nameLength > 0 && nameLength < 256) {
      char name[256];
      copyBytes(name, p + 1, nameLength);
      name[nameLength] = 0;
      value = getenv(name);
    }
    if (value != nullptr) {
      put(value, textLength(value));
      p = close + 1;
    } else {
      // Not a variable: "%name" stays, and the closing sign may open the next.
      put(p, nameLength + 1);
      p = close;
    }
  }
  output[n] = 0;
}

}  // namespace qbx
