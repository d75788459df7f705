// The remembered destination on POSIX systems: one small file,
// $XDG_CONFIG_HOME/qbxpack-sfx/destinations (default ~/.config).
//
// One line per destination: name "=" value, where "\" "=" and line ends of
// both are escaped with a backslash ("\\", "\=", "\n", "\r"); a line
// without an unescaped "=" is not an entry and is dropped when the file is
// rewritten. The file is written beside itself and renamed over the old
// one, so a reader never sees half of it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/grow_array.h"
#include "platform/posix/os_path.h"
#include "platform/posix/small_files.h"
#include "platform/posix/text_builder.h"
#include "platform/posix/user_folders.h"
#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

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
    if (!found && sameText(name, valueName)) {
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
    if (sameText(name, valueName)) return;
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

}  // namespace qbx
