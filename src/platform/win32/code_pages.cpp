// Code pages on Win32: the system's ANSI and OEM code pages and its locale
// comparison.
#include "platform/code_pages.h"

#include <windows.h>

#include <climits>

#include "platform/memory.h"

namespace qbx {

void buildLeadByteTable() {
  CPINFO info;
  // multiByte is true only when GetCPInfo succeeds and the ANSI code page has characters longer
  // than one byte; isLead records, for each of the 256 byte values, what IsDBCSLeadByte reports.
  leadByteTable.multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int b = 0; b < 256; b++) leadByteTable.isLead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
}

bool wideToAnsi(const wchar16* source, char* destination, size_t size) {
  if (size == 0) return false;
  const wchar_t* s = reinterpret_cast<const wchar_t*>(source);
  // Sizes above INT_MAX are clamped because the conversion API takes an int count.
  int room = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  if (WideCharToMultiByte(CP_ACP, 0, s, -1, destination, room, nullptr, nullptr) > 0) return true;
  destination[0] = 0;
  // Any error other than a short buffer leaves destination empty and fails.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  // Too small: keep the whole characters of the beginning that fit.
  int need = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return false;
  // The whole text is converted into a buffer of its own, so the cut below can follow the
  // character boundaries nextChar finds instead of splitting a double-byte character.
  char* all = static_cast<char*>(allocate(static_cast<size_t>(need)));
  if (all == nullptr) return false;
  if (WideCharToMultiByte(CP_ACP, 0, s, -1, all, need, nullptr, nullptr) > 0) {
    size_t used = 0;
    for (const char* p = all; *p != 0;) {
      const char* after = nextChar(p);
      size_t n = static_cast<size_t>(after - p);
      // size - 1 keeps a byte for the terminator: with size 4 and characters of 1, 2 and 2 bytes,
      // only the first two characters (3 bytes) are kept.
      if (used + n > size - 1) break;
      for (size_t k = 0; k < n; k++) destination[used++] = p[k];
      p = after;
    }
    destination[used] = 0;
  }
  release(all);
  // A shortened result still returns false, so the caller can tell that destination holds only the
  // beginning of the text.
  return false;
}

bool ansiToWide(const char* source, wchar16* destination, size_t units) {
  if (units == 0) return false;
  wchar_t* d = reinterpret_cast<wchar_t*>(destination);
  int room = units > INT_MAX ? INT_MAX : static_cast<int>(units);
  if (MultiByteToWideChar(CP_ACP, 0, source, -1, d, room) > 0) return true;
  destination[0] = 0;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  int need = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
  if (need <= 0) return false;
  wchar_t* all = static_cast<wchar_t*>(allocate(static_cast<size_t>(need) * sizeof(wchar_t)));
  if (all == nullptr) return false;
  if (MultiByteToWideChar(CP_ACP, 0, source, -1, all, need) > 0) {
    // units - 1 leaves one unit for the terminator.
    size_t n = units - 1;
    // Never end on the first half of a surrogate pair.
    if (n > 0 && all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) n--;
    for (size_t k = 0; k < n; k++) d[k] = all[k];
    d[n] = 0;
  }
  release(all);
  return false;
}

namespace {
// The limit keeps the scan inside the caller's bound when no terminator comes first.
size_t boundedLength(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) n++;
  return n;
}
}  // namespace

void oemToAnsi(const char* source, char* destination, size_t size) {
  if (size == 0) return;
  // At most size - 1 bytes are converted, so the terminator always fits and a longer source is
  // cut.
  size_t n = boundedLength(source, size - 1);
  OemToCharBuffA(source, destination, static_cast<DWORD>(n));
  destination[n] = 0;
}

void ansiToOem(const char* source, char* destination, size_t size) {
  if (size == 0) return;
  size_t n = boundedLength(source, size - 1);
  CharToOemBuffA(source, destination, static_cast<DWORD>(n));
  destination[n] = 0;
}

uint8_t upperOemChar(uint8_t c) {
  char oem = static_cast<char>(c);
  char ansi = 0;
  // The byte is converted to ANSI, uppercased there and converted back to OEM, because the
  // uppercasing call works on ANSI text.
  OemToCharBuffA(&oem, &ansi, 1);
  CharUpperBuffA(&ansi, 1);
  CharToOemBuffA(&ansi, &oem, 1);
  return static_cast<uint8_t>(oem);
}

uint8_t upperAnsiChar(uint8_t c) {
  char ch = static_cast<char>(c);
  CharUpperBuffA(&ch, 1);
  return static_cast<uint8_t>(ch);
}

namespace {
int compareLocale(const char* a, int aLength, const char* b, int bLength) {
  int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength, b, bLength);
  if (result == 0) return -1;  // the comparison itself failed: not equal
  // CompareStringA answers 1, 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or
  // 1.
  return result - 2;
}
}  // namespace

int compareNoCase(const char* a, const char* b) { return compareLocale(a, -1, b, -1); }

int compareNoCaseN(const char* a, const char* b, size_t n) {
  // Each side stops at its terminator: never read past a shorter string.
  return compareLocale(a, static_cast<int>(boundedLength(a, n)), b, static_cast<int>(boundedLength(b, n)));
}

}  // namespace qbx
