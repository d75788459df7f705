// The PPM heap's sub-allocator: layout, size classes, splits, the fallback
// paths and merging.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/ppm_memory.h"

namespace qbx {
namespace {

constexpr uint32_t U = PpmMemory::kUnitSize;

class PpmMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem.start(1);
    mem.init();
  }
  size_t offset(const uint8_t* p) const { return static_cast<size_t>(p - mem.heap); }
  // Units on list cls, popping them all (in list order).
  std::vector<size_t> drain(int cls) {
    std::vector<size_t> v;
    while (!mem.listEmpty(cls)) v.push_back(offset(mem.pop(cls)));
    return v;
  }
  bool allListsEmpty() const {
    for (int c = 0; c < PpmMemory::kClassCount; ++c) {
      if (!mem.listEmpty(c)) return false;
    }
    return true;
  }
  PpmMemory mem;
};

TEST_F(PpmMemoryTest, OneMegabyteLayout) {
  EXPECT_EQ(mem.heapSize, 1u << 20);
  EXPECT_EQ(offset(mem.unitsBase), 131128u);  // the text area
  EXPECT_EQ(mem.unitsFloor, mem.unitsBase);
  EXPECT_EQ(mem.freshLow, mem.unitsBase);
  EXPECT_EQ(offset(mem.freshHigh) - offset(mem.freshLow), 917448u);  // the units area
  EXPECT_EQ(offset(mem.freshHigh), 1u << 20);
  EXPECT_EQ(offset(mem.heapLimit), (1u << 20) / U * U);
  EXPECT_EQ(mem.textPos, mem.heap);
  EXPECT_TRUE(allListsEmpty());
}

TEST_F(PpmMemoryTest, SizeClasses) {
  EXPECT_EQ(PpmMemory::sizeClass[5 - 1], 4);
  EXPECT_EQ(PpmMemory::unitSizes[4], 6);
  EXPECT_EQ(PpmMemory::sizeClass[13 - 1], 8);
  EXPECT_EQ(PpmMemory::unitSizes[8], 15);
  EXPECT_EQ(PpmMemory::sizeClass[128 - 1], 37);
  // Every class is the smallest that fits.
  for (uint32_t n = 1; n <= 128; ++n) {
    int c = PpmMemory::sizeClass[n - 1];
    EXPECT_GE(PpmMemory::unitSizes[c], n);
    if (c > 0) {
      EXPECT_LT(PpmMemory::unitSizes[c - 1], n);
    }
  }
}

TEST_F(PpmMemoryTest, ContextsFromTheTopUnitsFromTheBottom) {
  uint8_t* c1 = mem.allocContext();
  uint8_t* c2 = mem.allocContext();
  EXPECT_EQ(offset(c1), (1u << 20) - U);
  EXPECT_EQ(c2, c1 - U);
  uint8_t* t1 = mem.allocUnits(5);  // class 4: 6 units
  uint8_t* t2 = mem.allocUnits(1);
  EXPECT_EQ(t1, mem.unitsBase);
  EXPECT_EQ(t2, t1 + 6 * U);
  // A freed block comes back first for its class.
  mem.freeUnits(t1, 6);
  EXPECT_EQ(mem.allocUnits(6), t1);
}

// Shrinking a 15-unit table to 4 units (no free 4-unit block): 11 units are
// left, a 10-unit block goes onto list 6 and a 1-unit block onto list 0.
// 12 down to 4 leaves one 8-unit block on list 5.
TEST_F(PpmMemoryTest, SplitsKeepTheFirstUnits) {
  uint8_t* b = mem.allocUnits(15);
  EXPECT_EQ(mem.shrinkUnits(b, 15, 4), b);
  EXPECT_EQ(drain(6), std::vector<size_t>{offset(b) + 4 * U});
  EXPECT_EQ(drain(0), std::vector<size_t>{offset(b) + 14 * U});
  EXPECT_TRUE(allListsEmpty());

  uint8_t* c = mem.allocUnits(12);
  EXPECT_EQ(mem.shrinkUnits(c, 12, 4), c);
  EXPECT_EQ(drain(5), std::vector<size_t>{offset(c) + 4 * U});
  EXPECT_TRUE(allListsEmpty());

  // With a block free in the smaller class, shrinking moves the table there
  // and frees the old one.
  uint8_t* d = mem.allocUnits(4);
  uint8_t* e = mem.allocUnits(12);
  std::memset(e, 0x5A, 4 * U);
  mem.freeUnits(d, 4);
  EXPECT_EQ(mem.shrinkUnits(e, 12, 4), d);
  EXPECT_EQ(d[0], 0x5A);
  EXPECT_EQ(d[4 * U - 1], 0x5A);
  EXPECT_EQ(drain(7), std::vector<size_t>{offset(e)});
}

