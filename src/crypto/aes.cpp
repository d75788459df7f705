// Portable AES-128 decryption with 32-bit tables.
//
// A column is handled as one little-endian word (row r in bits 8r..8r+7).
// decTable[r][x] is the column that InvSubBytes and InvMixColumns make from
// byte x standing in row r: decTable[0][x] = (0e, 09, 0d, 0b) * InvS[x] in
// rows 0..3, and decTable[r] is that word rotated up by r rows. A middle
// round, with InvShiftRows taking row r of output column c from input
// column c - r, is then
//   out[c] = T0[in[c].row0] ^ T1[in[c-1].row1] ^ T2[in[c-2].row2] ^
//            T3[in[c-3].row3] ^ key[c].
// The round-key conversion uses decTable[r][S[x]], which is InvMixColumns of
// byte x alone.
#include "crypto/aes.h"

#include <cstring>

#include "crypto/crypto_acceleration.h"
#include "platform/secure_zero.h"
#include "crypto/x86_crypto.h"

namespace qbx {
namespace {

uint8_t sBox[256];
uint8_t invSBox[256];
uint32_t decTable[4][256];

inline uint32_t load32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

inline uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

uint8_t gfMul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  while (b) {
    if (b & 1) p ^= a;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return p;
}

void build() {
  // Powers and logarithms of the generator 3.
  uint8_t power[256], logarithm[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = gfMul(x, 3);
  }
  uint8_t s[256];
  for (int i = 0; i < 256; i++) {
    const uint8_t inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    s[i] = uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                   rotl8(inverse, 4) ^ 0x63);
    invSBox[s[i]] = uint8_t(i);
  }
  for (int i = 0; i < 256; i++) {
    const uint8_t y = invSBox[i];
    const uint32_t col = uint32_t(gfMul(y, 0x0E)) | uint32_t(gfMul(y, 0x09)) << 8 |
                         uint32_t(gfMul(y, 0x0D)) << 16 | uint32_t(gfMul(y, 0x0B)) << 24;
    for (int r = 0; r < 4; r++) decTable[r][i] = rotl32(col, 8 * r);
  }
  // S-box entry 0 marks the tables as built, so it is written last.
  memcpy(sBox + 1, s + 1, 255);
  sBox[0] = s[0];
}

}  // namespace

void Aes::buildTables() {
  if (sBox[0] == 0) build();
}

const uint8_t* Aes::sbox() {
  buildTables();
  return sBox;
}

const uint8_t* Aes::inverseSbox() {
  buildTables();
  return invSBox;
}

