#include "crypto/crc32.h"

#include "crypto/crypto_acceleration.h"
#include "crypto/x86_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The byte rule, one bit at a time: the reference for both fast forms.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

#if QBX_X86_CRYPTO
TEST(Crc32, FoldedTableAndBitwiseFormsAgree) {
  if (!CryptoAcceleration::clmulSupported()) GTEST_SKIP() << "no carry-less multiply on this processor";
  std::vector<uint8_t> storage((4u << 20) + 64);
  uint32_t seed = 12345;
  for (uint8_t& b : storage) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  // Every length up to 300 at several misalignments, then larger sizes; the
  // starting value varies so the fold's first step is exercised with it.
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 300; n++) sizes.push_back(n);
  // Around the 512-bit fold's steps too: 256-byte blocks, then 16-byte ones.
  for (size_t n : {511u, 512u, 527u, 767u, 768u, 1023u, 1024u, 1040u, 4095u, 65536u + 13u, 1000003u, 4u << 20})
    sizes.push_back(n);
  for (size_t n : sizes) {
    for (size_t align : {0u, 1u, 7u, 13u}) {
      if (n > 4096 && align != 0 && align != 13) continue;
      const uint8_t* data = storage.data() + align;
      const uint32_t start = static_cast<uint32_t>(n * 2654435761u) ^ 0xFFFFFFFFu;
      uint32_t table = Crc32::updatePortable(start, data, n);
      uint32_t folded = crc32FoldPclmul(start, data, n);
      if (n <= 65536 + 13) {
        ASSERT_EQ(table, bitwiseCrc(start, data, n)) << "size " << n << " align " << align;
      }
      ASSERT_EQ(folded, table) << "size " << n << " align " << align;
#if QBX_WIDE_CLMUL
      if (crc32WideClmulUsable()) {
        ASSERT_EQ(crc32FoldVpclmul(start, data, n), table) << "512-bit, size " << n << " align " << align;
      }
#endif
    }
  }
  // Chained calls with uneven pieces give the value of one call.
  const size_t total = 3u << 20;
  uint32_t whole = Crc32::updatePortable(0xFFFFFFFFu, storage.data(), total);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t at = 0, piece = 1; at < total; piece = piece * 7 + 3) {
    size_t n = std::min(piece % 300000, total - at);
    crc = Crc32::update(crc, storage.data() + at, n);
    at += n;
  }
  EXPECT_EQ(crc, whole);
}
#endif

}  // namespace
}  // namespace qbx