TEST_F(PpmMemoryTest, ExpandMovesOnlyAcrossClasses) {
  uint8_t* a = mem.allocUnits(5);  // 6 units: room for 6
  EXPECT_EQ(mem.expandUnits(a, 5), a);
  uint8_t* b = mem.allocUnits(4);
  std::memset(b, 0x33, 4 * U);
  uint8_t* grown = mem.expandUnits(b, 4);  // 4 -> 5 units: class 3 -> 4
  EXPECT_NE(grown, b);
  EXPECT_EQ(grown[4 * U - 1], 0x33);
  EXPECT_EQ(drain(3), std::vector<size_t>{offset(b)});
}

// With the gap used up, an allocation takes a larger free block and splits
// it; failing that, it takes units off the top of the text area while the
// text area keeps more than that free; then it fails.
TEST_F(PpmMemoryTest, FallbackSplitsThenTakesTextThenFails) {
  uint8_t* big = mem.allocUnits(24);
  mem.freeUnits(big, 24);
  mem.freshHigh = mem.freshLow;  // no gap left
  mem.glueCountdown = 1;         // no merging on this call
  uint8_t* small = mem.allocUnits(2);
  EXPECT_EQ(small, big);
  EXPECT_EQ(drain(11 - 1), std::vector<size_t>{offset(big) + 2 * U});  // 22 units: 21 + 1
  EXPECT_EQ(drain(0), std::vector<size_t>{offset(big) + 23 * U});

  uint8_t* base = mem.unitsBase;
  uint8_t* taken = mem.allocUnits(3);
  EXPECT_EQ(taken, base - 3 * U);
  EXPECT_EQ(mem.unitsBase, taken);
  EXPECT_EQ(mem.unitsFloor, taken);
  EXPECT_EQ(mem.glueCountdown, 0);  // 1, then one failed search

  // Leave exactly 36 bytes of text area free: 3 units are not taken (the
  // free space must be greater), 2 units are.
  mem.glueCountdown = 100;
  mem.textPos = mem.unitsFloor - 36;
  EXPECT_EQ(mem.allocUnits(3), nullptr);
  EXPECT_NE(mem.allocUnits(2), nullptr);
  EXPECT_EQ(mem.allocContext(), nullptr);  // 12 free bytes: not more than 12
}

// Merging joins neighbouring free blocks and refills the lists; it never
// joins a block with the untouched gap at freshLow, even when the gap's
// bytes look like a free block.
TEST_F(PpmMemoryTest, MergeJoinsNeighboursButNotTheGap) {
  std::memset(mem.unitsBase, 0xFF, 64 * U);  // stale bytes that read as "free"
  uint8_t* a = mem.allocUnits(1);
  uint8_t* b = mem.allocUnits(2);
  EXPECT_EQ(b, a + U);
  mem.freeUnits(a, 1);
  mem.freeUnits(b, 2);
  // One unit of gap left: a 4-unit request cannot come from it.
  mem.freshHigh = mem.freshLow + U;
  uint8_t* got = mem.allocUnits(3);
  EXPECT_EQ(got, a);  // a + b merged into 3 units
  EXPECT_EQ(mem.glueCountdown, 255);
  EXPECT_TRUE(allListsEmpty()) << "the gap was joined to the merged block";
}

// A merged run longer than 128 units goes back as 128-unit blocks plus the
// rest; a rest that is no class size is cut into a class block and a
// remainder. No units are lost, also when the counts reach 65,536.
TEST_F(PpmMemoryTest, MergeRefillsListsWithoutLosingUnits) {
  // 520 blocks of 128 units (66,560 units: more than 65,535), then one of 5
  // units (class 4, 6 units) right after them.
  std::vector<uint8_t*> blocks;
  mem.freshHigh = mem.freshLow + (520 * 128 + 6) * U;
  std::memset(mem.freshHigh, 0, U);  // the unit after them is in use
  mem.textPos = mem.unitsFloor;      // nothing to take from the text area
  for (int i = 0; i < 520; ++i) blocks.push_back(mem.allocUnits(128));
  uint8_t* tail = mem.allocUnits(5);
  ASSERT_NE(tail, nullptr);
  ASSERT_EQ(mem.freshLow, mem.freshHigh);
  for (uint8_t* p : blocks) mem.freeUnits(p, 128);
  mem.freeUnits(tail, 6);
  uint8_t* got = mem.allocUnits(2);  // lists 1.. empty except 4 and 37: merges first
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(mem.glueCountdown, 255);
  // Count what is left on the lists.
  uint64_t units = 2;  // what we got (taken from a split)
  for (int c = 0; c < PpmMemory::kClassCount; ++c) {
    units += drain(c).size() * PpmMemory::unitSizes[c];
  }
  EXPECT_EQ(units, 520u * 128 + 6);
}

TEST(PpmMemoryHeap, StartKeepsSameSizeAndStopFrees) {
  PpmMemory mem;
  EXPECT_FALSE(mem.hasHeap());
  mem.start(2);
  uint8_t* heap = mem.heap;
  mem.start(2);
  EXPECT_EQ(mem.heap, heap);
  mem.start(3);
  EXPECT_EQ(mem.heapSize, 3u << 20);
  mem.stop();
  EXPECT_FALSE(mem.hasHeap());
  EXPECT_EQ(mem.heap, nullptr);
}

}  // namespace
}  // namespace qbx
