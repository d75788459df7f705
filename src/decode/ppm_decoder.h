// PPM blocks of the packed stream: the block header and the byte decoder.
//
// The LZ decoder owns one PpmDecoder for the whole run. When a block header
// has its top bit set it calls startBlock, then decodeChar once per byte;
// the escape codes inside the decoded bytes are its business. The model and
// its heap survive block and entry boundaries; a block header either keeps
// the model or starts it afresh.
#pragma once
#include <cstdint>

#include "decode/byte_input.h"
#include "decode/ppm_model.h"
#include "decode/ppm_range_decoder.h"

namespace qbx {

class PpmDecoder {
 public:
  // Reads a PPM block header (flags byte with the top bit set, then the
  // memory size and the escape byte when the flags say so) and starts the
  // range decoder on the following bytes. May set escapeByte. Returns false
  // when the header continues a model that does not exist or asks for
  // order 1 (which also discards the heap). Keeps `in` for decodeChar.
  bool startBlock(ByteInput& in, int32_t& escapeByte);

  // The next byte (0..255), or -1 for a data error.
  int32_t decodeChar() { return model.decodeSymbol(rc); }
  int32_t decodeChar(ByteInput& in) {
    rc.input = &in;
    return model.decodeSymbol(rc);
  }

  PpmModel model;
  PpmRangeDecoder rc;
};

}  // namespace qbx
