/*
 * Implements the path string routines, most of them built on nameOf, which finds where the last
 * component starts; directory parts, extensions and cutName derive from that offset. Narrow
 * routines step by nextChar so that trail bytes of double-byte characters are not taken for
 * separators. safeRelativePath instead scans unit by unit and copies through a scratch buffer of
 * kPathSize.
 */
#include "platform/paths.h"

#include "platform/code_pages.h"
#include "platform/text.h"

namespace qbx {

namespace {
// Only under a multi-byte code page can a byte be a lead byte; otherwise the table is not
// consulted.
inline bool isLeadByte(const char* p) {
  return leadByteTable.multiByte && leadByteTable.isLead[static_cast<uint8_t>(*p)];
}
}  // namespace

const char* nameOf(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = nextChar(p))
    if (isSeparator(static_cast<uint8_t>(*p))) name = p + 1;
  if (name != nullptr) return name;
  // With no separator, a ":" as second byte marks a drive prefix, unless the first byte leads a
  // double-byte character whose trail byte happens to be ":".
  if (path[0] != 0 && path[1] == ':' && !isLeadByte(path)) return path + 2;
  return path;
}

char* nameOf(char* path) { return const_cast<char*>(nameOf(static_cast<const char*>(path))); }

const wchar16* nameOf(const wchar16* path) {
  size_t n = textLength(path);
  for (size_t i = n; i > 0; i--)
    if (isSeparator(path[i - 1])) return path + i;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}

wchar16* nameOf(wchar16* path) { return const_cast<wchar16*>(nameOf(static_cast<const wchar16*>(path))); }

const char* lastCharOf(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != 0; p = nextChar(p)) last = p;
  return last;
}

// Searching only the name part keeps a dot in a folder name, as in dir.v2\readme, from counting as
// an extension.
const char* extensionOf(const char* path) { return findLastCharMb(nameOf(path), '.'); }

char* extensionOf(char* path) { return const_cast<char*>(extensionOf(static_cast<const char*>(path))); }

bool hasExtension(const char* path, const char* extension) {
  const char* dot = extensionOf(path);
  return dot != nullptr && compareNoCase(dot + 1, extension) == 0;
}

bool hasWildcards(const char* path, const wchar16* widePath) {
  if (widePath != nullptr && widePath[0] != 0) {
    static const wchar16 kWild[] = {'*', '?', 0};
    return findAnyOf(widePath, kWild) != nullptr;
  }
  return path != nullptr && findAnyOf(path, "*?") != nullptr;
}

void directoryPartOf(const char* path, char* output, size_t size) {
  if (size == 0) return;
  size_t n = static_cast<size_t>(nameOf(path) - path);
  // Longer directory parts are cut to size - 1 units so that the terminator always fits; a size of
  // 0 writes nothing.
  if (n > size - 1) n = size - 1;
  moveBytes(output, path, n);
  output[n] = 0;
}

void directoryPartOf(const wchar16* path, wchar16* output, size_t units) {
  if (units == 0) return;
  size_t n = static_cast<size_t>(nameOf(path) - path);
  if (n > units - 1) n = units - 1;
  moveBytes(output, path, n * sizeof(wchar16));
  output[n] = 0;
}

namespace {
template <typename C>
void cutAt(C* path, size_t nameOffset) {
  // A bare name (offset 0) leaves an empty path and \file (offset 1) keeps "\"; without a drive,
  // dir\file (offset 4) ends at 3; with a drive, C:\dir\file cuts the separator, while C:\file (3)
  // and C:file (2) end right after the root.
  if (nameOffset < 2)
    path[nameOffset] = 0;
  else if (path[1] != ':')
    path[nameOffset - 1] = 0;
  else if (nameOffset >= 4)
    path[nameOffset - 1] = 0;
  else
    path[nameOffset] = 0;
}
}  // namespace

void cutName(char* path) { cutAt(path, static_cast<size_t>(nameOf(path) - path)); }
void cutName(wchar16* path) { cutAt(path, static_cast<size_t>(nameOf(path) - path)); }

