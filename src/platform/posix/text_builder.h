// A growing zero-terminated text for the launchers and configuration files
// the system actions write: always terminated, so text() can go straight to
// a system call.
#pragma once
#include <cstddef>

#include "platform/grow_array.h"
#include "platform/text.h"

namespace qbx {

class TextBuilder {
 public:
  TextBuilder() { bytes_.push(0); }
  void add(const char* text, size_t length) {
    bytes_.setCount(bytes_.count() - 1);
    bytes_.append(text, length);
    bytes_.push(0);
  }
  void add(const char* text) { add(text, textLength(text)); }
  void add(char c) { add(&c, 1); }
  const char* text() const { return bytes_.data(); }
  size_t length() const { return bytes_.count() - 1; }

 private:
  GrowArray<char> bytes_;
};

}  // namespace qbx
