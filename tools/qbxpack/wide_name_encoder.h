// Packs a UTF-16 name into the compact form stored after the narrow name.
//
// The encoding starts with one high byte H; then groups of up to four
// operations, each group led by a flag byte whose bit pairs (from the top)
// choose the operation:
//   0  one unit with high byte 0          (1 byte)
//   1  one unit with high byte H          (1 byte)
//   2  one unit, low and high byte        (2 bytes)
//   3  a run of 2 to 129 units taken from the narrow name at the same
//      positions: as they are (1 byte: count - 2), or, with bit 7 of the
//      count byte set, each narrow byte plus a delta D with high byte H
//      (2 bytes: 0x80 | count - 2, D).
// The encoder picks the high byte used most, runs where they save bytes,
// and single units elsewhere.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

struct WideNameEncoding {
  std::vector<uint8_t> bytes;
  std::array<int, 4> opcodeCounts{};  // how often each operation was used
};

// narrow: the name's narrow bytes (the same positions as the units where a
// run may copy from them). The result decodes to exactly `wide`.
WideNameEncoding encodeWideName(const std::string& narrow, const std::u16string& wide);

}  // namespace qbx::pack
