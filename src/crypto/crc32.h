// CRC-32, reflected, polynomial 0xEDB88320. No inversion at entry or exit:
// every caller chooses its start value and final step.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

struct Crc32 {
  // Folds with carry-less multiplication where the processor has it
  // (CryptoAcceleration), else the table code; both give the same value.
  static uint32_t update(uint32_t crc, const void* data, size_t size);
  // The table code alone (slicing by 8).
  static uint32_t updatePortable(uint32_t crc, const void* data, size_t size);
  // The byte-rule table (entry i after eight shift/XOR steps).
  static const uint32_t* table();
};

}  // namespace qbx
