/*
 * Expands the compact wide-name encoding: each flag byte is consumed two bits at a time from the
 * top, and each pair chooses one operation that appends units. Every operand read is checked
 * against encodedLength, so a truncated encoding ends the name there. Output stops at capacity - 1
 * units and is terminated at done.
 */
#include "archive/packed_wide_name.h"

namespace qbx {

size_t decodePackedWideName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded,
                            size_t encodedLength, wchar16* output, size_t capacity) {
  // capacity must be at least 1: with 0, limit wraps to the largest size_t.
  const size_t limit = capacity - 1;  // room for the terminator
  size_t o = 0;
  if (encodedLength == 0) {
    output[0] = 0;
    return 0;
  }
  const unsigned high = encoded[0];
  size_t p = 1;
  unsigned flags = 0;
  int flagBits = 0;
  while (p < encodedLength && o < limit) {
    if (flagBits == 0) {
      flags = encoded[p++];
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        if (p >= encodedLength) goto done;
        output[o++] = encoded[p++];
        break;
      case 1:
        if (p >= encodedLength) goto done;
        output[o++] = static_cast<wchar16>(encoded[p++] + 256 * high);
        break;
      case 2:
        if (p + 1 >= encodedLength) goto done;
        output[o++] = static_cast<wchar16>(encoded[p] + 256 * encoded[p + 1]);
        p += 2;
        break;
      default: {
        if (p >= encodedLength) goto done;
        unsigned count = encoded[p++];
        if (count & 0x80) {
          if (p >= encodedLength) goto done;
          unsigned delta = encoded[p++];
          // C = 0x83 gives 3 + 2 = 5 units; with D = 0x20, a narrow 0xF0 becomes 0x10 + 256 * H
          // because the sum wraps at 256.
          for (count = (count & 0x7F) + 2; count > 0 && o < limit; count--) {
            if (o >= narrowLength) goto done;
            output[o] = static_cast<wchar16>(((narrow[o] + delta) & 0xFF) + 256 * high);
            o++;
          }
        } else {
          for (count += 2; count > 0 && o < limit; count--) {
            if (o >= narrowLength) goto done;
            output[o] = narrow[o];
            o++;
          }
        }
        break;
      }
    }
    // Moves the next bit pair to the top; after four operations flagBits is 0 and a new flag byte
    // is read.
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
done:
  output[o] = 0;
  return o;
}

}  // namespace qbx
