/*
 * Gives the archive writer a salt for each header, either the fixed one or a random one. It
 * encrypts each header with a fresh AesEncryptor keyed from the password, the salt and handsOff.
 */
#include "qbxpack/header_encryptor.h"

#include <algorithm>

#include "qbxpack/aes_encrypt.h"

namespace qbx::pack {

void AesHeaderEncryptor::makeSalt(uint8_t salt[8]) {
  if (fixedSalt)
    std::copy(fixedSalt->begin(), fixedSalt->end(), salt);
  else
    AesEncryptor::makeSalt(salt);
}

void AesHeaderEncryptor::encrypt(const uint8_t salt[8], uint8_t* data, size_t size) {
  AesEncryptor encryptor;
  encryptor.setPassword(password_.c_str(), salt, handsOff_);
  encryptor.encryptBlocks(data, size);
}

}  // namespace qbx::pack
