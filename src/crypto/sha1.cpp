// SHA-1: the standard compression with a 16-word circular message schedule.
// The schedule is the place where the format's in-place behaviour lives:
// W[t] for t >= 16 replaces W[t mod 16], so after round 79 the 16 words hold
// W[64..79]; without hands-off they are stored back over the input block.
#include "crypto/sha1.h"

#include <cstring>

#include "crypto/crypto_acceleration.h"
#include "platform/secure_zero.h"
#include "crypto/x86_crypto.h"

namespace qbx {
namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The rounds, five at a time with the variables renamed instead of moved:
// round t works on (v, w, x, y, z) = the five words rotated by t, so after
// five rounds the names are back in place and a loop can repeat them (a
// fully unrolled block was 4 KiB of the module for little speed). Rounds
// 0..15 take the loaded words W[0..15]; the others first compute W[t] into
// w16[t & 15].
inline uint32_t scheduleWord(uint32_t w16[16], int t) {
  if (t < 16) return w16[t];
  w16[t & 15] = rol(w16[(t + 13) & 15] ^ w16[(t + 8) & 15] ^ w16[(t + 2) & 15] ^ w16[t & 15], 1);
  return w16[t & 15];
}

#define QBX_ROUND(f, k, v, w, x, y, z, t)                  \
  z += (f) + scheduleWord(w16, t) + (k) + rol(v, 5);      \
  w = rol(w, 30);
#define QBX_FIVE(F, k)                                   \
  QBX_ROUND(F(b, c, d), k, a, b, c, d, e, t)             \
  QBX_ROUND(F(a, b, c), k, e, a, b, c, d, t + 1)         \
  QBX_ROUND(F(e, a, b), k, d, e, a, b, c, t + 2)         \
  QBX_ROUND(F(d, e, a), k, c, d, e, a, b, t + 3)         \
  QBX_ROUND(F(c, d, e), k, b, c, d, e, a, t + 4)
#define QBX_CHOOSE(x, y, z) ((x & (y ^ z)) ^ z)
#define QBX_PARITY(x, y, z) (x ^ y ^ z)
#define QBX_MAJORITY(x, y, z) (((x | y) & z) | (x & y))

void transformOne(uint32_t state[5], uint8_t* data, bool writeBack) {
  uint32_t w16[16];
  for (int t = 0; t < 16; t++) w16[t] = load32be(data + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  int t = 0;
  for (; t < 20; t += 5) { QBX_FIVE(QBX_CHOOSE, 0x5A827999u) }
  for (; t < 40; t += 5) { QBX_FIVE(QBX_PARITY, 0x6ED9EBA1u) }
  for (; t < 60; t += 5) { QBX_FIVE(QBX_MAJORITY, 0x8F1BBCDCu) }
  for (; t < 80; t += 5) { QBX_FIVE(QBX_PARITY, 0xCA62C1D6u) }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // After round 79 the schedule holds W[64..79].
  if (writeBack)
    for (int i = 0; i < 16; i++) store32le(data + 4 * i, w16[i]);
}

#undef QBX_ROUND
#undef QBX_FIVE
#undef QBX_CHOOSE
#undef QBX_PARITY
#undef QBX_MAJORITY

}  // namespace

void sha1BlocksPortable(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  for (; blocks > 0; blocks--, data += 64) transformOne(state, data, writeBack);
}

void sha1Blocks(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
#if QBX_X86_CRYPTO
  if (CryptoAcceleration::useSha()) {
    sha1BlocksShaNi(state, data, blocks, writeBack);
    return;
  }
#endif
  sha1BlocksPortable(state, data, blocks, writeBack);
}

void Sha1::init() {
  state[0] = 0x67452301u;
  state[1] = 0xEFCDAB89u;
  state[2] = 0x98BADCFEu;
  state[3] = 0x10325476u;
  state[4] = 0xC3D2E1F0u;
  bitCount[0] = bitCount[1] = 0;
}

void Sha1::update(uint8_t* data, size_t length, bool handsOff) {
  size_t j = (bitCount[0] >> 3) & 63;
  const uint64_t bits = (uint64_t(bitCount[1]) << 32 | bitCount[0]) + uint64_t(length) * 8;
  bitCount[0] = uint32_t(bits);
  bitCount[1] = uint32_t(bits >> 32);

  size_t i = 0;
  if (j + length >= 64) {
    memcpy(block + j, data, 64 - j);
    // The context's own block is never read again before it is refilled.
    sha1Blocks(state, block, 1, false);
    i = 64 - j;
    const size_t whole = (length - i) / 64;
    if (whole > 0) {
      // Hands-off transforms work on a copy; reading the caller's bytes
      // without writing back is the same thing.
      sha1Blocks(state, data + i, whole, !handsOff);
      i += whole * 64;
    }
    j = 0;
  }
  if (length > i) memcpy(block + j, data + i, length - i);
}

void Sha1::update(const uint8_t* data, size_t length) {
  // Safe: with hands-off the data is only read.
  update(const_cast<uint8_t*>(data), length, true);
}

void Sha1::final(uint32_t digest[5], bool handsOff) {
  uint8_t count[8];
  for (int k = 0; k < 4; k++) {
    count[k] = uint8_t(bitCount[1] >> (24 - 8 * k));
    count[4 + k] = uint8_t(bitCount[0] >> (24 - 8 * k));
  }
  uint8_t pad = 0x80;
  update(&pad, 1, handsOff);
  // Zero bytes up to 56 modulo 64, in one step (the same as one at a time).
  const size_t j = (bitCount[0] >> 3) & 63;
  uint8_t zeros[64] = {};
  update(zeros, (j <= 56 ? 56 : 120) - j, handsOff);
  update(count, 8, handsOff);
  for (int k = 0; k < 5; k++) digest[k] = state[k];
  secureZero(this, sizeof(*this));
}

}  // namespace qbx
