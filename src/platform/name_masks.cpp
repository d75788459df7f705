#include "platform/name_masks.h"

#include "platform/code_pages.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qbx {

namespace {

inline uint8_t upperAt(const char* p) { return upperAnsiChar(static_cast<uint8_t>(*p)); }

bool matchAfterStar(const char* rest, const char* name) {
  if (*rest == 0) return true;
  const char* start = name;
  if (*rest == '.') {
    if (rest[1] == '*' && rest[2] == 0) return true;  // "*.*" matches every name
    const char* dot = findCharMb(name, '.');
    if (rest[1] == 0) return dot == nullptr || dot[1] == 0;  // "*." : no extension
    if (dot != nullptr) {
      // "*.txt" against a name with a single dot: compare the extensions.
      if (findAnyOf(rest, "*?") == nullptr && findCharMb(dot + 1, '.') == nullptr)
        return compareNoCase(rest + 1, dot + 1) == 0;
      start = dot;
    }
  }
  for (const char* p = start; *p != 0; p++)
    if (matchWildcard(rest, p)) return true;
  return false;
}

// text holds at least n bytes and they equal the first n of prefix,
// ignoring case.
bool beginsWith(const char* text, const char* prefix, size_t n) {
  size_t have = 0;
  while (have < n && text[have] != 0) have++;
  return have == n && compareNoCaseN(text, prefix, n) == 0;
}

}  // namespace

bool matchWildcard(const char* mask, const char* name) {
  for (;;) {
    uint8_t m = upperAt(mask++);
    uint8_t n = upperAt(name);
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      name++;
      continue;
    }
    if (m == '*') return matchAfterStar(mask, name);
    if (m == n) {
      name++;
      continue;
    }
    // A trailing "." in the mask matches a name without one ("abc." and abc).
    if (m == '.' && n == 0) return matchWildcard(mask, name);
    return false;
  }
}

bool matchName(const char* mask, const char* name) {
  size_t maskLength = textLength(mask);
  if (beginsWith(name, mask, maskLength)) {
    uint8_t after = static_cast<uint8_t>(name[maskLength]);
    if (after == 0 || isSeparator(after)) return true;  // the entry itself or a folder it is in
  }
  char maskDir[kPathSize];
  char nameDir[kPathSize];
  directoryPartOf(mask, maskDir, sizeof maskDir);
  directoryPartOf(name, nameDir, sizeof nameDir);
  if (compareNoCase(mask, nameDir) == 0) return true;
  if (hasWildcards(maskDir, nullptr)) return matchWildcard(mask, name);
  if (hasWildcards(mask, nullptr)) {
    size_t dirLength = textLength(maskDir);
    if (dirLength != 0 && !beginsWith(nameDir, maskDir, dirLength)) return false;
  } else if (compareNoCase(maskDir, nameDir) != 0) {
    return false;
  }
  const char* entryName = nameOf(name);
  if (beginsWith(entryName, "__qbx_", 6)) return false;
  return matchWildcard(nameOf(mask), entryName);
}

}  // namespace qbx
