// AES-128 decryption: FIPS-197 and SP 800-38A vectors, CBC in pieces, the
// whole-block rule, and AES-NI against the portable code.
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/archive_cipher.h"
#include "crypto/crypto_acceleration.h"

namespace qbx {
namespace {

// Reads two hex digits per byte. With an odd length the last digit is dropped, since k + 1 must
// stay below the size: "0a1" gives {0x0a}.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k + 1 < text.size(); k += 2)
    out.push_back(uint8_t(std::stoul(text.substr(k, 2), nullptr, 16)));
  return out;
}

// A parameter of true runs the accelerated form, and false the portable one. The accelerated run
// is skipped on processors without AES-NI.
class AesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !CryptoAcceleration::aesSupported()) GTEST_SKIP() << "no AES-NI";
    CryptoAcceleration::setEnabled(GetParam());
  }
  // Acceleration is switched back on, so following tests do not inherit the portable setting.
  void TearDown() override { CryptoAcceleration::setEnabled(true); }
};

INSTANTIATE_TEST_SUITE_P(Forms, AesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Accelerated" : "Portable"; });

TEST(AesTables, SboxAndKeySchedule) {
  const uint8_t* s = Aes::sbox();
  const uint8_t* inv = Aes::inverseSbox();
  EXPECT_EQ(s[0x00], 0x63);
  EXPECT_EQ(s[0x53], 0xED);
  EXPECT_EQ(s[0xFF], 0x16);
  // Checks all 256 inputs, so the inverse table exactly undoes the S-box.
  for (int x = 0; x < 256; x++) ASSERT_EQ(inv[s[x]], x);

  // FIPS-197 appendix A.1: the last round key of 2b7e1516...
  uint8_t rk[11][16];
  // Entry 10 is the last of the 11 round keys that AES-128 uses.
  Aes::expandKey(hex("2b7e151628aed2a6abf7158809cf4f3c").data(), rk);
  EXPECT_EQ(std::vector<uint8_t>(rk[10], rk[10] + 16), hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

// With a zero chain, CBC decryption of one block equals plain block decryption, so the FIPS-197
// single-block answers apply directly.
TEST_P(AesTest, Fips197BlocksDecryptWithZeroChain) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
  };
  const uint8_t zero[16] = {};
  for (const Case& c : cases) {
    ArchiveCipher cipher;
    cipher.init(hex(c.key).data(), zero);
    std::vector<uint8_t> data = hex(c.cipher);
    // The return value is the number of bytes decrypted.
    EXPECT_EQ(cipher.decryptBlocks(data.data(), 16), 16);
    EXPECT_EQ(data, hex(c.plain)) << c.key;
    // After the call, the chain holds the ciphertext block just consumed, ready for the next
    // block.
    EXPECT_EQ(std::vector<uint8_t>(cipher.chain, cipher.chain + 16), hex(c.cipher));
  }
}

// SP 800-38A F.2.2, CBC-AES128 decryption.
const char kCbcKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kCbcIv[] = "000102030405060708090a0b0c0d0e0f";
const char kCbcCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Each split sums to 64 bytes. The chain carries over between calls, so every split must give the
// same plaintext as one call.
TEST_P(AesTest, CbcInOneCallOrInPiecesOfWholeBlocks) {
  const std::vector<uint8_t> key = hex(kCbcKey), iv = hex(kCbcIv);
  for (std::vector<int> pieces : {std::vector<int>{64}, {16, 16, 16, 16}, {32, 16, 16}, {16, 48}}) {
    ArchiveCipher cipher;
    cipher.init(key.data(), iv.data());
    std::vector<uint8_t> data = hex(kCbcCipher);
    int at = 0;
    for (int piece : pieces) {
      EXPECT_EQ(cipher.decryptBlocks(data.data() + at, piece), piece);
      at += piece;
    }
    EXPECT_EQ(data, hex(kCbcPlain)) << pieces.size() << " pieces";
  }
}

// A 20-byte call decrypts one block (16 bytes) and leaves the 4 extra bytes untouched.
TEST_P(AesTest, OnlyWholeBlocksAreDecrypted) {
  const std::vector<uint8_t> key = hex(kCbcKey), iv = hex(kCbcIv), plain = hex(kCbcPlain);
  ArchiveCipher cipher;
  cipher.init(key.data(), iv.data());
  std::vector<uint8_t> data = hex(kCbcCipher);
  data.resize(20);
  const std::vector<uint8_t> tail(data.begin() + 16, data.end());
  EXPECT_EQ(cipher.decryptBlocks(data.data(), 20), 16);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 16),
            std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), tail);

  // Nothing happens for null, empty, negative or sub-block lengths, and the
  // chain is kept: the next block still decrypts.
  EXPECT_EQ(cipher.decryptBlocks(nullptr, 64), 0);
  EXPECT_EQ(cipher.decryptBlocks(data.data(), 0), 0);
  // A negative length is rejected like zero, so it never turns into a large byte count.
  EXPECT_EQ(cipher.decryptBlocks(data.data(), -16), 0);
  // The second ciphertext block decrypts correctly only if the chain still holds the first block,
  // which shows the rejected calls left it unchanged.
  std::vector<uint8_t> second = hex(kCbcCipher);
  second.erase(second.begin(), second.begin() + 16);
  // 15 bytes is less than one block, so nothing is done.
  EXPECT_EQ(cipher.decryptBlocks(second.data(), 15), 0);
  EXPECT_EQ(cipher.decryptBlocks(second.data(), 16), 16);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 16),
            std::vector<uint8_t>(plain.begin() + 16, plain.begin() + 32));
}

// AES-NI handles eight blocks at a time plus a tail; every count and every
// random key must match the portable code, chain included.
TEST(AesCbc, AcceleratedFormMatchesPortable) {
  if (!CryptoAcceleration::aesSupported()) GTEST_SKIP() << "no AES-NI";
  std::mt19937 random(777);
  // The counts cover a partial batch (7 blocks), exactly one batch (8), one batch plus a tail (9),
  // and many batches (1000 = 125 × 8).
  for (size_t blocks : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(1000)}) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = uint8_t(random());
    for (auto& b : iv) b = uint8_t(random());
    uint8_t rk[11][16];
    Aes::expandKey(key, rk);
    // Both paths receive the same converted schedule, so any difference comes from the decryption
    // code alone.
    Aes::toDecryptionKeys(rk);
    std::vector<uint8_t> a(16 * blocks);
    for (auto& b : a) b = uint8_t(random());
    std::vector<uint8_t> b = a;
    uint8_t chainA[16], chainB[16];
    memcpy(chainA, iv, 16);
    memcpy(chainB, iv, 16);
    CryptoAcceleration::setEnabled(true);
    Aes::decryptCbc(rk, chainA, a.data(), blocks);
    Aes::decryptCbcPortable(rk, chainB, b.data(), blocks);
    EXPECT_EQ(a, b) << blocks;
    // The final chains must match too, or a later call would continue from a different state.
    EXPECT_EQ(memcmp(chainA, chainB, 16), 0) << blocks;
  }
}

}  // namespace
}  // namespace qbx
