// The user's own folders (see user_folders.h).
#include "platform/posix/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text.h"

namespace qbx {

bool homeFolder(char* output, size_t outputSize) {
  const char* home = getenv("HOME");
  // An unset or relative HOME falls back to the folder in the account entry, and that folder must
  // also be absolute.
  if (home == nullptr || home[0] != '/') {
    passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  // The + 1 counts the terminator, so a 10-character home needs outputSize of at least 11; on
  // false, output is left untouched.
  if (home == nullptr || home[0] != '/' || textLength(home) + 1 > outputSize) return false;
  copyText(output, home, outputSize);
  return true;
}

bool xdgFolder(const char* variable, const char* fallback, char* output, size_t outputSize) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') {
    if (textLength(value) + 1 > outputSize) return false;
    copyText(output, value, outputSize);
    return true;
  }
  if (!homeFolder(output, outputSize)) return false;
  // When the fallback does not fit, output still holds the home folder even though the result is
  // false.
  if (textLength(output) + textLength(fallback) + 1 > outputSize) return false;
  appendText(output, fallback, outputSize);
  return true;
}

bool appendPath(char* path, const char* name, size_t pathSize) {
  if (textLength(path) + textLength(name) + 1 > pathSize) return false;
  appendText(path, name, pathSize);
  return true;
}

}  // namespace qbx