namespace {

template <typename C>
const C* findUnit(const C* text, C c) {
  for (; *text != 0; text++)
    if (*text == c) return text;
  return nullptr;
}

// Byte-wise (unit-wise) on purpose: a trail byte that looks like a separator
// or a dot only makes the result shorter, never lets it climb out.
template <typename C>
const C* safeTail(const C* path) {
  const C* d = path;
  for (const C* p = path; *p != 0; p++) {
    if (isSeparator(p[0]) && p[1] == '.' && p[2] == '.' && isSeparator(p[3])) d = p + 4;
  }
  while (*d != 0) {
    const C* e = d;
    if (e[0] != 0 && e[1] == ':') e += 2;
    if (e[0] == '\\' && e[1] == '\\') {
      const C* server = findUnit(e + 2, C('\\'));
      const C* share = server != nullptr ? findUnit(server + 1, C('\\')) : nullptr;
      if (share != nullptr) e = share + 1;
    }
    const C* f = e;
    for (const C* p = e; *p != 0 && (isSeparator(*p) || *p == '.'); p++)
      if (isSeparator(*p)) f = p + 1;
    if (f == d) break;
    d = f;
  }
  // A lone ".." left over, as from x\..\.. (the first loop leaves ".."), becomes empty.
  if (d[0] == '.' && d[1] == '.' && d[2] == 0) d += 2;
  return d;
}

template <typename C>
void copyThroughScratch(const C* source, C* output) {
  // The copy goes through scratch because output may be path itself, into which the result points;
  // at most kPathSize - 1 units are kept.
  C scratch[kPathSize];
  size_t i = 0;
  for (; i < kPathSize - 1 && source[i] != 0; i++) scratch[i] = source[i];
  scratch[i] = 0;
  for (size_t j = 0; j <= i; j++) output[j] = scratch[j];
}

}  // namespace

const char* safeRelativePath(const char* path, char* output) {
  const char* d = safeTail(path);
  if (output != nullptr) copyThroughScratch(d, output);
  return d;
}

const wchar16* safeRelativePath(const wchar16* path, wchar16* output) {
  const wchar16* d = safeTail(path);
  if (output != nullptr) copyThroughScratch(d, output);
  return d;
}

namespace {
inline bool isInSet6(uint8_t c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}
}  // namespace

bool isValidName(const char* name) {
  if (name[0] == 0) return false;
  for (const char* p = name; *p != 0; p = nextChar(p)) {
    uint8_t c = static_cast<uint8_t>(*p);
    // A lead byte followed by a trail byte is not itself tested; only single-byte characters face
    // the rules below.
    if (isLeadByte(p) && p[1] != 0) continue;
    // A ":" at offset 0 or 1 passes as a drive prefix: C:name is valid, a:b:c fails at the second
    // colon.
    if (c == ':' && p - name >= 2) return false;
    if (c < 32 || isInSet6(c)) return false;
  }
  return true;
}

bool isValidName(const wchar16* name) {
  if (name[0] == 0) return false;
  for (size_t i = 0; name[i] != 0; i++) {
    wchar16 c = name[i];
    if (c == ':' && i >= 2) return false;
    if (c < 32 || (c < 128 && isInSet6(static_cast<uint8_t>(c)))) return false;
  }
  return true;
}

namespace {

inline unsigned upperAscii(unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The device names, upper case; "#" stands for the digit of COM and LPT.
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "COM#", "LPT#", "CONIN$", "CONOUT$"};

// Windows finds the device before any extension or stream name and ignores
// blanks before them, so only the part of the component up to its first "."
// or ":", without trailing blanks, is compared. Superscript digits (Latin-1
// units) count only in UTF-16, where they are what they look like.
template <typename C>
bool isDeviceComponent(const C* begin, const C* end, bool superscripts) {
  // Example: "com1 .txt" stops at the dot with n = 5, the trailing blank brings it to 4, and COM#
  // then matches all four characters.
  size_t n = 0;
  while (begin + n < end && begin[n] != '.' && begin[n] != ':') n++;
  while (n > 0 && begin[n - 1] == ' ') n--;
  for (const char* device : kDeviceNames) {
    size_t k = 0;
    for (; device[k] != 0 && k < n; k++) {
      unsigned c = static_cast<unsigned>(begin[k]);
      if (sizeof(C) == 1) c &= 0xFF;
      if (device[k] == '#') {
        bool digit = c >= '0' && c <= '9';
        bool superscript = superscripts && (c == 0xB9 || c == 0xB2 || c == 0xB3);
        if (!digit && !superscript) break;
      } else if (upperAscii(c) != static_cast<unsigned>(device[k])) {
        break;
      }
    }
    // Both must end together: CONSOLE leaves k = 3 with n = 7, and COM leaves k = n = 3 with
    // device[3] still "#", so neither matches.
    if (device[k] == 0 && k == n) return true;
  }
  return false;
}

}  // namespace

