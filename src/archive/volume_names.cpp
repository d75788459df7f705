#include "archive/volume_names.h"

#include "platform/code_pages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qbx {

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Inserts c at position p, moving the rest one place right (within size).
void insertChar(char* name, size_t size, size_t p, char c) {
  size_t length = textLength(name);
  if (length + 2 > size) return;
  moveBytes(name + p + 1, name + p, length - p + 1);
  name[p] = c;
}

void countOldStyle(char* extension, size_t room) {
  char* x = extension + 1;  // the characters after the dot
  size_t n = textLength(x);
  if (n < 3 || !isDigitChar(x[1]) || !isDigitChar(x[2])) {
    // name.qbx becomes name.q00; a short extension is completed when the
    // buffer has room for it.
    if (n >= 1 && room >= 5) {
      x[1] = '0';
      x[2] = '0';
      x[3] = 0;
    }
    return;
  }
  for (int i = 2; i >= 0; i--) {
    if (x[i] != '9') {
      x[i]++;
      return;
    }
    x[i] = i == 0 ? 'A' : '0';
    if (i == 0) return;
  }
}

bool hasDigit(const char* text) {
  for (; *text != 0; text++)
    if (isDigitChar(*text)) return true;
  return false;
}

// Step 1 of both rules: no extension gets ".qbx", and an empty one, "exe" or
// "sfx" becomes "qbx" (a module setup.exe looks for setup.qbx and on).
// Returns the extension's dot, null when even ".qbx" did not fit.
char* volumeExtension(char* name, size_t nameSize) {
  char* extension = extensionOf(name);
  if (extension == nullptr) {
    appendText(name, ".qbx", nameSize);
    return extensionOf(name);
  }
  if (extension[1] == 0 || compareNoCase(extension + 1, "exe") == 0 ||
      compareNoCase(extension + 1, "sfx") == 0) {
    size_t at = static_cast<size_t>(extension + 1 - name);
    if (at + 4 <= nameSize) copyText(extension + 1, "qbx", nameSize - at);
  }
  return extension;
}

// Only the file-name part is counted: a folder name with digits
// ("C:\d1\setup.exe") is never changed.
void countNewStyle(char* name, size_t size) {
  char* namePart = nameOf(name);
  const long start = static_cast<long>(namePart - name);
  const long length = static_cast<long>(textLength(name));
  if (length == start) return;
  // P: the last digit of the file name; its first character without any.
  long p = length - 1;
  while (p >= start && !isDigitChar(name[p])) p--;
  if (p < start) p = start;
  if (isDigitChar(name[p])) {
    // Further left, before the next "." and after the name's first ".", a
    // digit that is counted instead (name.part01of05: the 01).
    const char* firstDot = findCharMb(namePart, '.');
    long q = p;
    while (q >= start && isDigitChar(name[q])) q--;
    while (q >= start && name[q] != '.') {
      if (isDigitChar(name[q]) && firstDot && name + q > firstDot) {
        p = q;
        break;
      }
      q--;
    }
  }
  for (;;) {
    name[p]++;
    if (name[p] <= '9' || !isDigitChar(static_cast<char>(name[p] - 1))) return;
    name[p] = '0';
    p--;
    if (p < start || !isDigitChar(name[p])) {
      insertChar(name, size, static_cast<size_t>(p + 1), '1');
      return;
    }
  }
}

}  // namespace

void advanceVolumeName(char* name, size_t nameSize, bool oldStyle) {
  char* extension = volumeExtension(name, nameSize);
  if (extension == nullptr) return;
  if (oldStyle) {
    countOldStyle(extension, nameSize - static_cast<size_t>(extension - name));
    return;
  }
  // A first volume whose name has no digit was renamed by hand (the packer
  // numbers every new-style volume, setup.part1.exe, setup.part2.qbx ...):
  // its set goes on as the packer named the second part.
  static const char kSecondPart[] = ".part2";
  const size_t insert = sizeof kSecondPart - 1;
  if (!hasDigit(nameOf(name)) && textLength(name) + insert < nameSize) {
    moveBytes(extension + insert, extension, textLength(extension) + 1);
    copyBytes(extension, kSecondPart, insert);
    return;
  }
  countNewStyle(name, nameSize);
}

bool advanceVolumeNameFirstChar(char* name, size_t nameSize) {
  if (hasDigit(nameOf(name))) return false;
  if (volumeExtension(name, nameSize) == nullptr) return false;
  countNewStyle(name, nameSize);
  return true;
}

}  // namespace qbx
