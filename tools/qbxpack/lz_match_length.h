// Small helpers the LZ encoder's match finders and its optimal parse share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/lz_tables.h"

namespace qbx {

// How many bytes a and b have in common, up to limit; compares eight bytes
// at a time.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// The length the decoder adds to a long match at this distance.
inline uint32_t longBonus(uint32_t distance) {
  return (distance >= kLongMatchBonus1 ? 1 : 0) + (distance >= kLongMatchBonus2 ? 1 : 0);
}

}  // namespace qbx
