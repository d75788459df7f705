// AES-128 CBC encryption for the packer: the counterpart of ArchiveCipher.
// Key and initial vector come from the same derivation (and key cache) as
// the decoder's, so whatever is encrypted here decrypts in the module.
//
//   AesEncryptor enc;
//   uint8_t salt[8]; AesEncryptor::makeSalt(salt);
//   enc.setPassword(u"secret", salt, /*handsOff=*/false);  // unpack version 29
//   std::vector<uint8_t> stored = enc.encryptPadded(data, size);
//
// handsOff is the format's version switch: false for entries of unpack
// version 29 and for headers of archives whose encryption version is below
// 36 (what this packer writes), true from version 36 on.
// Each entry and each encrypted header gets its own setPassword (or init),
// which restarts the chain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/key_derivation.h"
#include "platform/file_handle.h"

namespace qbx {

class AesEncryptor {
 public:
  AesEncryptor();
  ~AesEncryptor();
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // Derives key and vector from (password, salt or null, handsOff) exactly as
  // ArchiveCipher::setPassword does, then init(). False for an empty
  // password (nothing changes then).
  bool setPassword(const wchar16* password, const uint8_t* salt, bool handsOff);
  // Sets the key (expanded for encryption) and chain = iv.
  void init(const uint8_t key[16], const uint8_t iv[16]);

  // Encrypts the whole 16-byte blocks of the buffer in place, chaining
  // across calls; returns the bytes encrypted (length rounded down to 16).
  size_t encryptBlocks(uint8_t* buffer, size_t length);
  // Copies the data, pads it with `padByte` up to a multiple of 16 (nothing
  // is added when it already is one; an empty input stays empty) and
  // encrypts the copy.
  std::vector<uint8_t> encryptPadded(const uint8_t* data, size_t length, uint8_t padByte = 0);

  static size_t paddedSize(size_t length) { return (length + 15) & ~size_t(15); }
  // Eight random bytes from the system's random source.
  static void makeSalt(uint8_t salt[kSaltSize]);

  const uint8_t* derivedKey() const { return key_; }
  const uint8_t* derivedIv() const { return iv_; }

 private:
  uint8_t roundKeys_[11][16];
  uint8_t chain_[16];
  uint8_t key_[16];
  uint8_t iv_[16];
};

// One block with forward round keys (Aes::expandKey); in and out may alias.
void aesEncryptBlock(const uint8_t roundKeys[11][16], const uint8_t in[16], uint8_t out[16]);

}  // namespace qbx
