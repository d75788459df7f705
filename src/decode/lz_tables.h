// Constant tables of the LZ format: match-length slots, distance slots and
// short-match distances, shared by the decoder and the packer's encoder.
// The distance tables are computed at compile time from the number of
// slots per extra-bit width.
#pragma once
#include <cstdint>

namespace qbx {

constexpr uint32_t kLzWindowSize = 0x400000;  // 4 MiB
constexpr uint32_t kLzWindowMask = kLzWindowSize - 1;
constexpr uint32_t kLzMaxMatch = 260;         // longest LZ match (long match at a far distance)

// Alphabet sizes; the block header codes their lengths in this order.
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLengthSymbols = 28;
constexpr uint32_t kLengthCodeSymbols = 20;
constexpr uint32_t kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLengthSymbols;  // 404

// Main-alphabet symbols.
constexpr uint32_t kSymEndOfBlock = 256;
constexpr uint32_t kSymFilter = 257;
constexpr uint32_t kSymRepeatLast = 258;
constexpr uint32_t kSymRepeatDistance = 259;  // 259..262
constexpr uint32_t kSymShortMatch = 263;      // 263..270
constexpr uint32_t kSymLongMatch = 271;       // 271..298

constexpr uint32_t kLowDistRepeatMark = 16;

// The code-length alphabet of a table header (kLengthCodeSymbols symbols):
// 0-15 add to the length the same symbol had in the previous tables (mod
// 16); the four symbols above repeat the length just written or write
// zeros, a short run (3 + 3 bits) or a long one (11 + 7 bits).
constexpr uint32_t kLengthRepeatShort = 16;
constexpr uint32_t kLengthRepeatLong = 17;
constexpr uint32_t kLengthZerosShort = 18;
constexpr uint32_t kLengthZerosLong = 19;
constexpr uint32_t kLengthRunShortBase = 3;   // + 3 bits: 3..10
constexpr uint32_t kLengthRunShortBits = 3;
constexpr uint32_t kLengthRunLongBase = 11;   // + 7 bits: 11..138
constexpr uint32_t kLengthRunLongBits = 7;
static_assert(kLengthZerosLong + 1 == kLengthCodeSymbols);

// Long matches of at least these distances are one (two) bytes longer than
// their coded length.
constexpr uint32_t kLongMatchBonus1 = 0x2000;
constexpr uint32_t kLongMatchBonus2 = 0x40000;

constexpr uint8_t LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint8_t DistSlotsPerWidth[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistanceTables {
  uint32_t base[kDistSymbols];
  uint8_t extraBits[kDistSymbols];
};

constexpr DistanceTables makeDistanceTables() {
  DistanceTables t{};
  uint32_t base = 0;
  uint32_t slot = 0;
  for (uint32_t width = 0; width < 19; width++) {
    for (uint32_t n = 0; n < DistSlotsPerWidth[width]; n++) {
      t.base[slot] = base;
      t.extraBits[slot] = static_cast<uint8_t>(width);
      slot++;
      base += 1u << width;
    }
  }
  return t;
}

inline constexpr DistanceTables kDistanceTables = makeDistanceTables();
inline constexpr const uint32_t* DistBase = kDistanceTables.base;
inline constexpr const uint8_t* DistExtraBits = kDistanceTables.extraBits;

static_assert(kDistanceTables.base[10] == 32 && kDistanceTables.extraBits[10] == 4);
static_assert(kDistanceTables.base[34] == 131072 && kDistanceTables.extraBits[34] == 16);
static_assert(kDistanceTables.base[48] == 1048576 && kDistanceTables.extraBits[48] == 18);
static_assert(kDistanceTables.base[59] == 3932160);

constexpr uint8_t ShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortDistExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

}  // namespace qbx
