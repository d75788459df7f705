/*
 * Turns a checked password into the module's UTF-16 units, then encrypts entry payloads and
 * headers with them. Each encryption calls keyEncryptor with a newly made salt, so each payload
 * and each header gets its own key and IV, which are wiped once the cipher holds them. sealEntry
 * wraps encryptEntryData and records the Encrypted flag, the salt and the format in the
 * description. PasswordKey::set must succeed first, since every encryption reads its units.
 */
#include "qbxpack/entry_encryption.h"

#include "platform/secure_zero.h"
#include "platform/code_pages.h"
#include "qbxpack/aes_encrypt.h"

namespace qbx::pack {
namespace {

// A fresh cipher keyed from the password and salt (no key cache).
void keyEncryptor(AesEncryptor& encryptor, const PasswordKey& password, const uint8_t* salt, bool handsOff) {
  uint8_t key[kKeySize];
  uint8_t iv[kKeySize];
  KeyDerivation::derive(password.units(), salt, handsOff, key, iv);
  encryptor.init(key, iv);
  secureZero(key, sizeof key);
  secureZero(iv, sizeof iv);
}

}  // namespace

PasswordKey::~PasswordKey() { secureZero(units_, sizeof units_); }

bool PasswordKey::set(const SecretText& password, std::string& error) {
  // Wiped before the checks, so a failed set leaves the key empty instead of holding an earlier
  // password.
  secureZero(units_, sizeof units_);
  if (password.empty()) {
    error = "the password is empty";
    return false;
  }
  if (password.size() > kMaxPasswordBytes) {
    error = "the password is longer than " + std::to_string(kMaxPasswordBytes) +
            " bytes, more than the installer's password prompt takes";
    return false;
  }
  for (size_t i = 0; i < password.size(); i++) {
    unsigned char c = static_cast<unsigned char>(password.c_str()[i]);
    if (c < 0x20 || c == 0x7F) {
      error = "the password holds a control character, which cannot be typed at the installer's prompt";
      return false;
    }
  }
  // The module's conversion: the whole text into at most 126 units and a
  // terminator; a longer one keeps its converted beginning.
  ansiToWide(password.c_str(), units_, kPasswordUnits + 1);
  // The array holds kPasswordUnits + 2 units, so this last one stays a terminator whatever
  // ansiToWide wrote.
  units_[kPasswordUnits + 1] = 0;
  if (units_[0] == 0) {
    error = "the password is empty";
    return false;
  }
  return true;
}

Bytes encryptEntryData(const PasswordKey& password, bool handsOff, const uint8_t* data, size_t size,
                       std::array<uint8_t, 8>& salt) {
  AesEncryptor::makeSalt(salt.data());
  AesEncryptor encryptor;
  keyEncryptor(encryptor, password, salt.data(), handsOff);
  return encryptor.encryptPadded(data, size);
}

void sealEntry(const PasswordKey& password, int format, EntrySpec& desc, Bytes& payload) {
  std::array<uint8_t, 8> salt;
  // Format 36 or more selects the hands-off key derivation; the payload is replaced by its padded
  // ciphertext.
  payload = encryptEntryData(password, format >= 36, payload.data(), payload.size(), salt);
  desc.flags |= Encrypted;
  desc.salt = salt;
  desc.neededVersion = static_cast<uint8_t>(format);
}

void PasswordHeaderEncryptor::makeSalt(uint8_t salt[8]) { AesEncryptor::makeSalt(salt); }

void PasswordHeaderEncryptor::encrypt(const uint8_t salt[8], uint8_t* data, size_t size) {
  AesEncryptor encryptor;
  keyEncryptor(encryptor, password_, salt, handsOff_);
  encryptor.encryptBlocks(data, size);
}

}  // namespace qbx::pack
