// Shortcuts on POSIX desktops: freedesktop launchers (".desktop" files) in
// the folders the XDG rules name.
//
// The menus read $XDG_DATA_HOME/applications, sessions start what lies in
// $XDG_CONFIG_HOME/autostart, and the desktop folder is the one named in
// the user's user-dirs.dirs (else ~/Desktop). A launcher's Exec line is
// built from the same launch plan startProgram uses, each argument quoted
// and escaped by the entry rules, so a value from a script cannot add words
// or field codes to it. Desktops start only launchers marked executable.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/grow_array.h"
#include "platform/posix/os_path.h"
#include "platform/posix/program_launch.h"
#include "platform/posix/small_files.h"
#include "platform/posix/text_builder.h"
#include "platform/posix/user_folders.h"
#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

const char kShortcutExtension[] = "desktop";

namespace {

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
    if (sameTextMax(line, key, keyLength) && line[keyLength] == '"') {
      TextBuilder value;
      for (const char* p = line + keyLength + 1; p < next && *p != '"' && *p != '\n'; p++) {
        if (*p == '\\' && p + 1 < next) p++;
        value.add(*p);
      }
      const char* text = value.text();
      output[0] = 0;
      if (sameTextMax(text, "$HOME", 5) && (text[5] == '/' || text[5] == 0)) {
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
  return copyAsCorePath(folder, output, outputSize);
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon) {
  char link[kOsPathSize];
  char targetPath[kOsPathSize];
  if (!toOsPath(linkFile, nullptr, link) || !toOsPath(target, nullptr, targetPath)) return false;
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
  size_t nameLength = textLength(name);
  if (nameLength >= 8 && sameText(name + nameLength - 8, ".desktop")) nameLength -= 8;
  TextBuilder title;
  title.add(name, nameLength);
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
    if (toOsPath(icon, nullptr, iconPath)) {
      entry.add("\nIcon=");
      addEntryValue(entry, iconPath);
    }
  }
  entry.add("\nTerminal=false\n");

  makeParentFolders(link);
  // Written beside the link under a hidden name, then renamed over it: an
  // existing launcher that is a symbolic link (or a hard link) is replaced
  // itself, never written through.
  char temporary[kOsPathSize];
  size_t folderLength = static_cast<size_t>(name - link);
  if (folderLength + 1 + textLength(name) + 7 + 1 > sizeof temporary) return false;
  copyBytes(temporary, link, folderLength);
  temporary[folderLength] = 0;
  appendText(temporary, ".", sizeof temporary);
  appendText(temporary, name, sizeof temporary);
  appendText(temporary, ".XXXXXX", sizeof temporary);
  int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeWholeFile(fd, entry.text(), entry.length());
  // Desktops start only launchers marked executable.
  if (fchmod(fd, 0755) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary, link) != 0) ok = false;
  if (!ok) unlink(temporary);
  return ok;
}

void notifyFolderChanged(const char*) {}

}  // namespace qbx
