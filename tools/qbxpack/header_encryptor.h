// Encrypted headers for the archive writer: AES-128 CBC with the key derived
// from the password and each header's salt (the module's own derivation).
#pragma once
#include <array>
#include <optional>
#include <string>

#include "qbxpack/archive_writer.h"

namespace qbx::pack {

class AesHeaderEncryptor : public HeaderEncryptor {
 public:
  // handsOff: true when the archive's encryption version is 36 or more.
  AesHeaderEncryptor(std::u16string password, bool handsOff)
      : password_(std::move(password)), handsOff_(handsOff) {}

  void makeSalt(uint8_t salt[8]) override;
  void encrypt(const uint8_t salt[8], uint8_t* data, size_t size) override;

  // Every header gets this salt instead of a random one (one key derivation
  // for the whole archive; tests).
  std::optional<std::array<uint8_t, 8>> fixedSalt;

 private:
  std::u16string password_;
  bool handsOff_;
};

}  // namespace qbx::pack
