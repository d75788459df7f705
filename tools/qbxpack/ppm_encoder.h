// The PPM block encoder of the packer: the same model as the decoder
// (decode/ppm_model.h) driven by the carry-less range encoder that matches
// decode/ppm_range_decoder.h.
//
// A PPM block in the packed stream:
//   flags byte   0x80 (PPM block) | 0x20 (restart: order and memory follow
//                and the model starts afresh) | 0x40 (escape byte follows) |
//                order bits (restart only: order = bits + 1, and above 16
//                order = 16 + 3 * (bits + 1 - 16))
//   [memory]     restart only: heap size in MB minus 1
//   [escape]     with 0x40: the new escape byte
//   range-coded model symbols. The escape byte introduces a control code:
//   0 end of the PPM block (a new block header follows), 2 end of the
//   entry's data, 4 a match (3 bytes distance - 2 big-endian, 1 byte
//   length - 32), 5 a run (1 byte length - 4, distance 1), and any other
//   value (we write 1) stands for the escape byte itself as a literal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/ppm_model.h"

namespace qbx {

class PpmRangeEncoder {
 public:
  void start(std::vector<uint8_t>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFF;
  }
  void encode(uint32_t start, uint32_t size, uint32_t total);
  void encodeBit(bool escape, uint32_t p);
  // Writes the last four bytes; the decoder has then read exactly the stream.
  void flush();

 private:
  void normalise();

  std::vector<uint8_t>* out = nullptr;
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFF;
};

class PpmEncoder {
 public:
  // Orders a block header can carry: 2..16, then 19, 22, ..., 64. Others are
  // rounded down to one of these.
  static int representableOrder(int order);

  // Appends a PPM block header to out and starts the range coder there.
  // restart: start a model of this order and memory (1..256 MB); otherwise
  // the model continues (order and memoryMb are ignored). escapeByte: 0..255
  // to set it in the header, -1 to keep the current one.
  void startBlock(std::vector<uint8_t>& out, int order, int memoryMb, bool restart,
                  int escapeByte);
  // One raw model symbol (a data byte or part of a control code).
  void encodeByte(int c);
  // A data byte: the escape byte itself is written as escape, 1.
  void encodeLiteral(int c);
  // Copies length (32..287) bytes from distance (2..2^24 + 1).
  void encodeMatch(uint32_t distance, uint32_t length);
  // Repeats the previous byte length (4..259) times.
  void encodeRun(uint32_t length);
  // escape, 0 and the coder's final bytes: a new block header must follow.
  void endBlock();
  // escape, 2 and the coder's final bytes: the end of the entry's data.
  void endData();

  bool hasModel() const { return model.hasHeap(); }
  int escapeByte() const { return escape; }
  // The decoder's non-solid reset sets its escape byte to 2.
  void resetEscapeByte() { escape = 2; }

  PpmModel model;

 private:
  void control(int code);

  PpmRangeEncoder rc;
  int escape = 2;
};

struct PpmEntryOptions {
  int order = 6;
  int memoryMb = 16;
  int escapeByte = -1;  // 0..255: set in the header; -1: keep (2 when not solid)
  uint32_t minRun = 0;  // runs of at least this many repeats use the run code; 0: never
};

// The least frequent byte value of the data (the cheapest escape byte).
int chooseEscapeByte(const uint8_t* data, size_t size);

// The packed stream of one entry coded as a single PPM block: the block
// header (first byte has its top bit set, as the LZ block-header reader
// expects), the bytes, end of data. Not solid: the model restarts. Solid:
// the model of the previous entry continues when there is one.
std::vector<uint8_t> encodePpmEntry(PpmEncoder& encoder, const uint8_t* data, size_t size,
                                    const PpmEntryOptions& options, bool solid);
// The same for a lone, non-solid entry.
std::vector<uint8_t> encodePpmEntry(const uint8_t* data, size_t size, int order, int memoryMb);

}  // namespace qbx
