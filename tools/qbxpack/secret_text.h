// A password in the packer: held in one buffer of its own that is zeroed
// when the text is replaced or destroyed, never copied (only moved), and
// never printed. Helpers to take it from a file and to scrub the copies the
// command line leaves behind.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qbx::pack {

class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;

  // Replaces the text (the old one is zeroed first).
  void assign(const char* text, size_t size);
  // Zeroes and empties the buffer.
  void wipe();

  const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }
  size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }

 private:
  std::vector<char> bytes_;  // the text and its terminator, or nothing
};

// Overwrites a string's characters with zeros and empties it.
void wipeString(std::string& text);

// The first line of a file (without its line break: "\n" or "\r\n") as the
// password. False with a message (never holding the password) when the
// file cannot be read; an empty first line gives an empty text.
bool readPasswordFile(const std::string& path, SecretText& password, std::string& error);

}  // namespace qbx::pack
