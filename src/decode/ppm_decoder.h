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

// The codes that follow the escape byte among a PPM block's decoded bytes.
// Any code not listed stands for the escape byte itself as a literal (the
// encoder writes kPpmEscapedLiteral).
enum PpmEscapeCode : int32_t {
  kPpmEndOfBlock = 0,      // a new block header follows (LZ tables or PPM)
  kPpmEscapedLiteral = 1,  // the escape byte as data
  kPpmEndOfData = 2,       // the end of the entry's data
  kPpmFilter = 3,          // a filter record follows
  kPpmMatch = 4,           // distance - 2 (3 bytes, big-endian), length - 32
  kPpmRun = 5,             // length - 4 of a run of the previous byte
};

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