void Aes::expandKey(const uint8_t key[16], uint8_t roundKeys[11][16]) {
  buildTables();
  memcpy(roundKeys[0], key, 16);
  uint8_t rcon = 1;
  for (int round = 1; round <= 10; round++) {
    const uint8_t* prev = roundKeys[round - 1];
    uint8_t* next = roundKeys[round];
    // First word: RotWord, SubWord, round constant.
    next[0] = uint8_t(prev[0] ^ sBox[prev[13]] ^ rcon);
    next[1] = uint8_t(prev[1] ^ sBox[prev[14]]);
    next[2] = uint8_t(prev[2] ^ sBox[prev[15]]);
    next[3] = uint8_t(prev[3] ^ sBox[prev[12]]);
    for (int k = 4; k < 16; k++) next[k] = uint8_t(prev[k] ^ next[k - 4]);
    rcon = uint8_t((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
  }
}

void Aes::toDecryptionKeys(uint8_t roundKeys[11][16]) {
  buildTables();
  for (int round = 1; round <= 9; round++) {
    for (int c = 0; c < 4; c++) {
      uint8_t* p = roundKeys[round] + 4 * c;
      const uint32_t mixed = decTable[0][sBox[p[0]]] ^ decTable[1][sBox[p[1]]] ^
                             decTable[2][sBox[p[2]]] ^ decTable[3][sBox[p[3]]];
      store32le(p, mixed);
    }
  }
}

namespace {

// Round keys as column words (rk[4 * round + c]), loaded once per call.
void loadKeyWords(const uint8_t roundKeys[11][16], uint32_t rk[44]) {
  for (int r = 0; r < 11; r++)
    for (int c = 0; c < 4; c++) rk[4 * r + c] = load32le(roundKeys[r] + 4 * c);
}

inline void decryptWords(const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* t0 = decTable[0];
  const uint32_t* t1 = decTable[1];
  const uint32_t* t2 = decTable[2];
  const uint32_t* t3 = decTable[3];
  uint32_t s0 = load32le(in) ^ rk[40];
  uint32_t s1 = load32le(in + 4) ^ rk[41];
  uint32_t s2 = load32le(in + 8) ^ rk[42];
  uint32_t s3 = load32le(in + 12) ^ rk[43];
  for (int round = 9; round >= 1; round--) {
    const uint32_t* k = rk + 4 * round;
    const uint32_t n0 =
        t0[s0 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ k[0];
    const uint32_t n1 =
        t0[s1 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ k[1];
    const uint32_t n2 =
        t0[s2 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ k[2];
    const uint32_t n3 =
        t0[s3 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ k[3];
    s0 = n0;
    s1 = n1;
    s2 = n2;
    s3 = n3;
  }
  // Last round: InvShiftRows and InvSubBytes only.
  const uint8_t* inv = invSBox;
  const uint32_t o0 = uint32_t(inv[s0 & 0xFF]) | uint32_t(inv[(s3 >> 8) & 0xFF]) << 8 |
                      uint32_t(inv[(s2 >> 16) & 0xFF]) << 16 | uint32_t(inv[s1 >> 24]) << 24;
  const uint32_t o1 = uint32_t(inv[s1 & 0xFF]) | uint32_t(inv[(s0 >> 8) & 0xFF]) << 8 |
                      uint32_t(inv[(s3 >> 16) & 0xFF]) << 16 | uint32_t(inv[s2 >> 24]) << 24;
  const uint32_t o2 = uint32_t(inv[s2 & 0xFF]) | uint32_t(inv[(s1 >> 8) & 0xFF]) << 8 |
                      uint32_t(inv[(s0 >> 16) & 0xFF]) << 16 | uint32_t(inv[s3 >> 24]) << 24;
  const uint32_t o3 = uint32_t(inv[s3 & 0xFF]) | uint32_t(inv[(s2 >> 8) & 0xFF]) << 8 |
                      uint32_t(inv[(s1 >> 16) & 0xFF]) << 16 | uint32_t(inv[s0 >> 24]) << 24;
  store32le(out, o0 ^ rk[0]);
  store32le(out + 4, o1 ^ rk[1]);
  store32le(out + 8, o2 ^ rk[2]);
  store32le(out + 12, o3 ^ rk[3]);
}

}  // namespace

void Aes::decryptBlock(const uint8_t roundKeys[11][16], const uint8_t in[16], uint8_t out[16]) {
  buildTables();
  uint32_t rk[44];
  loadKeyWords(roundKeys, rk);
  decryptWords(rk, in, out);
  secureZero(rk, sizeof(rk));
}

void Aes::decryptCbcPortable(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                             size_t blocks) {
  buildTables();
  uint32_t rk[44];
  loadKeyWords(roundKeys, rk);
  uint8_t cipher[16], plain[16];
  for (; blocks > 0; blocks--, data += 16) {
    memcpy(cipher, data, 16);
    decryptWords(rk, cipher, plain);
    for (int k = 0; k < 16; k++) data[k] = uint8_t(plain[k] ^ chain[k]);
    memcpy(chain, cipher, 16);
  }
  secureZero(rk, sizeof(rk));
}

void Aes::decryptCbc(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                     size_t blocks) {
#if QBX_X86_CRYPTO
  if (CryptoAcceleration::useAes()) {
    aesDecryptCbcNi(roundKeys, chain, data, blocks);
    return;
  }
#endif
  decryptCbcPortable(roundKeys, chain, data, blocks);
}

}  // namespace qbx
