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

// Slots of the coded values, without a search: they are asked for in the
// optimal parse's price loops, in the block splitter's counts and for every
// token written.

// Distance slot of a distance 1 .. window size: four slots of one value,
// then two per doubling up to 128 Ki, then slots of 64 Ki up to 1 Mi and of
// 256 Ki above.
inline uint32_t fastDistanceSlot(uint32_t distance) {
  uint32_t v = distance - 1;
  if (v < 4) return v;
  if (v < 131072) {
    uint32_t n = 31 - static_cast<uint32_t>(__builtin_clz(v));
    return 2 * n + ((v >> (n - 1)) & 1);
  }
  if (v < 1048576) return 34 + ((v - 131072) >> 16);
  return 48 + ((v - 1048576) >> 18);
}

namespace lzslots {
struct LengthSlots {
  uint8_t slot[256];
};
constexpr LengthSlots makeLengthSlots() {
  LengthSlots t{};
  uint32_t s = 0;
  for (uint32_t v = 0; v < 256; v++) {
    while (s + 1 < 28 && LengthBase[s + 1] <= v) s++;
    t.slot[v] = static_cast<uint8_t>(s);
  }
  return t;
}
inline constexpr LengthSlots kLengthSlots = makeLengthSlots();
}  // namespace lzslots

// Length slot of a value 0..255 (a coded long-match length, or a repeat
// match's length - 2).
inline uint32_t fastLengthSlot(uint32_t value) { return lzslots::kLengthSlots.slot[value & 255]; }

// Short-match slot of a distance - 1 (0..255): slots of 4, 4, 8, 16, 32,
// 64, 64 and 64 values.
inline uint32_t fastShortDistanceSlot(uint32_t value) {
  if (value < 8) return value >> 2;
  if (value < 128) return 31 - static_cast<uint32_t>(__builtin_clz(value)) - 1;
  return 6 + (value >= 192);
}

// The length the decoder adds to a long match at this distance.
inline uint32_t longBonus(uint32_t distance) {
  return (distance >= kLongMatchBonus1 ? 1 : 0) + (distance >= kLongMatchBonus2 ? 1 : 0);
}

}  // namespace qbx
