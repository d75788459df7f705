// The bit reader of bytecode and filter records: MSB-first values across
// byte borders, zeros past the block, and the overrun mark.
#include <gtest/gtest.h>

#include <vector>

#include "decode/bounded_bit_reader.h"

namespace qbx {
namespace {

// The block is followed by guard bytes of ones: a read that touched them
// would show up as set bits past the end.
struct Block {
  std::vector<uint8_t> storage;
  uint32_t size;
  explicit Block(std::vector<uint8_t> bytes) : storage(std::move(bytes)), size(uint32_t(storage.size())) {
    storage.insert(storage.end(), 4, 0xFF);
  }
  BoundedBitReader reader() const { return BoundedBitReader(storage.data(), size); }
  // Bit i of the block, counted from the first byte's top bit; 0 past it.
  uint32_t bit(uint32_t i) const { return i < size * 8 ? (storage[i / 8] >> (7 - i % 8)) & 1 : 0; }
};

TEST(BoundedBitReader, ReadsAcrossBytesAndZerosPastTheEnd) {
  Block block({0xA5, 0x3C, 0x81});
  const struct {
    uint32_t skip, n, value;
  } cases[] = {
      {0, 0, 0},          {0, 1, 1},         {0, 4, 0xA},        {4, 8, 0x53},
      {3, 16, 0x29E4},    {0, 24, 0xA53C81}, {7, 17, 0x13C81},   {20, 4, 0x1},
      {22, 2, 0x1},       {23, 1, 1},        {23, 9, 0x100},     {24, 8, 0},
      {0, 32, 0xA53C8100}, {17, 32, 0x02000000},
  };
  for (const auto& c : cases) {
    BoundedBitReader r = block.reader();
    r.addBits(c.skip);
    EXPECT_EQ(r.readBits(c.n), c.value) << c.skip << "+" << c.n;
    EXPECT_EQ(r.bitPosition(), c.skip + c.n);
  }
}

// Every start and every width against the bit-by-bit twin, with the
// position, overrun and bytes-left bookkeeping on the way.
TEST(BoundedBitReader, MatchesBitByBitReadingAtEveryPosition) {
  for (uint32_t size : {0u, 1u, 2u, 5u}) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; i++) bytes.push_back(uint8_t(0x9D * (i + 1) ^ 0x5A));
    Block block(bytes);
    for (uint32_t start = 0; start <= size * 8 + 8; start++) {
      for (uint32_t n = 0; n <= 32; n++) {
        BoundedBitReader r = block.reader();
        r.addBits(start);
        uint32_t expectedPeek = 0;
        for (uint32_t i = 0; i < 16; i++) expectedPeek = expectedPeek << 1 | block.bit(start + i);
        ASSERT_EQ(r.getBits(), expectedPeek) << size << " " << start;
        uint64_t expected = 0;
        for (uint32_t i = 0; i < n; i++) expected = expected << 1 | block.bit(start + i);
        ASSERT_EQ(r.readBits(n), uint32_t(expected)) << size << " " << start << "+" << n;
        uint32_t end = start + n;
        ASSERT_EQ(r.bytePos(), end / 8);
        ASSERT_EQ(r.overrun(), end > size * 8) << size << " " << end;
        ASSERT_EQ(r.bytesLeft(), end > size * 8 ? 0 : (size * 8 - end) / 8);
      }
    }
  }
}

TEST(BoundedBitReader, ReadsBytesOffAByteBorderUpToTheEnd) {
  Block block({0x12, 0x34, 0x56, 0x78});
  BoundedBitReader r = block.reader();
  r.addBits(4);
  ASSERT_EQ(r.bytesLeft(), 3u);
  uint8_t out[3];
  r.readBytes(out, 3);
  EXPECT_EQ(out[0], 0x23);
  EXPECT_EQ(out[1], 0x45);
  EXPECT_EQ(out[2], 0x67);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.bytesLeft(), 0u);
  // The last 4 bits are still inside; one more past them is not.
  EXPECT_EQ(r.readBits(4), 0x8u);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.readBits(1), 0u);
  EXPECT_TRUE(r.overrun());
}

}  // namespace
}  // namespace qbx
