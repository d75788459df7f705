/*
 * Implements ArchiveCipher. setPassword gets a key and vector through the cached derivation and
 * hands them to init. init expands the key into decryption round keys and loads the chain.
 * decryptBlocks runs CBC over whole blocks, and the chain carries over between calls. The
 * destructor wipes all four key buffers.
 */
#include "crypto/archive_cipher.h"

#include <cstring>

#include "crypto/aes.h"
#include "platform/secure_zero.h"

namespace qbx {

ArchiveCipher::ArchiveCipher() {
  Aes::buildTables();
  memset(chain, 0, sizeof(chain));
  memset(roundKeys, 0, sizeof(roundKeys));
  memset(derivedKey, 0, sizeof(derivedKey));
  memset(derivedIv, 0, sizeof(derivedIv));
  initialised = false;
}

ArchiveCipher::~ArchiveCipher() {
  secureZero(chain, sizeof(chain));
  secureZero(roundKeys, sizeof(roundKeys));
  secureZero(derivedKey, sizeof(derivedKey));
  secureZero(derivedIv, sizeof(derivedIv));
}

void ArchiveCipher::init(const uint8_t key[16], const uint8_t iv[16]) {
  Aes::expandKey(key, roundKeys);
  // Conversion must come after expansion, because decryptCbc takes the round keys in decryption
  // form.
  Aes::toDecryptionKeys(roundKeys);
  memcpy(chain, iv, 16);
  initialised = true;
}

void ArchiveCipher::setPassword(const wchar16* password, const uint8_t* salt, bool handsOff,
                                bool skip) {
  if (skip) return;
  if (!KeyDerivation::deriveCached(password, salt, handsOff, derivedKey, derivedIv)) return;
  init(derivedKey, derivedIv);
}

int64_t ArchiveCipher::decryptBlocks(uint8_t* buffer, int64_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  // For example, a length of 40 gives 2 blocks: 32 bytes are decrypted and the last 8 are left
  // untouched.
  const uint64_t blocks = uint64_t(length) / 16;
  Aes::decryptCbc(roundKeys, chain, buffer, size_t(blocks));
  return int64_t(blocks * 16);
}

}  // namespace qbx
