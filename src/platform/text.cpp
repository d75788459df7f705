/*
 * Provides byte-range and string helpers written as plain loops. Narrow and UTF-16 text share the
 * string routines through templates in the anonymous namespace, and the public functions for each
 * width are one-line wrappers that fix the character type. Bounded copies and appends all go
 * through copyCut, which keeps one unit for the terminator. sameText passes SIZE_MAX as its limit,
 * so its comparison ends only at a difference or at a shared terminator.
 */
#include "platform/text.h"

#include <cstdarg>

namespace qbx {

// ---- memory ranges -------------------------------------------------------

void fillBytes(void* destination, int value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; i++) d[i] = static_cast<uint8_t>(value);
}

void copyBytes(void* destination, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; i++) d[i] = s[i];
}

void moveBytes(void* destination, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  // Copying forward when the destination lies below the source, and backward otherwise, reads each
  // source byte before an overlapping store can overwrite it; moving 4 bytes from offset 0 to
  // offset 2 copies byte 3 before byte 2, and both before they are overwritten.
  if (d < s) {
    for (size_t i = 0; i < count; i++) d[i] = s[i];
  } else {
    for (size_t i = count; i > 0; i--) d[i - 1] = s[i - 1];
  }
}

int bytesEqual(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; i++)
    if (x[i] != y[i]) return -1;
  return 0;
}

// ---- shared templates for both character widths ---------------------------
namespace {

template <typename C>
size_t lengthOf(const C* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

template <typename C>
const C* firstOf(const C* text, C c) {
  // A search for the zero unit is refused, so the terminator is never returned as a match.
  if (c == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == c) return text;
  return nullptr;
}

template <typename C>
const C* lastOf(const C* text, C c) {
  // The whole text is scanned and each match replaces the previous one, so the last match is what
  // remains.
  const C* found = nullptr;
  if (c == 0) return nullptr;
  for (; *text != 0; text++)
    if (*text == c) found = text;
  return found;
}

template <typename C>
const C* anyOf(const C* text, const C* set) {
  for (; *text != 0; text++)
    if (firstOf(set, *text) != nullptr) return text;
  return nullptr;
}

template <typename C>
C* copyCut(C* destination, const C* source, size_t size) {
  if (size == 0) return destination;
  size_t i = 0;
  // The test i + 1 < size keeps the last unit for the terminator: with size 4 and source "hello",
  // "hel" is copied and destination + 3 is returned.
  for (; i + 1 < size && source[i] != 0; i++) destination[i] = source[i];
  destination[i] = 0;
  return destination + i;
}

template <typename C>
void copyMax(C* destination, const C* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    // The terminator is copied before the loop stops, so a source shorter than n leaves a
    // terminated copy and the rest of the destination untouched.
    if (source[i] == 0) break;
  }
}

template <typename C>
void appendCut(C* destination, const C* source, size_t size) {
  // Counting stops at size, so an unterminated buffer is never read past its end.
  size_t used = 0;
  while (used < size && destination[used] != 0) used++;
  if (used >= size) return;  // not terminated inside its buffer: leave it
  // Only size - used units remain, so copyCut cuts the appended text to what is left and still
  // terminates it.
  copyCut(destination + used, source, size - used);
}

template <typename C>
bool sameUpTo(const C* a, const C* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return false;
    // The units are equal at this point, so a zero means both texts ended together.
    if (a[i] == 0) return true;
  }
  return true;
}

template <typename C>
uint32_t decimalOf(const C* text) {
  uint32_t value = 0;
  // Overflow wraps modulo 2^32, so "4294967296" yields 0.
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

}  // namespace

// ---- narrow strings ------------------------------------------------------

size_t textLength(const char* text) { return lengthOf(text); }
const char* findChar(const char* text, int c) { return firstOf(text, static_cast<char>(c)); }
char* findChar(char* text, int c) { return const_cast<char*>(firstOf<char>(text, static_cast<char>(c))); }
const char* findLastChar(const char* text, int c) { return lastOf(text, static_cast<char>(c)); }
char* findLastChar(char* text, int c) { return const_cast<char*>(lastOf<char>(text, static_cast<char>(c))); }
const char* findAnyOf(const char* text, const char* set) { return anyOf(text, set); }
char* findAnyOf(char* text, const char* set) { return const_cast<char*>(anyOf<char>(text, set)); }
char* copyText(char* destination, const char* source, size_t size) { return copyCut(destination, source, size); }
void copyTextMax(char* destination, const char* source, size_t n) { copyMax(destination, source, n); }
void appendText(char* destination, const char* source, size_t size) { appendCut(destination, source, size); }
bool sameText(const char* a, const char* b) { return sameUpTo(a, b, SIZE_MAX); }
bool sameTextMax(const char* a, const char* b, size_t n) { return sameUpTo(a, b, n); }
uint32_t parseDecimal(const char* text) { return decimalOf(text); }

int formatText(char* destination, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatTextV(destination, size, format, args);
  va_end(args);
  return n;
}

void addTrailingBackslash(char* path, size_t size) {
  size_t n = 0;
  while (n < size && path[n] != 0) n++;
  if (n > 0 && path[n - 1] == '\\') return;
  // There must be room for the backslash and a new terminator: with size 4, "ab" becomes "ab\"
  // while "abc" stays as it is.
  if (n + 2 > size) return;
  path[n] = '\\';
  path[n + 1] = 0;
}

// ---- UTF-16 strings ------------------------------------------------------

size_t textLength(const wchar16* text) { return lengthOf(text); }
const wchar16* findChar(const wchar16* text, wchar16 c) { return firstOf(text, c); }
wchar16* findChar(wchar16* text, wchar16 c) { return const_cast<wchar16*>(firstOf<wchar16>(text, c)); }
const wchar16* findLastChar(const wchar16* text, wchar16 c) { return lastOf(text, c); }
wchar16* findLastChar(wchar16* text, wchar16 c) { return const_cast<wchar16*>(lastOf<wchar16>(text, c)); }
const wchar16* findAnyOf(const wchar16* text, const wchar16* set) { return anyOf(text, set); }
wchar16* copyText(wchar16* destination, const wchar16* source, size_t units) {
  return copyCut(destination, source, units);
}
void copyTextMax(wchar16* destination, const wchar16* source, size_t n) { copyMax(destination, source, n); }
void appendText(wchar16* destination, const wchar16* source, size_t units) {
  appendCut(destination, source, units);
}
bool sameText(const wchar16* a, const wchar16* b) { return sameUpTo(a, b, SIZE_MAX); }
uint32_t parseDecimal(const wchar16* text) { return decimalOf(text); }

void wideToBytes(const wchar16* text, uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // The low byte comes first whatever the host order, so unit 0x1234 becomes bytes 0x34 then
    // 0x12.
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    // The zero unit is stored before stopping, so the bytes stay terminated whenever n reaches it.
    if (text[i] == 0) break;
  }
}

void bytesToWide(const uint8_t* bytes, wchar16* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // Two bytes form one unit, low byte first, so bytes 0x34 and 0x12 give unit 0x1234.
    text[i] = static_cast<wchar16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (text[i] == 0) break;
  }
}

}  // namespace qbx
