// The packer's AES-128 CBC encryption: FIPS-197 and SP 800-38A vectors, and
// round trips into the module's ArchiveCipher through the shared key
// derivation for both version switches.
#include "qbxpack/aes_encrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/archive_cipher.h"

namespace qbx {
namespace {

// Turns a string of hex digit pairs into bytes, two characters per byte, and drops an odd trailing
// character: "0a1" gives {0x0a}.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k + 1 < text.size(); k += 2)
    out.push_back(uint8_t(std::stoul(text.substr(k, 2), nullptr, 16)));
  return out;
}

TEST(AesEncrypt, Fips197Blocks) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
  };
  for (const Case& c : cases) {
    // AES-128 needs eleven 16-byte round keys, the initial one plus one for each of its ten
    // rounds. The shared Aes code expands them here, and the packer's block encryption uses them.
    uint8_t rk[11][16];
    Aes::expandKey(hex(c.key).data(), rk);
    std::vector<uint8_t> block = hex(c.plain);
    // Input and output are the same buffer, so the block is encrypted in place.
    aesEncryptBlock(rk, block.data(), block.data());
    EXPECT_EQ(block, hex(c.cipher)) << c.key;
  }
}

// SP 800-38A F.2.1, CBC-AES128 encryption, in one call and in pieces.
TEST(AesEncrypt, CbcVectorChainsAcrossCalls) {
  const std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> iv = hex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> plain = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::vector<uint8_t> cipher = hex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  // Both encryptors have the same key and IV. The result must match whether the 64 bytes go in as
  // one call or three, which only holds if the CBC chaining value carries over between calls.
  AesEncryptor whole, pieces;
  whole.init(key.data(), iv.data());
  pieces.init(key.data(), iv.data());
  std::vector<uint8_t> a = plain, b = plain;
  EXPECT_EQ(whole.encryptBlocks(a.data(), a.size()), 64u);
  EXPECT_EQ(pieces.encryptBlocks(b.data(), 16), 16u);
  // encryptBlocks reports how many bytes it handled, counting whole 16-byte blocks only: 40 gives
  // 32. So the next call starts at offset 48, not 56.
  EXPECT_EQ(pieces.encryptBlocks(b.data() + 16, 40), 32u);  // 8 bytes left alone
  EXPECT_EQ(pieces.encryptBlocks(b.data() + 48, 16), 16u);
  EXPECT_EQ(a, cipher);
  EXPECT_EQ(b, cipher);
}

TEST(AesEncrypt, PaddingToWholeBlocks) {
  // paddedSize rounds up to a multiple of 16 and leaves zero at zero: 46 becomes 48, 1 becomes 16.
  EXPECT_EQ(AesEncryptor::paddedSize(0), 0u);
  EXPECT_EQ(AesEncryptor::paddedSize(1), 16u);
  EXPECT_EQ(AesEncryptor::paddedSize(16), 16u);
  EXPECT_EQ(AesEncryptor::paddedSize(46), 48u);
  AesEncryptor enc;
  const uint8_t key[16] = {1}, iv[16] = {2};
  enc.init(key, iv);
  EXPECT_TRUE(enc.encryptPadded(nullptr, 0).empty());
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  // Five data bytes are padded to one block with the given fill byte. Decrypting it with
  // ArchiveCipher under the same key and IV then shows eleven fill bytes after the data.
  const std::vector<uint8_t> out = enc.encryptPadded(data, 5, 0xAA);
  ASSERT_EQ(out.size(), 16u);
  ArchiveCipher dec;
  dec.init(key, iv);
  std::vector<uint8_t> back = out;
  dec.decryptBlocks(back.data(), int64_t(back.size()));
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                        0xAA, 0xAA, 0xAA, 0xAA}));
}

// What the packer encrypts with (password, salt, switch), the module
// decrypts with the same three: for both switches, with and without salt,
// and with a password long enough (126 units + salt, n = 260) that the
// switch changes the key. The module side decrypts in uneven whole-block
// pieces, as the packed-data pipe does.
TEST(AesEncrypt, PackerOutputDecryptsInTheModule) {
  std::u16string longPassword;
  for (int k = 0; k < 126; k++) longPassword += char16_t(u'A' + k % 26);
  uint8_t salt[8];
  AesEncryptor::makeSalt(salt);
  std::mt19937 random(99);
  // 100000 is a multiple of 16 (6250 blocks), so padding adds nothing and the stored size must
  // equal the input size.
  std::vector<uint8_t> data(100000);
  for (auto& b : data) b = uint8_t(random());

  struct Case {
    const char16_t* password;
    const uint8_t* salt;
  } cases[] = {{u"secret", salt}, {u"secret", nullptr}, {longPassword.c_str(), salt}};
  std::vector<uint8_t> keys[2];
  for (const Case& c : cases) {
    for (bool handsOff : {false, true}) {
      SCOPED_TRACE(std::string(handsOff ? "hands-off" : "in place") +
                   (c.salt ? " salted" : " no salt"));
      AesEncryptor enc;
      ASSERT_TRUE(enc.setPassword(c.password, c.salt, handsOff));
      std::vector<uint8_t> stored = enc.encryptPadded(data.data(), data.size());
      ASSERT_EQ(stored.size(), 100000u);
      // Only the first 64 bytes are compared; that is enough to show the encryption changed the
      // data.
      EXPECT_NE(memcmp(stored.data(), data.data(), 64), 0);

      ArchiveCipher dec;
      dec.setPassword(c.password, c.salt, handsOff, false);
      ASSERT_TRUE(dec.initialised);
      size_t at = 0;
      // The last piece is clipped by min to what remains: 100000 - 16 - 4096 - 65536 = 30352. That
      // is a whole number of blocks, so decryptBlocks takes it all and at reaches the end.
      for (size_t piece : {size_t(16), size_t(4096), size_t(65536), size_t(1 << 20)}) {
        const size_t n = std::min(piece, stored.size() - at);
        at += size_t(dec.decryptBlocks(stored.data() + at, int64_t(n)));
      }
      EXPECT_EQ(at, stored.size());
      EXPECT_EQ(stored, data);
      // This compares pointers, so it is true only for the long-password case, whose password came
      // from longPassword.c_str(). The key is then stored at index 0 or 1 by handsOff.
      if (c.password == longPassword.c_str())
        keys[handsOff].assign(enc.derivedKey(), enc.derivedKey() + 16);
    }
  }
  EXPECT_NE(keys[0], keys[1]) << "n = 260: the switch changes the key";

  AesEncryptor empty;
  // setPassword refuses an empty password.
  EXPECT_FALSE(empty.setPassword(u"", salt, false));
}

TEST(AesEncrypt, SaltsDiffer) {
  uint8_t a[8], b[8];
  AesEncryptor::makeSalt(a);
  AesEncryptor::makeSalt(b);
  // Two calls to makeSalt are expected to give different 8-byte salts.
  EXPECT_NE(memcmp(a, b, 8), 0);
}

}  // namespace
}  // namespace qbx
