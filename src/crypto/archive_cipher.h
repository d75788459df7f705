// Decryption of encrypted entries and block headers: AES-128 in CBC mode,
// keyed from the archive password and the entry's (or header's) salt.
//
//   ArchiveCipher cipher;                       // builds the AES tables
//   cipher.setPassword(password, salt, handsOff, skip);
//   if (cipher.initialised) cipher.decryptBlocks(buffer, length);
//
// handsOff: for entries, the entry's unpack version is 36 or more; for
// encrypted headers, the archive's encryption version is 36 or more.
// skip: for entries, the unpack version is below 29 (nothing is derived and
// the cipher keeps whatever state it had; such an entry then fails its CRC
// check); always false for headers.
#pragma once
#include <cstdint>

#include "crypto/key_derivation.h"
#include "platform/file_handle.h"

namespace qbx {

class ArchiveCipher {
 public:
  // The CBC chaining value: the initial vector, then the last ciphertext
  // block decrypted.
  uint8_t chain[16];
  // Decryption form: keys 1 to 9 passed through the inverse column mixing.
  uint8_t roundKeys[11][16];
  uint8_t derivedKey[kKeySize];
  uint8_t derivedIv[kKeySize];
  // Set by init(); an empty password or skip leaves it as it was (false for
  // a new cipher). An uninitialised cipher still decrypts deterministically
  // with all-zero keys, giving garbage that fails the caller's CRC check.
  bool initialised;

  ArchiveCipher();
  ~ArchiveCipher();
  ArchiveCipher(const ArchiveCipher&) = delete;
  ArchiveCipher& operator=(const ArchiveCipher&) = delete;

  // Expands the key, converts it for decryption and sets chain = iv.
  void init(const uint8_t key[16], const uint8_t iv[16]);

  // Derives key and vector (or takes them from the process-wide key cache)
  // and calls init(). Returns without touching the cipher when the password
  // is null or empty or skip is set. salt: 8 bytes or null. At most the
  // first 126 UTF-16 units of the password are used.
  void setPassword(const wchar16* password, const uint8_t* salt, bool handsOff, bool skip);
  // The same for a narrow password in the ANSI code page: converted to
  // UTF-16 into 128 units with at most 127 written (a longer password is cut
  // to 126 units), then as above.
  void setPassword(const char* password, const uint8_t* salt, bool handsOff, bool skip);

  // Decrypts the whole 16-byte blocks of the buffer in place; returns the
  // number of bytes decrypted (length rounded down to 16). Bytes after the
  // last whole block are left alone. A null buffer or a length of 0 or less
  // does nothing and returns 0. The chain carries over, so a stream may be
  // decrypted in pieces of whole blocks.
  int64_t decryptBlocks(uint8_t* buffer, int64_t length);
};

}  // namespace qbx
