/*
 * Loads a block header's bytes from the file into data and decodes little-endian fields from them:
 * load appends bytes, decrypting whole 16-byte blocks when cipher is set, while byte, word16,
 * word32, bytes and skip advance readPos. Fields past filled read as zeros, so load must come
 * before the fields it covers are decoded.
 */
#include "archive/header_buffer.h"

#include "crypto/archive_cipher.h"
#include "crypto/crc32.h"
#include "platform/text.h"
#include "policy/disk_file.h"

namespace qbx {

void HeaderBuffer::load(int32_t n) {
  if (n <= 0) return;
  if (cipher == nullptr) {
    data.setCount(static_cast<size_t>(filled) + static_cast<size_t>(n));
    int32_t got = file_.read(data.data() + filled, n);
    if (got > 0) filled += got;
    // Shrinks back to the bytes actually read, so a short read leaves no unread room in data.
    data.setCount(static_cast<size_t>(filled));
    return;
  }
  // Counts bytes an earlier load already decrypted but did not yet add to filled: after load(7),
  // data holds 16 bytes and filled is 7, so load(5) finds missing = 5 - 9 = -4 and only moves
  // filled to 12.
  int64_t missing = static_cast<int64_t>(n) - (static_cast<int64_t>(data.count()) - filled);
  if (missing <= 0) {
    filled += n;
    return;
  }
  // Rounds up to whole cipher blocks: missing 10 reads 16 bytes, missing 17 reads 32.
  int32_t blockBytes = static_cast<int32_t>((missing + 15) & ~int64_t{15});
  size_t start = data.count();
  data.add(static_cast<size_t>(blockBytes));
  // Zeroed first, so bytes a short read leaves untouched hold no stale memory when decrypted.
  fillBytes(data.data() + start, 0, static_cast<size_t>(blockBytes));
  int32_t got = file_.read(data.data() + start, blockBytes);
  cipher->decryptBlocks(data.data() + start, blockBytes);
  if (got > 0) filled += n;
}

uint8_t HeaderBuffer::byte() {
  uint8_t value = readPos < filled ? data[static_cast<size_t>(readPos)] : 0;
  readPos++;
  return value;
}

uint16_t HeaderBuffer::word16() {
  uint16_t low = byte();
  // low is taken in its own statement because two byte() calls in one expression have no fixed
  // order; bytes 0x34 0x12 give 0x1234.
  return static_cast<uint16_t>(low | (byte() << 8));
}

uint32_t HeaderBuffer::word32() {
  uint32_t low = word16();
  return low | (static_cast<uint32_t>(word16()) << 16);
}

void HeaderBuffer::bytes(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t have = static_cast<size_t>(available());
  if (have > n) have = n;
  if (have > 0) copyBytes(out, data.data() + readPos, have);
  if (n > have) fillBytes(out + have, 0, n - have);
  readPos += static_cast<int64_t>(n);
}

uint16_t HeaderBuffer::checksum(bool upToReadPos) const {
  if (filled < 3) return 0;
  int64_t end = filled;
  if (upToReadPos && readPos < end) end = readPos;
  if (end <= 2) return 0;
  // With filled 7, this hashes the 5 bytes from offset 2 and keeps the low 16 bits of the inverted
  // CRC.
  uint32_t crc = Crc32::update(0xFFFFFFFFu, data.data() + 2, static_cast<size_t>(end - 2));
  return static_cast<uint16_t>(~crc);
}

}  // namespace qbx
