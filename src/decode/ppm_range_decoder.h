// The carry-less range decoder of PPM blocks.
//
// State (all unsigned 32-bit, wrapping):
//   low    lower end of the current interval, in the coder's 32-bit window
//   range  width of the interval; after normalise() range >= 2^15 and the
//          interval [low, low + range) straddles a 2^24 boundary or is wide
//   code   the 32 input bits under the window; for a valid stream
//          code - low < range
// Normalising shifts in one input byte while the top byte of low and of
// low + range agree, or, when range has fallen below 2^15, after cutting
// range down to the next 2^15 boundary above low.
#pragma once
#include <cstdint>

#include "decode/byte_input.h"

namespace qbx {

class PpmRangeDecoder {
 public:
  void start(ByteInput& in) {
    input = &in;
    low = 0;
    code = 0;
    range = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) code = (code << 8) | in.nextByte();
  }

  // A count in [0, total) for a valid stream; total or more means damage.
  uint32_t getCount(uint32_t total) {
    range /= total;
    if (range == 0) return total;  // a total wider than the interval: damage
    return (code - low) / range;
  }

  void decode(uint32_t lowCount, uint32_t size) {
    low += range * lowCount;
    range *= size;
    normalise();
  }

  // Binary context with probability p (scale 2^14) of the predicted symbol.
  bool decodeBit(uint32_t p) {
    range >>= 14;
    uint32_t bound = range * p;
    bool predicted = code - low < bound;
    if (predicted) {
      range = bound;
    } else {
      low += bound;
      range *= (1u << 14) - p;
    }
    normalise();
    return predicted;
  }

  void normalise() {
    for (;;) {
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) return;
        range = (0u - low) & 0x7FFF;
      }
      code = (code << 8) | input->nextByte();
      range <<= 8;
      low <<= 8;
    }
  }

  ByteInput* input = nullptr;
  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;
};

}  // namespace qbx
