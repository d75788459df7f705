#include "ui/console/terminal_text.h"

#include <cstdint>

namespace qbx {

namespace {

// The length of the character at p: a well-formed UTF-8 sequence, else
// the single byte. shown is false for a control character and for a byte
// that is not well-formed UTF-8 (each shows as one '?'). Line breaks are
// decided by the caller.
size_t characterAt(const unsigned char* p, bool& shown) {
  unsigned c = p[0];
  shown = false;
  if (c < 0x20 || c == 0x7F) return 1;
  shown = true;
  if (c < 0x80) return 1;
  shown = false;
  size_t length;
  uint32_t value;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
  } else {
    return 1;
  }
  for (size_t i = 1; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) return 1;
    value = (value << 6) | (p[i] & 0x3F);
  }
  bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  bool c1 = value >= 0x80 && value <= 0x9F;
  if (overlong || surrogate || value > 0x10FFFF) return 1;
  shown = !c1;
  return length;
}

// Calls put(bytes, count) for each piece of the shown form of text.
template <typename Put>
void walk(const char* text, bool keepLineBreaks, Put put) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    if (keepLineBreaks && (*p == '\n' || *p == '\t')) {
      put(p, 1);
      p++;
      continue;
    }
    if (keepLineBreaks && p[0] == '\r' && p[1] == '\n') {
      p++;
      continue;
    }
    bool shown = false;
    size_t length = characterAt(p, shown);
    if (shown)
      put(p, length);
    else
      put(reinterpret_cast<const unsigned char*>("?"), 1);
    p += length;
  }
}

}  // namespace

void terminalSafeText(const char* text, char* out, size_t size, bool keepLineBreaks) {
  if (size == 0) return;
  size_t n = 0;
  bool full = false;
  walk(text, keepLineBreaks, [&](const unsigned char* bytes, size_t count) {
    if (full || n + count >= size) {
      full = true;
      return;
    }
    for (size_t i = 0; i < count; i++) out[n++] = static_cast<char>(bytes[i]);
  });
  out[n] = 0;
}

void putTerminalSafe(const char* text, std::FILE* stream, bool keepLineBreaks) {
  walk(text, keepLineBreaks,
       [&](const unsigned char* bytes, size_t count) { std::fwrite(bytes, 1, count, stream); });
}

}  // namespace qbx
