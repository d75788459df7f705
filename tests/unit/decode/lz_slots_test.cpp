// The packer's slot functions (bit tricks and a table) against the plain
// search over the decoder's base tables, for every value they take.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/lz_tables.h"
#include "qbxpack/lz_match_length.h"
#include "qbxpack/lz_token_writer.h"

namespace qbx {
namespace {

// Returns the index of the last entry in the sorted table that is not greater than value:
// upper_bound finds the first greater entry, and one is subtracted. With a table {0, 2, 5} and
// value 3, upper_bound stops at 5 (index 2), giving slot 1.
template <class T>
uint32_t searchedSlot(const T* base, uint32_t count, uint32_t value) {
  return static_cast<uint32_t>(std::upper_bound(base, base + count, value) - base) - 1;
}

TEST(LzSlots, EveryDistanceLengthAndShortDistance) {
  for (uint32_t distance = 1; distance <= kLzWindowSize; distance++) {
    const uint32_t want = searchedSlot(DistBase, kDistSymbols, distance - 1);
    // FAIL ends the test at the first wrong distance, so millions of mismatches never flood the
    // output.
    if (fastDistanceSlot(distance) != want || distanceSlot(distance) != want) {
      FAIL() << "distance " << distance << ": " << fastDistanceSlot(distance) << ", not " << want;
    }
  }
  for (uint32_t value = 0; value < 256; value++) {
    EXPECT_EQ(fastLengthSlot(value), searchedSlot(LengthBase, 28, value)) << "length value " << value;
    EXPECT_EQ(lengthSlot(value), searchedSlot(LengthBase, 28, value)) << "length value " << value;
    // The short-distance table is searched with distance minus one, so the message adds one back.
    EXPECT_EQ(fastShortDistanceSlot(value), searchedSlot(ShortDistBase, 8, value)) << "short distance " << value + 1;
  }
  // Only the checked forms are given out-of-range input.
  EXPECT_THROW(distanceSlot(0), std::invalid_argument);
  EXPECT_THROW(distanceSlot(kLzWindowSize + 1), std::invalid_argument);
  EXPECT_THROW(lengthSlot(256), std::invalid_argument);
}

}  // namespace
}  // namespace qbx
