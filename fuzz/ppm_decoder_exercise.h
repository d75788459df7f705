// What the PPM decoder's fuzz target and the PPM tests run on a packed
// stream: PPM block headers and model symbols, with the escape codes read
// the way the LZ decoder reads them inside a PPM block (end of block, end of
// data, match, run, literal escape byte; a filter record's bytes are
// decoded and dropped). Every decodeChar call is counted against a bound,
// so a damaged stream ends either with an error or at the bound; crashes and
// bad reads are the sanitizers' to report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/byte_input.h"
#include "decode/ppm_decoder.h"

namespace qbx::fuzz {

// A ByteInput over memory; past the end it gives zeros, as the LZ input
// buffer does once the packed data is gone.
class SpanByteInput final : public ByteInput {
 public:
  SpanByteInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t nextByte() override {
    uint8_t b = pos_ < size_ ? data_[pos_] : 0;
    ++pos_;
    return b;
  }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

enum class PpmStreamEnd { EndOfData, DataError, BadHeader, Bound };

struct PpmStreamResult {
  PpmStreamEnd end = PpmStreamEnd::BadHeader;
  std::vector<uint8_t> output;
  size_t consumed = 0;  // input bytes read (beyond the end they count too)
  int blocks = 0;
};

// Decodes blocks from data with decoder (whose model may continue from an
// earlier stream) and escapeByte (the LZ decoder's; 2 after a non-solid
// reset). At most maxCalls decodeChar calls.
inline PpmStreamResult decodePpmStream(PpmDecoder& decoder, int32_t& escapeByte,
                                       const uint8_t* data, size_t size, size_t maxCalls) {
  PpmStreamResult r;
  SpanByteInput in(data, size);
  size_t calls = 0;
  auto next = [&]() -> int32_t {
    if (calls >= maxCalls) return -2;
    ++calls;
    return decoder.decodeChar();
  };
  auto header = [&]() {
    // The LZ decoder peeks the first bit of the block header; a PPM block
    // has it set.
    if (in.position() >= size || (data[in.position()] & 0x80) == 0) return false;
    ++r.blocks;
    return decoder.startBlock(in, escapeByte);
  };

  if (!header()) {
    r.consumed = in.position();
    return r;
  }
  for (;;) {
    int32_t c = next();
    if (c == -2) {
      r.end = PpmStreamEnd::Bound;
      break;
    }
    if (c < 0) {
      r.end = PpmStreamEnd::DataError;
      break;
    }
    if (c != escapeByte) {
      r.output.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int32_t d = next();
    if (d == -2) {
      r.end = PpmStreamEnd::Bound;
      break;
    }
    if (d < 0) {
      r.end = PpmStreamEnd::DataError;
      break;
    }
    bool stop = false;
    switch (d) {
      case 0:
        if (!header()) {
          r.end = PpmStreamEnd::BadHeader;
          stop = true;
        }
        break;
      case 2:
        r.end = PpmStreamEnd::EndOfData;
        stop = true;
        break;
      case 3: {  // a filter record: flags, length, bytes (not run here)
        int32_t f = next();
        int32_t length = f < 0 ? -1 : (f & 7) + 1;
        if (length == 7) {
          int32_t v = next();
          length = v < 0 ? -1 : 7 + v;
        } else if (length == 8) {
          int32_t hi = next();
          int32_t lo = hi < 0 ? -1 : next();
          length = lo < 0 ? -1 : hi * 256 + lo;
        }
        for (int32_t i = 0; i < length && !stop; ++i) {
          if (next() < 0) length = -1;
        }
        if (length < 0) {
          r.end = calls >= maxCalls ? PpmStreamEnd::Bound : PpmStreamEnd::DataError;
          stop = true;
        }
        break;
      }
      case 4:
      case 5: {
        uint32_t distance = 1;
        uint32_t length;
        int32_t v[4] = {0, 0, 0, 0};
        int n = d == 4 ? 4 : 1;
        for (int i = 0; i < n && !stop; ++i) {
          v[i] = next();
          if (v[i] < 0) {
            r.end = v[i] == -2 ? PpmStreamEnd::Bound : PpmStreamEnd::DataError;
            stop = true;
          }
        }
        if (stop) break;
        if (d == 4) {
          distance = ((static_cast<uint32_t>(v[0]) << 16) | (v[1] << 8) | v[2]) + 2;
          length = static_cast<uint32_t>(v[3]) + 32;
        } else {
          length = static_cast<uint32_t>(v[0]) + 4;
        }
        for (uint32_t i = 0; i < length; ++i) {
          size_t have = r.output.size();
          r.output.push_back(distance <= have ? r.output[have - distance] : 0);
        }
        break;
      }
      default:
        r.output.push_back(static_cast<uint8_t>(escapeByte));
        break;
    }
    if (stop) break;
  }
  r.consumed = in.position();
  return r;
}

}  // namespace qbx::fuzz
