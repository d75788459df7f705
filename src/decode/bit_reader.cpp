/*
 * Allocates the reader's zero-filled stream buffer with its look-ahead padding once, and frees it
 * on destruction.
 */
#include "decode/bit_reader.h"

#include <new>

#include "base/error_state.h"

namespace qbx {

BitReader::BitReader() {
  buffer = new (std::nothrow) uint8_t[kBufferSize + kPadding];
  if (buffer == nullptr) fatalOutOfMemory();
  memset(buffer, 0, kBufferSize + kPadding);
}

BitReader::~BitReader() { delete[] buffer; }

}  // namespace qbx
