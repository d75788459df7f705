// What a decoder reads packed bytes from and writes decoded bytes to. The
// extraction's packed-data pipe implements it; so do tests, benchmarks and
// fuzz drivers, which is why decode/ needs nothing of the archive layers.
#pragma once
#include <cstdint>

namespace qbx {

class DataPipe {
 public:
  // Reads up to size packed bytes; returns the count (0 at the end of the
  // entry's packed data) or -1 on failure.
  virtual int32_t readPacked(uint8_t* buffer, int32_t size) = 0;
  // Takes size decoded bytes (output, CRC, progress are the pipe's business).
  virtual void writeUnpacked(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~DataPipe() = default;
};

}  // namespace qbx