bool hasDeviceName(const char* path) {
  const char* start = path;
  // The terminator also closes a component, so the last one is checked; an empty component
  // (leading or doubled separator) has n = 0 and matches no device.
  for (const char* p = path;; p = nextChar(p)) {
    if (*p == 0 || isSeparator(static_cast<uint8_t>(*p))) {
      if (isDeviceComponent(start, p, false)) return true;
      if (*p == 0) return false;
      start = p + 1;
    }
  }
}

bool hasDeviceName(const wchar16* path) {
  const wchar16* start = path;
  for (const wchar16* p = path;; p++) {
    if (*p == 0 || isSeparator(*p)) {
      if (isDeviceComponent(start, p, true)) return true;
      if (*p == 0) return false;
      start = p + 1;
    }
  }
}

void replaceInvalidChars(char* name, bool strict) {
  for (char* p = name; *p != 0; p = nextChar(p)) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (isLeadByte(p) && p[1] != 0) continue;
    bool bad = strict ? (isInSet6(c) || c < 32) : (c == '?' || c == '*');
    if (c == ':' && p - name >= 2) bad = true;
    if (bad) *p = '_';
  }
}

void slashesToBackslashes(char* source, char* output, size_t size) {
  char* target = source;
  // The source is measured only up to size bytes; one with no terminator within them gives an
  // empty output rather than a cut path.
  if (output != nullptr && output != source) {
    if (size == 0) return;
    size_t n = 0;
    while (n < size && source[n] != 0) n++;
    if (n >= size) {
      output[0] = 0;
      return;
    }
    copyBytes(output, source, n + 1);
    target = output;
  }
  for (char* p = target; *p != 0; p = nextChar(p))
    if (*p == '/') *p = '\\';
}

bool isDriveLetterPath(const char* path) {
  if (path[0] == 0) return false;
  uint8_t c = upperAnsiChar(static_cast<uint8_t>(path[0]));
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void pathRoot(const char* path, char* output, size_t size) {
  if (size == 0) return;
  output[0] = 0;
  if (isDriveLetterPath(path)) {
    if (size >= 4) {
      output[0] = path[0];
      output[1] = ':';
      output[2] = '\\';
      output[3] = 0;
    }
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = findChar(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = findChar(server + 1, '\\');
    // Without a separator after the share the whole path is the root, so \\srv\data gives itself;
    // a bare \\srv gives an empty root.
    size_t n = share != nullptr ? static_cast<size_t>(share - path) + 1 : textLength(path);
    if (n > size - 1) n = size - 1;
    moveBytes(output, path, n);
    output[n] = 0;
  }
}

uint32_t takeVersionSuffix(char* name, wchar16* wideName, bool cut) {
  uint32_t version = 0;
  char* semicolon = findLastCharMb(name, ';');
  if (semicolon != nullptr) {
    version = parseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  if (wideName != nullptr) {
    wchar16* wideSemicolon = findLastChar(wideName, wchar16(';'));
    if (wideSemicolon != nullptr) {
      // The wide suffix counts only when the narrow one gave 0, but with cut both names are cut
      // regardless.
      if (version == 0) version = parseDecimal(wideSemicolon + 1);
      if (cut) *wideSemicolon = 0;
    }
  }
  return version;
}

}  // namespace qbx
