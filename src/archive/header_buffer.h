// The bytes of one block header while it is decoded. Lives for one
// ArchiveReader::readBlock call.
//
// Decoding never reads past `filled` (the header bytes actually read from
// the file): a field that lies beyond them reads as zero bytes, so a header
// whose declared lengths do not fit what was read decodes to zeros instead
// of touching memory it does not own. `readPos` may run past `filled`; the
// checksum then stops at `filled`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/grow_array.h"

namespace qbx {

class ArchiveCipher;
class DiskFile;

class HeaderBuffer {
 public:
  explicit HeaderBuffer(DiskFile& file) : file_(file) {}

  // Reads n more header bytes from the file; adds the count read to
  // `filled`. With a cipher, whole 16-byte blocks are read and decrypted,
  // and decrypted bytes not asked for yet stay in `data` for the next load;
  // `filled` then grows by n when the read returned anything (bytes the file
  // did not hold read as zeros).
  void load(int32_t n);

  uint8_t byte();
  uint16_t word16();
  uint32_t word32();
  // Copies n bytes (zeros for those beyond `filled`) and advances.
  void bytes(void* destination, size_t n);
  // Advances without copying.
  void skip(size_t n) { readPos += static_cast<int64_t>(n); }

  // Low 16 bits of the CRC-32 of the bytes from offset 2 up to the read
  // position (clamped to `filled`) or up to `filled`; 0 when fewer than 3
  // bytes were read.
  uint16_t checksum(bool upToReadPos) const;

  // Bytes that can still be decoded from the read position.
  int64_t available() const { return readPos < filled ? filled - readPos : 0; }

  GrowArray<uint8_t> data;
  int32_t filled = 0;
  int64_t readPos = 0;
  ArchiveCipher* cipher = nullptr;  // set for an encrypted header

 private:
  DiskFile& file_;
};

}  // namespace qbx
