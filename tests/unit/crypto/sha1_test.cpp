// SHA-1: standard vectors, the hands-off switch's effect on the caller's
// buffer, and the accelerated transform against the portable one.
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto_acceleration.h"

namespace qbx {
namespace {

// Runs each test once with the portable code and, where the processor has
// the SHA extensions, once with them.
class Sha1Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !CryptoAcceleration::shaSupported()) GTEST_SKIP() << "no SHA extensions";
    CryptoAcceleration::setEnabled(GetParam());
  }
  void TearDown() override { CryptoAcceleration::setEnabled(true); }
};

INSTANTIATE_TEST_SUITE_P(Forms, Sha1Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Accelerated" : "Portable"; });

struct Digest {
  uint32_t w[5];
  bool operator==(const Digest& o) const { return memcmp(w, o.w, sizeof(w)) == 0; }
};

void PrintTo(const Digest& d, std::ostream* os) {
  char text[64];
  snprintf(text, sizeof(text), "%08x %08x %08x %08x %08x", d.w[0], d.w[1], d.w[2], d.w[3],
           d.w[4]);
  *os << text;
}

// Hashes `text` repeated `repeat` times in pieces of `piece` bytes; with
// hands-off off each piece is a fresh copy (the hash may overwrite it).
Digest hashText(const std::string& text, size_t repeat, size_t piece, bool handsOff) {
  std::string all;
  for (size_t k = 0; k < repeat; k++) all += text;
  Sha1 ctx;
  ctx.init();
  for (size_t at = 0; at < all.size(); at += piece) {
    std::vector<uint8_t> copy(all.begin() + at, all.begin() + std::min(all.size(), at + piece));
    ctx.update(copy.data(), copy.size(), handsOff);
  }
  Digest d;
  ctx.final(d.w, handsOff);
  return d;
}

TEST_P(Sha1Test, StandardVectorsAsWordsInAnyPiecesAndEitherSwitch) {
  struct Case {
    std::string text;
    size_t repeat;
    Digest expected;
  } cases[] = {
      {"abc", 1, {{0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}}},
      {"", 1, {{0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       1,
       {{0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}}},
      {"a", 1000000, {{0x34aa973c, 0xd4c4daa4, 0xf61eeb2b, 0xdbad2731, 0x6534016f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 16) + " x" + std::to_string(c.repeat));
    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(100), size_t(1000003)}) {
      if (c.repeat > 1 && piece < 64) continue;  // a million one-byte updates add nothing
      EXPECT_EQ(hashText(c.text, c.repeat, piece, true), c.expected) << "piece " << piece;
      EXPECT_EQ(hashText(c.text, c.repeat, piece, false), c.expected) << "piece " << piece;
    }
  }
}

TEST_P(Sha1Test, HandsOffLeavesTheBufferAndTheConstOverloadReadsOnly) {
  uint8_t abc[200];
  for (int k = 0; k < 200; k++) abc[k] = uint8_t(k * 7 + 1);
  uint8_t before[200];
  memcpy(before, abc, sizeof(abc));
  Sha1 ctx;
  ctx.init();
  ctx.update(abc, 39, true);
  ctx.update(abc, 200, true);
  const uint8_t* readOnly = abc;
  ctx.update(readOnly, 150);
  uint32_t d[5];
  ctx.final(d, true);
  EXPECT_EQ(memcmp(abc, before, sizeof(abc)), 0);
}

// W[64..79] of a block from the textbook recurrence W[t] = rotl1(W[t-3] ^
// W[t-8] ^ W[t-14] ^ W[t-16]), stored as little-endian words.
std::vector<uint8_t> scheduleTail(const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
           uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> out(64);
  for (int t = 0; t < 16; t++)
    for (int b = 0; b < 4; b++) out[4 * t + b] = uint8_t(w[64 + t] >> (8 * b));
  return out;
}

// Which bytes an update with hands-off off overwrites: only whole 64-byte
// stretches after the context's partial block has been filled.
TEST_P(Sha1Test, HandsOffOffOverwritesOnlyDirectlyTransformedStretches) {
  struct Case {
    size_t offset;  // bytes already in the context's block
    size_t length;
    size_t firstChanged, stretches;
  } cases[] = {
      {0, 100, 0, 0},    // fresh context: the first 64 bytes go through the block
      {39, 100, 25, 1},  // block filled with 25 bytes, 25..88 transformed in place
      {0, 128, 64, 1},   // 64..127
      {63, 64, 1, 0},    // 1 byte fills the block, 63 left: no whole stretch
      {1, 255, 63, 3},   // 63..126, 127..190, 191..254
      {0, 63, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
    std::vector<uint8_t> prefix(c.offset, 0x5A);
    std::vector<uint8_t> data(c.length);
    for (size_t k = 0; k < data.size(); k++) data[k] = uint8_t(k * 31 + 3);
    const std::vector<uint8_t> original = data;

    Sha1 direct, reference;
    direct.init();
    reference.init();
    direct.update(prefix.data(), prefix.size(), false);
    reference.update(prefix.data(), prefix.size(), true);
    direct.update(data.data(), data.size(), false);
    reference.update(original.data(), original.size());

    std::vector<uint8_t> expected = original;
    for (size_t s = 0; s < c.stretches; s++) {
      const size_t at = c.firstChanged + 64 * s;
      const std::vector<uint8_t> tail = scheduleTail(original.data() + at);
      std::copy(tail.begin(), tail.end(), expected.begin() + at);
    }
    EXPECT_EQ(data, expected);

    // The digest does not depend on the switch.
    Digest a, b;
    direct.final(a.w, false);
    reference.final(b.w, true);
    EXPECT_EQ(a, b);
  }
}

TEST_P(Sha1Test, ShortUpdatesNeverChangeTheBufferWhateverTheContextHolds) {
  for (size_t offset = 0; offset < 64; offset += 3) {
    for (size_t length = 1; length < 64; length += 5) {
      Sha1 ctx;
      ctx.init();
      uint8_t filler[64] = {};
      ctx.update(filler, offset, false);
      uint8_t data[64];
      for (size_t k = 0; k < 64; k++) data[k] = uint8_t(0xC0 + k);
      uint8_t before[64];
      memcpy(before, data, 64);
      ctx.update(data, length, false);
      ASSERT_EQ(memcmp(data, before, 64), 0) << offset << " " << length;
    }
  }
}

TEST_P(Sha1Test, CopiedContextGivesAnIntermediateDigestWhileTheOriginalGoesOn) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha1 ctx;
  ctx.init();
  ctx.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  Sha1 copy = ctx;
  Digest mid;
  copy.final(mid.w, true);
  EXPECT_EQ(mid, (Digest{{0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}}));
  // final clears the copy; the original is untouched by it.
  Sha1 zero;
  memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(memcmp(&copy, &zero, sizeof(copy)), 0);

  ctx.update(reinterpret_cast<const uint8_t*>(text.data()) + 3, text.size() - 3);
  Digest end;
  ctx.final(end.w, true);
  EXPECT_EQ(end, hashText(text, 1, 1000, true));
}

// The SHA extensions must write back exactly the words the portable
// transform writes, and reach the same state, over many random blocks.
TEST(Sha1Transform, AcceleratedFormMatchesPortableIncludingWriteBack) {
  if (!CryptoAcceleration::shaSupported()) GTEST_SKIP() << "no SHA extensions";
  std::mt19937 random(12345);
  for (size_t blocks : {size_t(1), size_t(2), size_t(5), size_t(33)}) {
    std::vector<uint8_t> a(64 * blocks);
    for (auto& b : a) b = uint8_t(random());
    std::vector<uint8_t> b = a;
    uint32_t sa[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint32_t sb[5];
    memcpy(sb, sa, sizeof(sa));
    CryptoAcceleration::setEnabled(true);
    sha1Blocks(sa, a.data(), blocks, true);
    sha1BlocksPortable(sb, b.data(), blocks, true);
    EXPECT_EQ(memcmp(sa, sb, sizeof(sa)), 0) << blocks;
    EXPECT_EQ(a, b) << blocks;
    std::vector<uint8_t> c = a;
    sha1Blocks(sa, a.data(), blocks, false);
    EXPECT_EQ(a, c) << "no write-back";
  }
}

}  // namespace
}  // namespace qbx
