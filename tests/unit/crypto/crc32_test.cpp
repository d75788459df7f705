#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qbx {
namespace {

TEST(Crc32, CheckValueAndTable) {
  const char* text = "123456789";
  EXPECT_EQ(~Crc32::update(0xFFFFFFFF, text, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32::update(0x12345678, text, 0), 0x12345678u);  // nothing to do
  const uint32_t* table = Crc32::table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_NE(table[1], 0u);
  EXPECT_EQ(table[128], 0xEDB88320u);
}

TEST(Crc32, AnySplitAtAnyAlignmentGivesTheSameValue) {
  // A reference by the byte rule, then every split of a buffer that starts
  // at each of 8 alignments.
  std::vector<uint8_t> storage(300 + 8);
  for (size_t i = 0; i < storage.size(); i++) storage[i] = static_cast<uint8_t>(i * 131 + 7);
  for (size_t align = 0; align < 8; align++) {
    const uint8_t* data = storage.data() + align;
    const size_t size = 300;
    uint32_t reference = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
      uint32_t c = (reference ^ data[i]) & 0xFF;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      reference = c ^ (reference >> 8);
    }
    ASSERT_EQ(Crc32::update(0xFFFFFFFF, data, size), reference);
    for (size_t a = 0; a <= size; a += 7)
      for (size_t b = a; b <= size; b += 13) {
        uint32_t crc = Crc32::update(0xFFFFFFFF, data, a);
        crc = Crc32::update(crc, data + a, b - a);
        crc = Crc32::update(crc, data + b, size - b);
        ASSERT_EQ(crc, reference) << "align " << align << " split " << a << "," << b;
      }
  }
}

}  // namespace
}  // namespace qbx
