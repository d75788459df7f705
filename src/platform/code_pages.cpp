// The portable half of the code-page routines: multi-byte stepping over the
// lead-byte table, the UTF-8 decoder of archived names and the plain-ASCII
// test. The conversions that depend on the platform's code pages live in the
// backends.
#include "platform/code_pages.h"

#include "platform/limits.h"

namespace qbx {

LeadByteTable leadByteTable;

namespace {
// Built before start-up code runs; start-up builds it again.
struct LeadByteTableInit {
  LeadByteTableInit() { buildLeadByteTable(); }
} leadByteTableInit;

inline bool isLeadAt(const char* p) {
  return leadByteTable.multiByte && leadByteTable.isLead[static_cast<uint8_t>(*p)] && p[1] != 0;
}
}  // namespace

const char* nextChar(const char* p) { return p + (isLeadAt(p) ? 2 : 1); }
char* nextChar(char* p) { return p + (isLeadAt(p) ? 2 : 1); }

const char* findCharMb(const char* text, int c) {
  if (c == 0) return nullptr;
  for (const char* p = text; *p != 0; p = nextChar(p)) {
    if (static_cast<uint8_t>(*p) == static_cast<uint8_t>(c) && !isLeadAt(p)) return p;
  }
  return nullptr;
}

char* findCharMb(char* text, int c) { return const_cast<char*>(findCharMb(static_cast<const char*>(text), c)); }

const char* findLastCharMb(const char* text, int c) {
  const char* found = nullptr;
  if (c == 0) return nullptr;
  for (const char* p = text; *p != 0; p = nextChar(p)) {
    if (static_cast<uint8_t>(*p) == static_cast<uint8_t>(c) && !isLeadAt(p)) found = p;
  }
  return found;
}

char* findLastCharMb(char* text, int c) {
  return const_cast<char*>(findLastCharMb(static_cast<const char*>(text), c));
}

void utf8ToWide(const char* source, wchar16* destination, size_t units) {
  if (units == 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  size_t out = 0;
  const size_t room = units - 1;  // units left for text; one stays for the terminator
  for (;;) {
    uint32_t c = *s;
    if (c == 0) break;
    uint32_t code;
    int more;
    if (c < 0x80) {
      code = c;
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      more = 3;
    } else {
      break;  // a continuation byte or 0xF8..0xFF where a character should start
    }
    bool complete = true;
    for (int i = 1; i <= more; i++) {
      // The terminator is not a continuation byte, so this never reads past it.
      if ((s[i] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      code = (code << 6) | (s[i] & 0x3F);
    }
    if (!complete) break;
    if (out >= room) break;
    if (code <= 0xFFFF) {
      destination[out++] = static_cast<wchar16>(code);
    } else {
      if (out + 1 >= room || code > 0x10FFFF) break;
      destination[out++] = static_cast<wchar16>(0xD800 + ((code - 0x10000) >> 10));
      destination[out++] = static_cast<wchar16>(0xDC00 + (code & 0x3FF));
    }
    s += 1 + more;
  }
  destination[out] = 0;
}

bool isPlainAscii(const char* text) {
  for (; *text != 0; text++) {
    uint8_t c = static_cast<uint8_t>(*text);
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

bool isPlainAscii(const wchar16* text) {
  for (; *text != 0; text++)
    if (*text < 0x20 || *text > 0x7F) return false;
  return true;
}

const char* oemToAnsiCopy(const char* source) {
  static char shared[kPathSize];
  oemToAnsi(source, shared, sizeof shared);
  return shared;
}

}  // namespace qbx
