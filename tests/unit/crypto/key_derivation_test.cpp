// Key derivation: known answers from an independent model (made by
// key_derivation_reference.py beside this file, which hashes with Python's
// hashlib and models only the in-place overwrite), and the key cache.
#include "crypto/key_derivation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/archive_cipher.h"
#include "crypto/crypto_acceleration.h"

namespace qbx {
namespace {

using Bytes16 = std::vector<uint8_t>;

std::u16string long126() {
  std::u16string s;
  for (int k = 0; k < 126; k++) s += char16_t(0x21 + k % 94);
  return s;
}

struct Known {
  const char* name;
  Bytes16 key, iv;
};

// Output of key_derivation_reference.py.
const Known kKnown[] = {
    // Short: 4 password units, no salt, hands-off off
    {"Short", {0x03, 0xd2, 0x58, 0xb7, 0xe2, 0x06, 0xd1, 0x38, 0x3b, 0xa5, 0x90, 0x8e, 0xac, 0x46, 0xe2, 0xb4},
     {0x8d, 0xbd, 0x35, 0x6c, 0x9b, 0x09, 0xd8, 0x17, 0x78, 0x30, 0xb9, 0x44, 0x64, 0x5f, 0x62, 0x6b}},
    // ShortSalted: 4 password units, salt 0001020304050607, hands-off off
    {"ShortSalted", {0x82, 0x7f, 0x67, 0xc3, 0x51, 0xdf, 0xab, 0x37, 0x7d, 0x3a, 0x65, 0x0b, 0x99, 0x90, 0x12, 0x3e},
     {0x9a, 0x58, 0x4b, 0xf3, 0x69, 0x8b, 0x17, 0xfd, 0x5f, 0xfc, 0x2a, 0x28, 0xb9, 0x5c, 0x23, 0xce}},
    // ShortSaltedHandsOff: 4 password units, salt 0001020304050607, hands-off on
    {"ShortSaltedHandsOff", {0x82, 0x7f, 0x67, 0xc3, 0x51, 0xdf, 0xab, 0x37, 0x7d, 0x3a, 0x65, 0x0b, 0x99, 0x90, 0x12, 0x3e},
     {0x9a, 0x58, 0x4b, 0xf3, 0x69, 0x8b, 0x17, 0xfd, 0x5f, 0xfc, 0x2a, 0x28, 0xb9, 0x5c, 0x23, 0xce}},
    // Unicode: 6 password units, salt f0e1d2c3b4a59687, hands-off off
    {"Unicode", {0x42, 0x1c, 0x0b, 0x20, 0x43, 0x31, 0x29, 0x60, 0x3f, 0x00, 0x3e, 0x97, 0x81, 0xdf, 0xaf, 0x1f},
     {0x2d, 0xea, 0x84, 0xd4, 0x4d, 0x66, 0x7e, 0x2a, 0xca, 0x20, 0x37, 0xc8, 0x13, 0xca, 0xb6, 0xf5}},
    // Forty: 40 password units, no salt, hands-off off
    {"Forty", {0x3c, 0x8b, 0xb2, 0x9f, 0xab, 0x34, 0x37, 0x95, 0x25, 0x1a, 0x3f, 0x76, 0xe5, 0x1a, 0xc3, 0x89},
     {0x12, 0x1d, 0x45, 0x71, 0x30, 0xbc, 0xe1, 0xc8, 0x6e, 0x7e, 0xab, 0x62, 0x52, 0x9e, 0xa5, 0xbd}},
    // FortyHandsOff: 40 password units, no salt, hands-off on
    {"FortyHandsOff", {0x21, 0x8b, 0xc1, 0xe1, 0xf7, 0x56, 0x03, 0x9f, 0x59, 0x62, 0x84, 0x8d, 0xbc, 0x24, 0x4a, 0x3f},
     {0x12, 0xdd, 0x20, 0x3e, 0xc3, 0xc2, 0x35, 0x43, 0xfb, 0x50, 0x5b, 0xc0, 0xce, 0x69, 0xb8, 0xd1}},
    // Long126: 126 password units, salt 8899aabbccddeeff, hands-off off
    {"Long126", {0x32, 0x9e, 0x1e, 0x79, 0x53, 0x19, 0x06, 0x13, 0x6d, 0xa1, 0x58, 0x7e, 0x05, 0x6a, 0x69, 0x79},
     {0x3f, 0x3a, 0x51, 0xe7, 0x95, 0x0b, 0x1e, 0xbc, 0xab, 0x8a, 0xdf, 0x65, 0x1c, 0x91, 0x46, 0xd4}},
    // Long126HandsOff: 126 password units, salt 8899aabbccddeeff, hands-off on
    {"Long126HandsOff", {0xe4, 0xbf, 0x57, 0x52, 0xc2, 0x6e, 0x88, 0x58, 0x08, 0xe1, 0x92, 0xf4, 0xe0, 0x1b, 0xee, 0x00},
     {0x3f, 0xe9, 0x24, 0xc8, 0x0d, 0xea, 0x91, 0x38, 0xf0, 0xe6, 0xd3, 0xa9, 0xde, 0xcc, 0x05, 0x6d}},
};

struct Input {
  std::u16string password;
  std::vector<uint8_t> salt;  // empty: none
  bool handsOff;
};

Input inputFor(const std::string& name) {
  const std::vector<uint8_t> salt1 = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  const std::vector<uint8_t> salt2 = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87};
  const std::vector<uint8_t> salt3 = {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  std::u16string forty;
  for (int k = 0; k < 4; k++) forty += u"abcdefghij";
  if (name == "Short") return {u"test", {}, false};
  if (name == "ShortSalted") return {u"test", salt1, false};
  if (name == "ShortSaltedHandsOff") return {u"test", salt1, true};
  if (name == "Unicode") return {u"p\u00e4ss\u20ac\u6f22", salt2, false};
  if (name == "Forty") return {forty, {}, false};
  if (name == "FortyHandsOff") return {forty, {}, true};
  if (name == "Long126") return {long126(), salt3, false};
  if (name == "Long126HandsOff") return {long126(), salt3, true};
  ADD_FAILURE() << name;
  return {};
}

// Covers n = 8 to 260 bytes, with and without salt, both switches: with
// n <= 64 the switch makes no difference, above it the overwritten bytes
// change key and vector (Forty: n = 80, Long126: n = 260).
// Both SHA-1 forms (portable and, when present, the SHA extensions).
TEST(KeyDerivation, KnownAnswers) {
  for (const bool accelerated : {false, true}) {
  if (accelerated && !CryptoAcceleration::shaSupported()) continue;
  CryptoAcceleration::setEnabled(accelerated);
  for (const Known& k : kKnown) {
    // The portable pass leaves out the long cases when the other pass ran
    // them (the two transforms are compared block by block elsewhere).
    if (!accelerated && CryptoAcceleration::shaSupported() &&
        std::string(k.name).rfind("Long126", 0) == 0)
      continue;
    SCOPED_TRACE(std::string(k.name) + (accelerated ? " accelerated" : " portable"));
    const Input in = inputFor(k.name);
    uint8_t key[16], iv[16];
    KeyDerivation::derive(in.password.c_str(), in.salt.empty() ? nullptr : in.salt.data(),
                          in.handsOff, key, iv);
    EXPECT_EQ(Bytes16(key, key + 16), k.key);
    EXPECT_EQ(Bytes16(iv, iv + 16), k.iv);
  }
  }
  CryptoAcceleration::setEnabled(true);
}

TEST(KeyDerivation, OnlyTheFirst126UnitsCount) {
  const std::u16string base = long126();
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key1[16], iv1[16], key2[16], iv2[16];
  KeyDerivation::derive(base.c_str(), salt, true, key1, iv1);
  KeyDerivation::derive((base + u"more text").c_str(), salt, true, key2, iv2);
  EXPECT_EQ(memcmp(key1, key2, 16), 0);
  EXPECT_EQ(memcmp(iv1, iv2, 16), 0);
  EXPECT_EQ(KeyDerivation::hashedBytes((base + u"x").c_str(), true), 0x40000ull * 263);
  EXPECT_EQ(KeyDerivation::hashedBytes(u"test", false), 0x40000ull * 11);
}

Bytes16 keyOf(const ArchiveCipher& c) { return Bytes16(c.derivedKey, c.derivedKey + 16); }

// The cache keeps password, salt presence and bytes, and the switch apart,
// and a hit derives nothing (the round-robin slot does not move).
TEST(KeyCache, SeparatesSaltAndSwitchAndHitsStoreNothing) {
  const char16_t* password = u"cache separation";  // 16 units: n = 32 or 40
  const uint8_t saltA[8] = {9, 9, 9, 9, 9, 9, 9, 1};
  const uint8_t saltB[8] = {9, 9, 9, 9, 9, 9, 9, 2};
  const int start = KeyCache::nextSlot();

  ArchiveCipher plain, saltedA, saltedB, saltedAHandsOff;
  plain.setPassword(password, nullptr, false, false);
  saltedA.setPassword(password, saltA, false, false);
  saltedB.setPassword(password, saltB, false, false);
  saltedAHandsOff.setPassword(password, saltA, true, false);
  EXPECT_EQ(KeyCache::nextSlot(), (start + 4) & 3) << "four separate entries";
  EXPECT_NE(keyOf(plain), keyOf(saltedA));
  EXPECT_NE(keyOf(saltedA), keyOf(saltedB));
  // n = 40 is at most 64: the switch changes nothing in the result.
  EXPECT_EQ(keyOf(saltedA), keyOf(saltedAHandsOff));

  // Hits in any order: same keys, no new entry.
  ArchiveCipher again;
  for (int round = 0; round < 2; round++) {
    again.setPassword(password, saltB, false, false);
    EXPECT_EQ(keyOf(again), keyOf(saltedB));
    again.setPassword(password, nullptr, false, false);
    EXPECT_EQ(keyOf(again), keyOf(plain));
    EXPECT_EQ(Bytes16(again.derivedIv, again.derivedIv + 16),
              Bytes16(plain.derivedIv, plain.derivedIv + 16));
  }
  EXPECT_EQ(KeyCache::nextSlot(), (start + 4) & 3);
  const KeyCacheEntry& e = KeyCache::entry((start + 1) & 3);
  EXPECT_TRUE(e.hasSalt);
  EXPECT_FALSE(e.handsOff);
  EXPECT_EQ(memcmp(e.salt, saltA, 8), 0);
  EXPECT_EQ(memcmp(e.key, saltedA.derivedKey, 16), 0);
}

TEST(KeyCache, RoundRobinReplacesTheOldestSlotNotTheLeastRecentlyUsed) {
  const std::u16string names[6] = {u"rr-0", u"rr-1", u"rr-2", u"rr-3", u"rr-4", u"rr-5"};
  const int start = KeyCache::nextSlot();
  Bytes16 first0;
  for (int k = 0; k < 6; k++) {
    ArchiveCipher c;
    c.setPassword(names[k].c_str(), nullptr, false, false);
    if (k == 0) first0 = keyOf(c);
    if (k == 1) {
      // Using rr-0 again does not protect its slot.
      ArchiveCipher hit;
      hit.setPassword(names[0].c_str(), nullptr, false, false);
    }
  }
  // The fifth derivation took the first one's slot, the sixth the second's.
  EXPECT_EQ(std::u16string(KeyCache::entry(start).password), names[4]);
  EXPECT_EQ(std::u16string(KeyCache::entry(start + 1).password), names[5]);
  EXPECT_EQ(std::u16string(KeyCache::entry(start + 2).password), names[2]);
  EXPECT_EQ(std::u16string(KeyCache::entry(start + 3).password), names[3]);
  EXPECT_EQ(KeyCache::nextSlot(), (start + 2) & 3);

  ArchiveCipher c;
  c.setPassword(names[3].c_str(), nullptr, false, false);  // still cached
  EXPECT_EQ(KeyCache::nextSlot(), (start + 2) & 3);
  c.setPassword(names[0].c_str(), nullptr, false, false);  // evicted: derived again
  EXPECT_EQ(KeyCache::nextSlot(), (start + 3) & 3);
  EXPECT_EQ(keyOf(c), first0);
  EXPECT_EQ(std::u16string(KeyCache::entry(start + 2).password), names[0]);
}

TEST(ArchiveCipherPassword, EmptyPasswordOrSkipLeavesTheCipherAlone) {
  const int start = KeyCache::nextSlot();
  ArchiveCipher fresh;
  fresh.setPassword(u"", nullptr, false, false);
  EXPECT_FALSE(fresh.initialised);
  fresh.setPassword(static_cast<const wchar16*>(nullptr), nullptr, false, false);
  EXPECT_FALSE(fresh.initialised);
  fresh.setPassword(u"not used", nullptr, false, /*skip=*/true);
  EXPECT_FALSE(fresh.initialised);
  EXPECT_EQ(KeyCache::nextSlot(), start);

  // On an initialised cipher, skip keeps the earlier key and chain.
  ArchiveCipher used;
  used.setPassword(u"keep me", nullptr, false, false);
  ASSERT_TRUE(used.initialised);
  uint8_t before[11][16];
  memcpy(before, used.roundKeys, sizeof(before));
  used.setPassword(u"other", nullptr, false, true);
  used.setPassword(u"", nullptr, false, false);
  EXPECT_EQ(memcmp(before, used.roundKeys, sizeof(before)), 0);
}

// The cipher is keyed with exactly the derived key and vector.
TEST(ArchiveCipherPassword, SetPasswordInitialisesWithTheDerivation) {
  const Input in = inputFor("Long126");
  ArchiveCipher viaPassword, viaInit;
  viaPassword.setPassword(in.password.c_str(), in.salt.data(), in.handsOff, false);
  viaInit.init(kKnown[6].key.data(), kKnown[6].iv.data());
  ASSERT_STREQ(kKnown[6].name, "Long126");
  EXPECT_EQ(keyOf(viaPassword), kKnown[6].key);
  EXPECT_EQ(memcmp(viaPassword.roundKeys, viaInit.roundKeys, sizeof(viaInit.roundKeys)), 0);
  EXPECT_EQ(memcmp(viaPassword.chain, kKnown[6].iv.data(), 16), 0);
}

// A narrow password goes through the ANSI code page to the same UTF-16 form
// (plain ASCII here, which every code page maps alike), cut to 126 units.
TEST(ArchiveCipherPassword, NarrowPasswordMatchesItsWideForm) {
  const uint8_t salt[8] = {3, 1, 4, 1, 5, 9, 2, 6};
  ArchiveCipher narrow, wide;
  narrow.setPassword("narrow form", salt, false, false);
  wide.setPassword(u"narrow form", salt, false, false);
  ASSERT_TRUE(narrow.initialised);
  EXPECT_EQ(keyOf(narrow), keyOf(wide));

  std::string longNarrow(127, 'n');
  std::u16string cut(126, u'n');
  ArchiveCipher longN, cutW;
  longN.setPassword(longNarrow.c_str(), nullptr, true, false);
  cutW.setPassword(cut.c_str(), nullptr, true, false);
  EXPECT_EQ(keyOf(longN), keyOf(cutW));

  ArchiveCipher none;
  none.setPassword("", salt, false, false);
  none.setPassword("skipped", salt, false, true);
  EXPECT_FALSE(none.initialised);
}

}  // namespace
}  // namespace qbx
