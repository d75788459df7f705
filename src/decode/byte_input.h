// The byte source of the PPM model's block header and range decoder. The LZ
// decoder implements it over its packed-input buffer (refilling from the pipe
// when the read position passes 0x7FE2); tests implement it over memory.
#pragma once
#include <cstdint>

namespace qbx {

class ByteInput {
 public:
  virtual uint8_t nextByte() = 0;

 protected:
  ~ByteInput() = default;
};

}  // namespace qbx
