// Code pages on POSIX: the "ANSI" code page is UTF-8 (no lead-byte stepping
// is needed: no byte of a multi-byte UTF-8 character is below 0x80), the
// "OEM" code page is code page 437. Case is folded with simple one-to-one
// mappings over Latin, Greek and Cyrillic letters.
#include "platform/code_pages.h"

namespace qbx {

namespace {

// Code page 437, bytes 0x80..0xFF; bytes below 0x80 are ASCII.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0
};

// Put in place of a lone UTF-16 surrogate by wideToAnsi, and of each undecodable UTF-8 byte by
// ansiToWide.
constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character of at most `left` bytes at s; `size` gets its
// length (1 for an invalid byte, whose result is 0x110000 + the byte so that
// it never equals a real character).
uint32_t decodeUtf8(const uint8_t* s, size_t left, size_t& size) {
  uint32_t c = s[0];
  size = 1;
  if (c < 0x80) return c;
  int more;
  uint32_t code;
  uint32_t minimum;
  // The lead byte fixes how many continuation bytes follow and how many payload bits it carries
  // itself: 110xxxxx gives 1 and 5 bits, 1110xxxx gives 2 and 4, 11110xxx gives 3 and 3. A
  // continuation byte (10xxxxxx) or 0xF8..0xFF as a lead is invalid.
  if ((c & 0xE0) == 0xC0) {
    more = 1, code = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    more = 2, code = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    more = 3, code = c & 0x07, minimum = 0x10000;
  } else {
    return 0x110000 + c;
  }
  // The character needs more + 1 bytes, and left counts the bytes there are; a three-byte lead
  // with left = 2 is invalid. Callers stop left at a zero byte, so a cut-off character is never
  // read past its terminator.
  if (static_cast<size_t>(more) >= left) return 0x110000 + c;
  for (int i = 1; i <= more; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0x110000 + c;
    // Each continuation byte appends 6 bits: for E2 82 AC, code goes 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms (C0 80 would give 0, below minimum 0x80), values past the Unicode
  // range, and surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0x110000 + c;
  // size grows only on success, so an invalid lead uses up one byte and decoding resumes at the
  // next.
  size = static_cast<size_t>(more) + 1;
  return code;
}

// Encodes a code point as UTF-8 into out (4 bytes room); returns the length.
size_t encodeUtf8(uint32_t code, uint8_t* out) {
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  // Two bytes for 0x80..0x7FF: 0xE9 becomes C3 A9.
  if (code < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  // Callers pass at most 0x10FFFF (the largest a surrogate pair in wideToAnsi can build), so four
  // bytes are enough.
  out[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

// The high half is looked up in kCp437High; lower bytes are their own code point.
uint32_t oemToCode(uint8_t b) { return b < 0x80 ? b : kCp437High[b - 0x80]; }

// The code page 437 byte of a code point; false when it has none.
bool codeToOem(uint32_t code, uint8_t& out) {
  if (code < 0x80) {
    out = static_cast<uint8_t>(code);
    return true;
  }
  // A linear search of the 128 entries. The table holds only values below 0x10000, so the
  // invalid-byte results of decodeUtf8 never match.
  for (int i = 0; i < 128; i++)
    if (kCp437High[i] == code) {
      out = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  return false;
}

uint32_t foldCase(uint32_t c) {
  // Invalid-byte results (0x110000 and up) fall through unchanged, so they equal only the same
  // invalid byte.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // In these ranges the capital is even and its small letter odd: 0x100 becomes 0x101.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  // Here the capital is odd: 0x139 becomes 0x13A; an even (small) one is kept.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

uint32_t upperCase(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1u;
  // The inverse of foldCase's odd-capital ranges: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Decodes and folds one character from each side per step and returns at the first difference,
// ordered by folded code point, so invalid bytes sort after every real character. When either side
// ends (at its limit or a zero byte), the shorter sorts first: "abc" against "ABD" gives -1 at c
// (0x63) against d (0x64).
int compareFolded(const char* a, size_t aLimit, const char* b, size_t bLimit) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    bool endX = i >= aLimit || x[i] == 0;
    bool endY = j >= bLimit || y[j] == 0;
    if (endX || endY) return endX && endY ? 0 : (endX ? -1 : 1);
    size_t leftX = 0;
    while (leftX < 4 && i + leftX < aLimit && x[i + leftX] != 0) leftX++;
    size_t leftY = 0;
    while (leftY < 4 && j + leftY < bLimit && y[j + leftY] != 0) leftY++;
    size_t sizeX;
    size_t sizeY;
    uint32_t cx = foldCase(decodeUtf8(x + i, leftX, sizeX));
    uint32_t cy = foldCase(decodeUtf8(y + j, leftY, sizeY));
    if (cx != cy) return cx < cy ? -1 : 1;
    // The sides advance separately, as each character's byte length is its own.
    i += sizeX;
    j += sizeY;
  }
}

size_t boundedLength(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) n++;
  return n;
}

}  // namespace

// UTF-8 needs no lead-byte stepping, so every entry is cleared and multiByte is false.
void buildLeadByteTable() {
  for (bool& lead : leadByteTable.isLead) lead = false;
  leadByteTable.multiByte = false;
}

// On overflow the character that does not fit is left out, what fits is terminated and false is
// returned; size - 1 keeps the terminator's byte.
bool wideToAnsi(const wchar16* source, char* destination, size_t size) {
  if (size == 0) return false;
  size_t out = 0;
  for (size_t i = 0; source[i] != 0; i++) {
    uint32_t code = source[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. source[i + 1] is at worst the terminator.
    if (code >= 0xD800 && code <= 0xDBFF && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      i++;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    uint8_t bytes[4];
    size_t n = encodeUtf8(code, bytes);
    if (out + n > size - 1) {
      destination[out] = 0;
      return false;
    }
    for (size_t k = 0; k < n; k++) destination[out++] = static_cast<char>(bytes[k]);
  }
  destination[out] = 0;
  return true;
}

// Each invalid byte becomes one U+FFFD; on overflow the result is cut before the character that
// does not fit and false is returned.
bool ansiToWide(const char* source, wchar16* destination, size_t units) {
  if (units == 0) return false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  size_t out = 0;
  while (*s != 0) {
    size_t left = 0;
    while (left < 4 && s[left] != 0) left++;
    size_t size;
    uint32_t code = decodeUtf8(s, left, size);
    if (code > 0x10FFFF) code = kReplacement;
    size_t need = code > 0xFFFF ? 2 : 1;
    if (out + need > units - 1) {
      destination[out] = 0;
      return false;
    }
    // Above 0xFFFF a surrogate pair: 0x1F600 gives D83D DE00.
    if (code > 0xFFFF) {
      destination[out++] = static_cast<wchar16>(0xD800 + ((code - 0x10000) >> 10));
      destination[out++] = static_cast<wchar16>(0xDC00 + (code & 0x3FF));
    } else {
      destination[out++] = static_cast<wchar16>(code);
    }
    s += size;
  }
  destination[out] = 0;
  return true;
}

void oemToAnsi(const char* source, char* destination, size_t size) {
  if (size == 0) return;
  // Through a scratch copy so that source and destination may be one buffer.
  char scratch[4096];
  size_t out = 0;
  for (const uint8_t* s = reinterpret_cast<const uint8_t*>(source); *s != 0; s++) {
    uint8_t bytes[4];
    size_t n = encodeUtf8(oemToCode(*s), bytes);
    // A byte can grow to three UTF-8 bytes; output stops at a whole character within both size and
    // scratch, with no failure flag.
    if (out + n > size - 1 || out + n > sizeof scratch - 1) break;
    for (size_t k = 0; k < n; k++) scratch[out++] = static_cast<char>(bytes[k]);
  }
  for (size_t k = 0; k < out; k++) destination[k] = scratch[k];
  destination[out] = 0;
}

void ansiToOem(const char* source, char* destination, size_t size) {
  if (size == 0) return;
  // Every character becomes one byte, so the output never overtakes the input.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  size_t out = 0;
  while (*s != 0 && out < size - 1) {
    size_t left = 0;
    while (left < 4 && s[left] != 0) left++;
    size_t n;
    uint32_t code = decodeUtf8(s, left, n);
    uint8_t oem;
    // Characters with no code page 437 byte, invalid UTF-8 bytes among them, become '?'.
    if (!codeToOem(code, oem)) oem = '?';
    destination[out++] = static_cast<char>(oem);
    s += n;
  }
  destination[out] = 0;
}

// Upper-cases through Unicode; when the capital has no code page 437 byte, the byte is returned as
// it was.
uint8_t upperOemChar(uint8_t c) {
  uint8_t upper;
  if (codeToOem(upperCase(oemToCode(c)), upper)) return upper;
  return c;
}

// ASCII only: every byte of a multi-byte UTF-8 character is 0x80 or more and passes unchanged.
uint8_t upperAnsiChar(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

int compareNoCase(const char* a, const char* b) { return compareFolded(a, SIZE_MAX, b, SIZE_MAX); }

// boundedLength also stops at a zero byte, so neither limit passes a terminator.
int compareNoCaseN(const char* a, const char* b, size_t n) {
  return compareFolded(a, boundedLength(a, n), b, boundedLength(b, n));
}

}  // namespace qbx
