#include "qbxpack/secret_text.h"

#include <cstdio>
#include <cstring>

#include "platform/secure_zero.h"

namespace qbx::pack {

SecretText::SecretText(SecretText&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretText::assign(const char* text, size_t size) {
  wipe();
  // One allocation of the final size: no copy is left behind by growth.
  std::vector<char> fresh(size + 1, 0);
  if (size != 0) std::memcpy(fresh.data(), text, size);
  bytes_ = std::move(fresh);
}

void SecretText::wipe() {
  if (!bytes_.empty()) secureZero(bytes_.data(), bytes_.size());
  bytes_.clear();
  bytes_.shrink_to_fit();
}

void wipeString(std::string& text) {
  if (!text.empty()) secureZero(text.data(), text.size());
  text.clear();
}

bool readPasswordFile(const std::string& path, SecretText& password, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read the password file \"" + path + "\"";
    return false;
  }
  // A password is at most a few hundred bytes; a longer first line is
  // taken whole and refused later for its length.
  char buffer[4096];
  size_t got = std::fread(buffer, 1, sizeof buffer, file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    secureZero(buffer, sizeof buffer);
    error = "cannot read the password file \"" + path + "\"";
    return false;
  }
  size_t length = 0;
  while (length < got && buffer[length] != '\n') length++;
  if (length > 0 && buffer[length - 1] == '\r') length--;
  password.assign(buffer, length);
  secureZero(buffer, sizeof buffer);
  return true;
}

}  // namespace qbx::pack
