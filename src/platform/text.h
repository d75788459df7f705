// Zero-terminated narrow strings (bytes of the ANSI or OEM code page), UTF-16
// strings and memory ranges. Every copy into a buffer takes the buffer's size
// and cuts to fit, always terminated, unless a routine says otherwise.
// Equality tests answer 0 for equal and -1 otherwise (never an order).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/format_text.h"
#include "platform/file_handle.h"

namespace qbx {

// ---- memory ranges -------------------------------------------------------
void fillBytes(void* destination, int value, size_t count);
void copyBytes(void* destination, const void* source, size_t count);
// Correct for overlapping ranges.
void moveBytes(void* destination, const void* source, size_t count);
// 0 when the count bytes are equal, else -1.
int bytesEqual(const void* a, const void* b, size_t count);

// ---- narrow strings ------------------------------------------------------
size_t textLength(const char* text);
// First / last position of c; null when absent (the terminator is never found).
const char* findChar(const char* text, int c);
char* findChar(char* text, int c);
const char* findLastChar(const char* text, int c);
char* findLastChar(char* text, int c);
// First position of any byte of set; null when absent.
const char* findAnyOf(const char* text, const char* set);
char* findAnyOf(char* text, const char* set);
// Copies source into a buffer of destinationSize bytes, cut to fit and
// terminated (nothing happens when destinationSize is 0). Returns the
// position of the written terminator.
char* copyText(char* destination, const char* source, size_t destinationSize);
// Copies at most n bytes, stopping after a copied terminator; the rest of the
// destination is not filled, and no terminator is added when n bytes were
// copied without one.
void copyTextMax(char* destination, const char* source, size_t n);
// Appends source to the text in a buffer of destinationSize bytes, cut to fit.
void appendText(char* destination, const char* source, size_t destinationSize);
// True when equal byte for byte.
bool sameText(const char* a, const char* b);
// The same over at most n bytes; texts ending together before n are the same.
bool sameTextMax(const char* a, const char* b, size_t n);
// printf-style into a buffer of destinationSize bytes (cut to fit, always
// terminated); returns the length written.
int formatText(char* destination, size_t destinationSize, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
// The value of the decimal digits at the start; stops at the first other
// character; no sign, no blanks, no overflow check; 0 without a digit.
uint32_t parseDecimal(const char* text);
// Appends "\" unless the path already ends with one (an empty path becomes
// "\"); nothing when the buffer of pathSize bytes has no room.
void addTrailingBackslash(char* path, size_t pathSize);
// Milliseconds of a monotonic clock (wraps at 2^32).
uint32_t tickCount();

// ---- UTF-16 strings (same rules, on 16-bit units) ------------------------
size_t textLength(const wchar16* text);
const wchar16* findChar(const wchar16* text, wchar16 c);
wchar16* findChar(wchar16* text, wchar16 c);
const wchar16* findLastChar(const wchar16* text, wchar16 c);
wchar16* findLastChar(wchar16* text, wchar16 c);
const wchar16* findAnyOf(const wchar16* text, const wchar16* set);
wchar16* copyText(wchar16* destination, const wchar16* source, size_t destinationUnits);
void copyTextMax(wchar16* destination, const wchar16* source, size_t n);
void appendText(wchar16* destination, const wchar16* source, size_t destinationUnits);
bool sameText(const wchar16* a, const wchar16* b);
uint32_t parseDecimal(const wchar16* text);
// Each unit as two bytes, low byte first, at most n units, stopping after the
// zero unit.
void wideToBytes(const wchar16* text, uint8_t* bytes, size_t n);
// Reads units the same way: at most n, stopping after the zero unit.
void bytesToWide(const uint8_t* bytes, wchar16* text, size_t n);

}  // namespace qbx
