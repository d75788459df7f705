// Encryption of an archive made by `qbxpack create --password`: the
// password as the module hashes it, entry data encrypted with a fresh salt
// per entry, and headers encrypted with a fresh salt per header.
//
// The module reads a password as narrow text in its ANSI code page (UTF-8
// on Linux) of at most 127 bytes and converts it to UTF-16 for the key
// derivation, keeping at most 126 units. PasswordKey does exactly that
// conversion, so any password the module's prompt accepts (non-ASCII ones
// included) gives the module's key.
//
// Keys are derived without the process-wide key cache (every salt is new,
// so the cache would only keep the password in memory); key material and
// the converted password are zeroed after use.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/key_derivation.h"
#include "qbxpack/archive_writer.h"
#include "qbxpack/secret_text.h"

namespace qbx::pack {

// The longest password the module's prompt takes (its 128-byte field).
constexpr size_t kMaxPasswordBytes = 127;

class PasswordKey {
 public:
  PasswordKey() = default;
  ~PasswordKey();
  PasswordKey(const PasswordKey&) = delete;
  PasswordKey& operator=(const PasswordKey&) = delete;

  // False with a message (never holding the password) for an empty
  // password, one longer than kMaxPasswordBytes, or one with a control
  // character (a line break cannot be typed at the prompt).
  bool set(const SecretText& password, std::string& error);
  bool empty() const { return units_[0] == 0; }
  const wchar16* units() const { return units_; }

 private:
  wchar16 units_[kPasswordUnits + 2] = {};
};

// The entry's data encrypted (AES-128 CBC, zero padding to whole 16-byte
// blocks) with a key from the password and a fresh random salt, written to
// salt. handsOff: unpack version 36 or more.
Bytes encryptEntryData(const PasswordKey& password, bool handsOff, const uint8_t* data, size_t size,
                       std::array<uint8_t, 8>& salt);

// Encrypts an entry's payload (file data or sub-block data, already coded)
// in place and marks the description: Encrypted, the fresh salt, and unpack
// version `format` (29 or 36), which tells the module how to derive the key.
void sealEntry(const PasswordKey& password, int format, EntrySpec& desc, Bytes& payload);

// Header encryption for ArchiveWriter::setHeaderEncryptor. handsOff: the
// archive's encryption version is 36 or more. The key is not owned.
class PasswordHeaderEncryptor final : public HeaderEncryptor {
 public:
  PasswordHeaderEncryptor(const PasswordKey& password, bool handsOff) : password_(password), handsOff_(handsOff) {}
  void makeSalt(uint8_t salt[8]) override;
  void encrypt(const uint8_t salt[8], uint8_t* data, size_t size) override;

 private:
  const PasswordKey& password_;
  bool handsOff_;
};

}  // namespace qbx::pack
