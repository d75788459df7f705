// A range decoder for the carry-propagating coder of the independent PPM
// implementation the tests check our model against (the same model, another
// coder). Only the coder differs, so our PpmModel decodes such a stream
// through this class unchanged. Used by tests and the benchmark.
//
// Stream: one zero byte, then the first four bytes of code (big-endian).
// range starts at 0xFFFFFFFF; after every symbol, while range < 2^24 one
// byte is shifted into code and range grows by 8 bits.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

class CarryRangeDecoder {
 public:
  CarryRangeDecoder(const uint8_t* data, size_t size) : pos(data), end(data + size) {
    nextByte();
    for (int i = 0; i < 4; ++i) code = (code << 8) | nextByte();
  }

  uint32_t getCount(uint32_t total) { return code / (range /= total); }

  void decode(uint32_t start, uint32_t size) {
    code -= start * range;
    range *= size;
    normalise();
  }

  bool decodeBit(uint32_t p) {
    uint32_t bound = (range >> 14) * p;
    bool predicted = code < bound;
    if (predicted) {
      range = bound;
    } else {
      code -= bound;
      range -= bound;
    }
    normalise();
    return predicted;
  }

  size_t consumed(const uint8_t* data) const { return static_cast<size_t>(pos - data); }

 private:
  uint8_t nextByte() { return pos < end ? *pos++ : 0; }
  void normalise() {
    while (range < (1u << 24)) {
      code = (code << 8) | nextByte();
      range <<= 8;
    }
  }

  const uint8_t* pos;
  const uint8_t* end;
  uint32_t code = 0;
  uint32_t range = 0xFFFFFFFF;
};

}  // namespace qbx
