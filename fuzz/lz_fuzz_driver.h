// The LZ decoder's fuzz entry, shared by the libFuzzer target
// (lz_decoder_fuzz.cpp) and the unit test that replays a generated corpus.
//
// Input layout: byte 0 selects the options (bit 0: the second entry is
// solid; bits 1..3: the entry's declared size; bit 4: unpack version 36
// instead of 29; bit 5: the fast loop's plain form even where the processor
// has BMI2); bytes 1..2 (big-endian) give the length of the first
// entry's packed data; the rest is packed data, the first entry's and then
// the second's.
//
// The rule the driver checks: no entry passes more bytes to the pipe than
// it declares, filtered or not. Time and memory are bounded by the fuzzer's
// own limits (-timeout, -rss_limit_mb), which is why the decoder keeps its
// real instruction budget here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/data_pipe.h"
#include "decode/lz_decoder.h"

namespace qbx::fuzz {

class FuzzPipe final : public DataPipe {
 public:
  void setInput(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
    entryWritten = 0;
  }
  int32_t readPacked(uint8_t* buffer, int32_t size) override {
    size_t n = size_ - pos_;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    if (n > 0) memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  void writeUnpacked(const uint8_t* data, uint32_t size) override {
    // Touch every byte so that the sanitizers check where it came from.
    for (uint32_t i = 0; i < size; i++) checksum = checksum * 31 + data[i];
    written += size;
    entryWritten += size;
    if (collect != nullptr) collect->insert(collect->end(), data, data + size);
  }
  uint64_t written = 0;
  uint64_t entryWritten = 0;  // since the last setInput
  uint32_t checksum = 0;
  std::vector<uint8_t>* collect = nullptr;  // when set, receives the output

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

// Decodes the two entries of one input; false when an entry wrote more than
// it declares. With forcePpm every entry's first byte is marked as a PPM
// block header, so that the decoder takes its PPM path from the start.
inline bool decodeLzFuzzInput(LzDecoder& decoder, FuzzPipe& pipe, const uint8_t* data, size_t size,
                              bool forcePpm = false) {
  if (size < 3) return true;
  // The largest still bounds the time one input may take to write.
  static const int64_t kWanted[8] = {0, 1, 100, 4096, 1 << 16, 1 << 20, 5 << 20, 12 << 20};
  uint8_t options = data[0];
  size_t firstSize = (size_t(data[1]) << 8) | data[2];
  data += 3;
  size -= 3;
  if (firstSize > size) firstSize = size;
  int32_t version = (options & 0x10) ? 36 : 29;
  int64_t wanted = kWanted[(options >> 1) & 7];
  const bool bmi2 = decoder.useBmi2;  // what the processor offers; put back below
  if (options & 0x20) decoder.useBmi2 = false;
  const struct {
    const uint8_t* data;
    size_t size;
    bool solid;
  } entries[2] = {{data, firstSize, false}, {data + firstSize, size - firstSize, (options & 1) != 0}};
  std::vector<uint8_t> marked;
  bool withinSize = true;
  for (const auto& e : entries) {
    const uint8_t* packed = e.data;
    if (forcePpm && e.size > 0) {
      marked.assign(e.data, e.data + e.size);
      marked[0] |= 0x80;
      packed = marked.data();
    }
    pipe.setInput(packed, e.size);
    decoder.bytesWanted = wanted;
    decoder.decodeEntry(version, e.solid);
    if (pipe.entryWritten > static_cast<uint64_t>(wanted)) {
      withinSize = false;
      break;
    }
  }
  decoder.useBmi2 = bmi2;
  return withinSize;
}

}  // namespace qbx::fuzz
