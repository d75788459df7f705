// Shared helpers of the decoder tests: a data pipe over memory, an entry
// decode in one call, test data from the system, and a small script that
// writes LZ tokens together with the bytes they must decode to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/data_pipe.h"
#include "decode/lz_decoder.h"
#include "qbxpack/lz_token_writer.h"

namespace qbx::lztest {

// Packed bytes come from `input`, decoded bytes go to `output`.
class MemoryPipe final : public DataPipe {
 public:
  void setInput(std::vector<uint8_t> data) {
    input = std::move(data);
    readPos = 0;
  }
  int32_t readPacked(uint8_t* buffer, int32_t size) override;
  void writeUnpacked(const uint8_t* data, uint32_t size) override;

  std::vector<uint8_t> input;
  size_t readPos = 0;
  size_t chunkLimit = SIZE_MAX;  // at most this many bytes per read
  int64_t failAt = -1;           // a read starting at or past this offset fails (-1: never)
  std::vector<uint8_t> output;
  size_t writes = 0;
  std::vector<int32_t> requests;  // sizes asked for, in order
};

// One entry through the decoder; returns what reached the pipe.
std::vector<uint8_t> decodeOne(LzDecoder& decoder, MemoryPipe& pipe, const std::vector<uint8_t>& packed,
                               int64_t bytesWanted, bool solid, int32_t version = 29);

// A file's bytes (at most maxBytes); empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path, size_t maxBytes = SIZE_MAX);
// Random bytes from a fixed seed.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed);

// The bytes of a well-formed filter record whose block starts 3,000,000
// bytes after the window position (so it never runs in a test entry).
// newSlot: opens slot 0 with the x86 standard program; otherwise the last
// slot is reused. extraBytes: extra global data (makes the body longer).
std::vector<uint8_t> farFilterRecord(bool newSlot, size_t extraBytes);

// 404 code lengths in which every symbol of every table has a code.
std::vector<uint8_t> flatLengths();

// Writes tokens with an LzTokenWriter and keeps the bytes they stand for,
// applying matches the plain way (byte by byte from `distance` back).
struct LzScript {
  LzTokenWriter writer;
  std::vector<uint8_t> expected;

  void header(const std::vector<uint8_t>& lengths, bool delta = false) { writer.writeBlockHeader(lengths.data(), delta); }
  void literal(uint8_t value);
  void literals(const std::string& text);
  void longMatch(uint32_t length, uint32_t distance, bool lowMark = false);
  void shortMatch(uint32_t distance);
  void repeatMatch(uint32_t index, uint32_t length);
  void repeatLast();
  void apply(uint32_t length, uint32_t distance);
  std::vector<uint8_t> finish(bool keepTables = true);

  uint32_t oldDistances[4] = {};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;
};

}  // namespace qbx::lztest
