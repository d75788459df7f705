// AES-128 encryption, byte by byte (SubBytes, ShiftRows, MixColumns with
// xtime). The packer encrypts at most what it writes, so clarity wins over
// speed here; the decoder's side is the one that is tuned.
#include "qbxpack/aes_encrypt.h"

#include <cstring>
#include <random>

#include "crypto/aes.h"
#include "platform/secure_zero.h"

namespace qbx {
namespace {

// Multiplies by 2 in GF(2^8), reducing with 0x1B on overflow. For example, 0x57 gives 0xAE, and
// 0x80 gives 0x1B.
inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

}  // namespace

// The state is column-major: byte 4*c+r is row r of column c, the same order as the input bytes.
void aesEncryptBlock(const uint8_t roundKeys[11][16], const uint8_t in[16], uint8_t out[16]) {
  const uint8_t* sbox = Aes::sbox();
  uint8_t s[16];
  // Key 0 is added first, then ten rounds follow; the tenth skips MixColumns.
  for (int k = 0; k < 16; k++) s[k] = uint8_t(in[k] ^ roundKeys[0][k]);
  for (int round = 1; round <= 10; round++) {
    // SubBytes and ShiftRows: row r of column c comes from column c + r.
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) t[4 * c + r] = sbox[s[4 * ((c + r) & 3) + r]];
    if (round < 10) {
      for (int c = 0; c < 4; c++) {
        uint8_t* col = t + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const uint8_t all = uint8_t(a0 ^ a1 ^ a2 ^ a3);
        // a0 ^ all ^ xtime(a0 ^ a1) equals 2*a0 ^ 3*a1 ^ a2 ^ a3, which is the MixColumns row,
        // with the rows rotating for col[1..3].
        col[0] = uint8_t(a0 ^ all ^ xtime(uint8_t(a0 ^ a1)));
        col[1] = uint8_t(a1 ^ all ^ xtime(uint8_t(a1 ^ a2)));
        col[2] = uint8_t(a2 ^ all ^ xtime(uint8_t(a2 ^ a3)));
        col[3] = uint8_t(a3 ^ all ^ xtime(uint8_t(a3 ^ a0)));
      }
    }
    for (int k = 0; k < 16; k++) s[k] = uint8_t(t[k] ^ roundKeys[round][k]);
  }
  // All the work happens in the local s, which is copied out at the end, so in and out may be the
  // same buffer.
  memcpy(out, s, 16);
}

AesEncryptor::AesEncryptor() {
  memset(roundKeys_, 0, sizeof(roundKeys_));
  memset(chain_, 0, sizeof(chain_));
  memset(key_, 0, sizeof(key_));
  memset(iv_, 0, sizeof(iv_));
}

AesEncryptor::~AesEncryptor() {
  secureZero(roundKeys_, sizeof(roundKeys_));
  secureZero(chain_, sizeof(chain_));
  secureZero(key_, sizeof(key_));
  secureZero(iv_, sizeof(iv_));
}

bool AesEncryptor::setPassword(const wchar16* password, const uint8_t* salt, bool handsOff) {
  uint8_t key[16], iv[16];
  // When derivation fails, init is skipped and the previous key and chain stay as they were. The
  // local copies are wiped in either case.
  const bool ok = KeyDerivation::deriveCached(password, salt, handsOff, key, iv);
  if (ok) init(key, iv);
  secureZero(key, sizeof(key));
  secureZero(iv, sizeof(iv));
  return ok;
}

void AesEncryptor::init(const uint8_t key[16], const uint8_t iv[16]) {
  memcpy(key_, key, 16);
  memcpy(iv_, iv, 16);
  Aes::expandKey(key, roundKeys_);
  // Each encrypted block replaces chain_, so successive encryptBlocks calls continue one CBC chain
  // until the next init.
  memcpy(chain_, iv, 16);
}

size_t AesEncryptor::encryptBlocks(uint8_t* buffer, size_t length) {
  // Trailing bytes short of a block are left untouched. For example, length 40 encrypts 2 blocks
  // and returns 32.
  const size_t blocks = length / 16;
  for (size_t b = 0; b < blocks; b++) {
    uint8_t* p = buffer + 16 * b;
    for (int k = 0; k < 16; k++) p[k] ^= chain_[k];
    aesEncryptBlock(roundKeys_, p, p);
    memcpy(chain_, p, 16);
  }
  return blocks * 16;
}

std::vector<uint8_t> AesEncryptor::encryptPadded(const uint8_t* data, size_t length,
                                                 uint8_t padByte) {
  std::vector<uint8_t> out;
  // For empty input the data pointer is never used, and paddedSize(0) is 0, so the result stays
  // empty.
  if (length > 0) out.assign(data, data + length);
  // For example, length 20 is padded to 32 with twelve pad bytes.
  out.resize(paddedSize(length), padByte);
  encryptBlocks(out.data(), out.size());
  return out;
}

void AesEncryptor::makeSalt(uint8_t salt[kSaltSize]) {
  std::random_device source;
  // Each 32-bit draw fills four salt bytes, low byte first, so eight bytes take two draws.
  for (int k = 0; k < kSaltSize; k += 4) {
    const uint32_t r = source();
    for (int j = 0; j < 4; j++) salt[k + j] = uint8_t(r >> (8 * j));
  }
}

}  // namespace qbx
