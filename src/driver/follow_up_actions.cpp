// Presetup and Setup programs, Delete, Shortcut and the temporary folder.
// The portable decisions live here; the system calls behind them are in
// platform/system_actions.h.
#include "driver/follow_up_actions.h"

#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/grow_array.h"
#include "platform/paths.h"
#include "platform/system_actions.h"
#include "platform/text.h"
#include "policy/error_reports.h"

namespace qbx {

namespace {

constexpr char kTempFolderPrefix[] = "QbxSFX";
constexpr size_t kQuestionLimit = 2048;

// Appends text to path (pathSize bytes); false, leaving path as it was,
// when it does not fit whole.
bool appendWhole(char* path, const char* text, size_t pathSize) {
  size_t length = textLength(path);
  size_t extra = textLength(text);
  if (length + extra + 1 > pathSize) return false;
  copyBytes(path + length, text, extra + 1);
  return true;
}

// Adds "\" unless the path ends with a separator; false when it does not fit.
bool addSeparator(char* path, size_t pathSize) {
  size_t length = textLength(path);
  if (length > 0 && isSeparator(static_cast<uint8_t>(path[length - 1]))) return true;
  return appendWhole(path, "\\", pathSize);
}

// Copies count bytes of source and terminates; false when they do not fit.
bool copyPrefix(char* output, size_t outputSize, const char* source, size_t count) {
  if (count + 1 > outputSize) return false;
  copyBytes(output, source, count);
  output[count] = 0;
  return true;
}

}  // namespace

// ---- programs ----------------------------------------------------------------

void runProgram(const SfxScript& script, ScriptHost* host, const char* command,
                bool beforeExtraction) {
  size_t commandLength = textLength(command);
  if (commandLength >= kProgramCommandLimit) return;

  // The command, a blank and our own command tail, so that the switches the
  // user gave the installer reach the program.
  const char* tail = script.commandTail != nullptr ? script.commandTail : "";
  size_t tailLength = textLength(tail);
  GrowArray<char> line;
  line.setCount(commandLength + 1 + tailLength + 1);
  char* text = line.data();
  copyBytes(text, command, commandLength + 1);
  if (tailLength > 0) {
    size_t at = commandLength;
    if (tail[0] != ' ') text[at++] = ' ';
    copyBytes(text + at, tail, tailLength + 1);
  }

  // Program and parameters: a quote jumps to its partner, which becomes a
  // blank; the first blank outside quotes ends the program name.
  char* file = text[0] == '"' ? text + 1 : text;
  char* parameters = nullptr;
  for (char* p = text; *p != 0; p++) {
    if (*p == '"') {
      p = findChar(p + 1, '"');
      if (p == nullptr) break;
      *p = ' ';
    }
    if (*p == ' ') {
      *p = 0;
      parameters = p + 1;
      break;
    }
  }

  const char* verb = hasExtension(file, "inf") ? "Install" : nullptr;
  char fullPath[kPathSize];
  const char* program = file;
  if (fileExists(file, nullptr)) {
    fullPathOf(file, fullPath);
    program = fullPath;
  } else if (beforeExtraction) {
    char withExe[kPathSize];
    copyText(withExe, file, sizeof withExe);
    if (!appendWhole(withExe, ".exe", sizeof withExe) || !fileExists(withExe, nullptr)) return;
  }

  ProgramLaunch launch;
  launch.file = program;
  launch.parameters = parameters;
  launch.verb = verb;
  launch.retryFile = text;
  // The program may remove or rename folders this process keeps open.
  releaseHeldFolders();
  StartedProgram started;
  if (!startProgram(launch, started)) return;

  if ((beforeExtraction || script.tempMode) && started.process != kNoProcess) {
    bool hidden = host != nullptr && host->hideWhileWaiting();
    waitForProgramInputIdle(started.process, 2000);
    while (!waitForProgramEnd(started.process, 100)) discardOneWindowMessage();
    if (hidden) host->showAfterWaiting();
  }
  if (started.process != kNoProcess) closeProgramHandle(started.process);

  // A document was handed to its program: give that program time to start
  // before the files may disappear.
  if (!started.isProgram) {
    pauseMilliseconds(beforeExtraction ? 200 : script.tempMode ? 7000 : 1000);
  }
}

// ---- the temporary folder ------------------------------------------------------

namespace {

// The question of a TempMode value: "question@title" (no comma) or
// "question,title"; \n is a line feed and \\ a backslash.
void temporaryFolderQuestion(const char* value, char* question, char* title, size_t size) {
  char text[kScriptValueSize];
  copyText(text, value, sizeof text);
  title[0] = 0;
  if (findCharMb(text, ',') == nullptr) {
    char* at = findCharMb(text, '@');
    if (at != nullptr) {
      copyText(title, at + 1, size);
      *at = 0;
    }
  }
  if (title[0] == 0) {
    char first[kScriptValueSize];
    const char* rest = SfxScript::nextPart(text, first, sizeof first);
    SfxScript::nextPart(rest, title, size);
    copyText(text, first, sizeof text);
  }

  size_t limit = size - 1 < kQuestionLimit ? size - 1 : kQuestionLimit;
  size_t n = 0;
  const char* p = text;
  while (*p != 0 && n < limit) {
    if (p[0] == '\\' && p[1] == 'n') {
      question[n++] = '\n';
      p += 2;
    } else if (p[0] == '\\' && p[1] == '\\') {
      question[n++] = '\\';
      p += 2;
    } else {
      const char* next = nextChar(p);
      if (n + static_cast<size_t>(next - p) > limit) break;
      while (p < next) question[n++] = *p++;
    }
  }
  question[n] = 0;
}

}  // namespace

void prepareTempFolder(SfxScript& script, ScriptHost* host, const char* value) {
  char folder[kPathSize];
  if (!systemTempFolder(folder, sizeof folder)) folder[0] = 0;
  if (folder[0] != 0) addSeparator(folder, sizeof folder);

  char candidate[kPathSize];
  for (uint32_t number = 0;; number++) {
    int length = formatText(candidate, sizeof candidate, "%s%s%u", folder, kTempFolderPrefix, number);
    if (getAttributes(candidate, nullptr) == kInvalidFileAttributes) break;
    if (length >= kPathSize - 1 || number == UINT32_MAX) break;  // cut: no free name to find
  }
  copyText(script.tempFolder, candidate, sizeof script.tempFolder);
  if (host != nullptr) host->setDestination(candidate);

  if (value[0] == 0 || script.silentFromCommandLine) return;
  char question[kQuestionLimit + 1];
  char title[kScriptValueSize];
  temporaryFolderQuestion(value, question, title, sizeof question);
  if (host != nullptr && host->askYesNo(question, title)) return;
  script.tempDeclined = true;
  uiState.runState = RunState::CancelRequested;
  if (host != nullptr) host->endDialog(1);
}

bool enterDestination(SfxScript& script, char* path) {
  // A folder typed with the system's own "/" takes the core's form, so that
  // every missing parent is made.
  if (kSlashIsNativeSeparator) {
    for (char* p = path; *p != 0; p++) {
      if (*p == '/') *p = '\\';
    }
  }
  bool temporary = script.tempMode && !script.tempDeclined && script.tempFolder[0] != 0 &&
                   sameText(path, script.tempFolder);
  if (!temporary) {
    makePath(path, nullptr, false);
    return setCurrentDirectory(path, nullptr);
  }

  // Our own folder, created afresh: a name another process took since the
  // TempFolder pass is never used, the next number is.
  size_t length = textLength(path);
  size_t digits = length;
  while (digits > 0 && isDigit(static_cast<uint8_t>(path[digits - 1]))) digits--;
  char prefix[kPathSize];
  copyPrefix(prefix, sizeof prefix, path, digits);
  uint32_t number = parseDecimal(path + digits);
  makePath(path, nullptr, true);
  for (int attempt = 0; attempt < 10000; attempt++) {
    int result = createPrivateFolder(path);
    if (result == 0) {
      copyText(script.tempFolder, path, sizeof script.tempFolder);
      script.tempFolderOwned = true;
      return setCurrentDirectory(path, nullptr);
    }
    if (result != 1) return false;
    number++;
    if (formatText(path, kPathSize, "%s%u", prefix, number) >= kPathSize - 1) return false;
  }
  return false;
}

void removeTempFolder(SfxScript& script) {
  if (!script.tempMode || script.tempDeclined || !script.tempFolderOwned) return;
  char parent[kPathSize];
  copyText(parent, script.tempFolder, sizeof parent);
  cutName(parent);
  if (parent[0] != 0) setCurrentDirectory(parent, nullptr);
  deleteTree(script.tempFolder);
  script.tempFolderOwned = false;
}

// ---- Delete ------------------------------------------------------------------------

bool isDriveOrShareRoot(const char* directory) {
  size_t length = textLength(directory);
  if (length < 4) return true;
  char root[kPathSize];
  pathRoot(directory, root, sizeof root);
  size_t rootLength = textLength(root);
  return rootLength > 0 && length <= rootLength;
}

namespace {

// How many folders deep below the destination the folder part of a Delete
// value lies; -1 when the value is absolute (a separator or a drive first)
// or climbs out of the destination on its way, or when a folder on the way
// is a link (or a file): a mask only ever reaches the destination's own
// folders. folder (kPathSize bytes) gets that folder part with "." and ".."
// resolved, relative to the destination and ending with "\" (empty for the
// destination itself). As no folder on the way is a link, resolving them by
// name leads where the system would; and a found folder is then removed by
// a name that does not pass through itself ("a\b\..\" names a by way of
// a\b, gone once its content is).
int confinedDepth(const char* value, char* folder) {
  folder[0] = 0;
  if (isSeparator(static_cast<uint8_t>(value[0])) || (value[0] != 0 && value[1] == ':')) return -1;
  const char* name = nameOf(value);
  // Where each name of folder begins, so that ".." drops exactly the last
  // one (a byte equal to "\" may end a double-byte character).
  size_t starts[kPathSize / 2];
  int depth = 0;
  for (const char* p = value; p < name;) {
    const char* end = p;
    while (end < name && !isSeparator(static_cast<uint8_t>(*end))) end++;
    size_t length = static_cast<size_t>(end - p);
    bool dot = length == 1 && p[0] == '.';
    bool dotDot = length == 2 && p[0] == '.' && p[1] == '.';
    if (dotDot) {
      if (--depth < 0) return -1;
      folder[starts[depth]] = 0;
    } else if (length > 0 && !dot) {
      size_t at = textLength(folder);
      if (at + length + 1 >= kPathSize) return -1;
      copyBytes(folder + at, p, length);
      folder[at + length] = 0;
      if (!isRealFolderAttr(getAttributes(folder, nullptr))) return -1;
      folder[at + length] = '\\';
      folder[at + length + 1] = 0;
      starts[depth++] = at;
    }
    p = end < name ? end + 1 : end;
  }
  return depth;
}

}  // namespace

void deleteByMask(const char* value) {
  char folder[kPathSize];
  int depth = confinedDepth(value, folder);
  if (depth < 0) return;
  char directory[kPathSize];
  if (!getCurrentDirectory(directory, sizeof directory)) return;
  // A mask that does not fit is not cut: a shorter mask could match more.
  char mask[kPathSize];
  copyText(mask, directory, sizeof mask);
  if (!addSeparator(mask, sizeof mask) || !appendWhole(mask, folder, sizeof mask) ||
      !appendWhole(mask, nameOf(value), sizeof mask)) {
    return;
  }

  // The guard looks at the folder the mask searches: the destination itself
  // only when the value has no folder part below it.
  bool atRoot = depth == 0 && isDriveOrShareRoot(directory);
  bool wildcards = hasWildcards(value, nullptr);
  FileFinder finder;
  finder.setMask(mask);
  FoundFile found;
  while (finder.next(found)) {
    const wchar16* wide = found.fullNameWide[0] != 0 ? found.fullNameWide : nullptr;
    clearAttributes(found.fullName, wide);
    if (found.isDirectory && ntMajorVersion() != 4) {
      if (atRoot && wildcards) return;
      deleteTree(found.fullName);
    }
    if (!fileExists(found.fullName, wide) || deleteFile(found.fullName, wide)) continue;

    // In use: move it aside and let the next restart delete it.
    char aside[kPathSize];
    bool free = false;
    for (uint32_t number = 0; number < 100000; number++) {
      int length = formatText(aside, sizeof aside, "%s.%u.tmp", found.fullName, number);
      if (length >= kPathSize - 1) break;
      if (!fileExists(aside, nullptr)) {
        free = true;
        break;
      }
    }
    if (free && renameFile(found.fullName, nullptr, aside, nullptr) && ntMajorVersion() != 0) {
      deleteAtRestart(aside);
    }
  }
}

// ---- Shortcut ------------------------------------------------------------------------

namespace {

// Target and arguments of the shortcut's second part (kPathSize and
// kScriptValueSize bytes). False when the target does not fit.
bool splitShortcutTarget(const char* part, char* target, char* arguments) {
  arguments[0] = 0;
  if (part[0] == '"') {
    const char* close = findCharMb(part + 1, '"');
    if (close == nullptr) return copyPrefix(target, kPathSize, part + 1, textLength(part + 1));
    copyText(arguments, close + 1, kScriptValueSize);
    return copyPrefix(target, kPathSize, part + 1, static_cast<size_t>(close - (part + 1)));
  }
  size_t length = textLength(part);
  if (length >= static_cast<size_t>(kPathSize)) return false;
  if (fileExists(part, nullptr)) return copyPrefix(target, kPathSize, part, length);

  // The longest beginning that names a file, ended by a blank or (where it
  // is no path separator) a slash.
  size_t targetEnd = length;
  size_t argumentsStart = length;
  char candidate[kPathSize];
  for (const char* p = part; *p != 0; p = nextChar(p)) {
    bool blank = *p == ' ';
    if (!blank && !(*p == '/' && !kSlashIsNativeSeparator)) continue;
    size_t at = static_cast<size_t>(p - part);
    copyPrefix(candidate, sizeof candidate, part, at);
    if (!fileExists(candidate, nullptr)) continue;
    targetEnd = at;
    argumentsStart = at;
    if (blank) {
      while (part[argumentsStart] == ' ') argumentsStart++;
    }
  }
  copyText(arguments, part + argumentsStart, kScriptValueSize);
  return copyPrefix(target, kPathSize, part, targetEnd);
}

}  // namespace

bool isConfinedSubfolder(const char* subfolder) {
  // A separator first is an absolute path, a UNC name or a device path; a
  // colon anywhere is a drive letter (or, on NTFS, a stream of a folder).
  if (isSeparator(static_cast<uint8_t>(subfolder[0])) || findChar(subfolder, ':') != nullptr) return false;
  // Byte by byte: a double-byte character whose second byte is "\" only
  // splits the value into more parts, never hides a "..".
  for (const char* part = subfolder; *part != 0;) {
    const char* end = part;
    while (*end != 0 && !isSeparator(static_cast<uint8_t>(*end))) end++;
    // Windows drops the dots and blanks that end a name, so ". ." or "..."
    // may climb as ".." does; a name of only dots and blanks with two dots
    // or more climbs nowhere useful anyway.
    int dots = 0;
    bool onlyDots = true;
    for (const char* p = part; p < end; p++) {
      if (*p == '.') dots++;
      else if (*p != ' ') onlyDots = false;
    }
    if (onlyDots && dots >= 2) return false;
    part = *end != 0 ? end + 1 : end;
  }
  return true;
}

void createShortcutCommand(const char* const parts[kScriptParts]) {
  ShortcutPlace place = ShortcutPlace::Desktop;
  switch (upperOemChar(static_cast<uint8_t>(parts[0][0]))) {
    case 'P':
      place = ShortcutPlace::Programs;
      break;
    case 'S':
      place = ShortcutPlace::StartMenu;
      break;
    case 'T':
      place = ShortcutPlace::Startup;
      break;
    default:
      break;
  }

  char target[kPathSize];
  char arguments[kScriptValueSize];
  if (!splitShortcutTarget(parts[1], target, arguments)) return;
  fullPathOf(target, target);

  char folder[kPathSize];
  if (!shortcutFolder(place, folder, sizeof folder) || !addSeparator(folder, sizeof folder)) return;
  if (parts[2][0] != 0) {
    // The subfolder stays below the place's folder: a value that would leave
    // it creates nothing, and says so.
    if (!isConfinedSubfolder(parts[2])) {
      reportError(loadMessage(MsgCannotCreateFolder), parts[2]);
      errorState.recordCode(CreateError);
      return;
    }
    if (!appendWhole(folder, parts[2], sizeof folder) || !addSeparator(folder, sizeof folder)) return;
  }

  // Named after part 4, else after the target itself (not its arguments).
  char linkFile[kPathSize];
  copyText(linkFile, folder, sizeof linkFile);
  const char* name = parts[4][0] != 0 ? nameOf(parts[4]) : nameOf(target);
  if (!appendWhole(linkFile, name, sizeof linkFile)) return;
  if (!hasExtension(name, kShortcutExtension)) {
    if (!appendWhole(linkFile, ".", sizeof linkFile) ||
        !appendWhole(linkFile, kShortcutExtension, sizeof linkFile)) {
      return;
    }
  }
  makePath(linkFile, nullptr, true);
  createShortcut(target, linkFile, parts[3][0] != 0 ? parts[3] : nullptr,
                 arguments[0] != 0 ? arguments : nullptr, parts[5][0] != 0 ? parts[5] : nullptr);
  if (folder[0] != 0) notifyFolderChanged(folder);
}

}  // namespace qbx
