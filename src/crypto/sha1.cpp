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

// The rounds, fully unrolled with the variables renamed instead of moved:
// round t works on (v, w, x, y, z) = the five words rotated by t. R0 takes
// the loaded words W[0..15]; the others first compute W[t] into w16[t & 15].
#define QBX_SCHED(t)                                                                   \
  (w16[(t)&15] = rol(w16[((t) + 13) & 15] ^ w16[((t) + 8) & 15] ^ w16[((t) + 2) & 15] ^ \
                         w16[(t)&15],                                                  \
                     1))
#define R0(v, w, x, y, z, t)                                          \
  z += ((w & (x ^ y)) ^ y) + w16[t] + 0x5A827999u + rol(v, 5);        \
  w = rol(w, 30);
#define R1(v, w, x, y, z, t)                                          \
  z += ((w & (x ^ y)) ^ y) + QBX_SCHED(t) + 0x5A827999u + rol(v, 5);  \
  w = rol(w, 30);
#define R2(v, w, x, y, z, t)                                          \
  z += (w ^ x ^ y) + QBX_SCHED(t) + 0x6ED9EBA1u + rol(v, 5);          \
  w = rol(w, 30);
#define R3(v, w, x, y, z, t)                                          \
  z += (((w | x) & y) | (w & x)) + QBX_SCHED(t) + 0x8F1BBCDCu + rol(v, 5); \
  w = rol(w, 30);
#define R4(v, w, x, y, z, t)                                          \
  z += (w ^ x ^ y) + QBX_SCHED(t) + 0xCA62C1D6u + rol(v, 5);          \
  w = rol(w, 30);

void transformOne(uint32_t state[5], uint8_t* data, bool writeBack) {
  uint32_t w16[16];
  for (int t = 0; t < 16; t++) w16[t] = load32be(data + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  R0(a, b, c, d, e, 0); R0(e, a, b, c, d, 1); R0(d, e, a, b, c, 2); R0(c, d, e, a, b, 3);
  R0(b, c, d, e, a, 4); R0(a, b, c, d, e, 5); R0(e, a, b, c, d, 6); R0(d, e, a, b, c, 7);
  R0(c, d, e, a, b, 8); R0(b, c, d, e, a, 9); R0(a, b, c, d, e, 10); R0(e, a, b, c, d, 11);
  R0(d, e, a, b, c, 12); R0(c, d, e, a, b, 13); R0(b, c, d, e, a, 14); R0(a, b, c, d, e, 15);
  R1(e, a, b, c, d, 16); R1(d, e, a, b, c, 17); R1(c, d, e, a, b, 18); R1(b, c, d, e, a, 19);
  R2(a, b, c, d, e, 20); R2(e, a, b, c, d, 21); R2(d, e, a, b, c, 22); R2(c, d, e, a, b, 23);
  R2(b, c, d, e, a, 24); R2(a, b, c, d, e, 25); R2(e, a, b, c, d, 26); R2(d, e, a, b, c, 27);
  R2(c, d, e, a, b, 28); R2(b, c, d, e, a, 29); R2(a, b, c, d, e, 30); R2(e, a, b, c, d, 31);
  R2(d, e, a, b, c, 32); R2(c, d, e, a, b, 33); R2(b, c, d, e, a, 34); R2(a, b, c, d, e, 35);
  R2(e, a, b, c, d, 36); R2(d, e, a, b, c, 37); R2(c, d, e, a, b, 38); R2(b, c, d, e, a, 39);
  R3(a, b, c, d, e, 40); R3(e, a, b, c, d, 41); R3(d, e, a, b, c, 42); R3(c, d, e, a, b, 43);
  R3(b, c, d, e, a, 44); R3(a, b, c, d, e, 45); R3(e, a, b, c, d, 46); R3(d, e, a, b, c, 47);
  R3(c, d, e, a, b, 48); R3(b, c, d, e, a, 49); R3(a, b, c, d, e, 50); R3(e, a, b, c, d, 51);
  R3(d, e, a, b, c, 52); R3(c, d, e, a, b, 53); R3(b, c, d, e, a, 54); R3(a, b, c, d, e, 55);
  R3(e, a, b, c, d, 56); R3(d, e, a, b, c, 57); R3(c, d, e, a, b, 58); R3(b, c, d, e, a, 59);
  R4(a, b, c, d, e, 60); R4(e, a, b, c, d, 61); R4(d, e, a, b, c, 62); R4(c, d, e, a, b, 63);
  R4(b, c, d, e, a, 64); R4(a, b, c, d, e, 65); R4(e, a, b, c, d, 66); R4(d, e, a, b, c, 67);
  R4(c, d, e, a, b, 68); R4(b, c, d, e, a, 69); R4(a, b, c, d, e, 70); R4(e, a, b, c, d, 71);
  R4(d, e, a, b, c, 72); R4(c, d, e, a, b, 73); R4(b, c, d, e, a, 74); R4(a, b, c, d, e, 75);
  R4(e, a, b, c, d, 76); R4(d, e, a, b, c, 77); R4(c, d, e, a, b, 78); R4(b, c, d, e, a, 79);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // After round 79 the schedule holds W[64..79].
  if (writeBack)
    for (int t = 0; t < 16; t++) store32le(data + 4 * t, w16[t]);
}

#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef QBX_SCHED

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
