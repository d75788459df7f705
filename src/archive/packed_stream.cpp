#include "archive/packed_stream.h"

#include <algorithm>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "crypto/crc32.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
#include "platform/secure_zero.h"
#include "policy/break_check.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"

namespace qbx {

PackedStream::PackedStream() { reset(); }

void PackedStream::reset() {
  memoryOutput = false;
  memoryLeft = 0;
  memoryPos = nullptr;
  packedLeft = 0;
  showProgress = true;
  skipWrite = false;
  skipCrc = false;
  archive = nullptr;
  output = nullptr;
  splitHeader = nullptr;
  continuesInNext = false;
  nextVolumeMissing = false;
  progressTotal = 0;
  packedRead = 0;
  unpackedCrc = 0xFFFFFFFF;
  packedCrc = 0xFFFFFFFF;
  decryptMethod = 0;
}

void PackedStream::setSource(ArchiveReader* newArchive, DiskFile* newOutput) {
  if (newArchive) archive = newArchive;
  if (newOutput) output = newOutput;
}

void PackedStream::setMemoryOutput(uint8_t* block, uint32_t size) {
  memoryOutput = true;
  memoryPos = block;
  memoryLeft = size;
}

void PackedStream::setDecryption(int32_t method, const char* password, const uint8_t* salt,
                                 bool version36) {
  decryptMethod = (password && password[0]) ? method : 0;
  if (!password || !password[0]) return;
  // The key derivation hashes the password as UTF-16 of the ANSI code page,
  // at most 126 characters.
  wchar16 wide[128];
  ansiToWide(password, wide, 128);
  wide[127] = 0;
  decryptor.setPassword(wide, salt, version36, method < 29);
  secureZero(wide, sizeof wide);
}

int32_t PackedStream::read(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  int32_t result = 0;
  uint8_t* position = buffer;
  bool failed = false;
  if (count > 0) {
    for (;;) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(packedLeft, 0)));
      if (archive == nullptr || !archive->isOpen()) return -1;
      // At the end of the entry's data the decoder still asks for more, once
      // per step to its end: that is no read of the file.
      int32_t got = n > 0 ? archive->read(position, n) : 0;
      if (got < 0) {
        failed = true;
        break;
      }
      const EntryHeader& header = splitHeader ? *splitHeader : archive->fileHeader;
      if (header.hasFlag(ContinuesInNext)) packedCrc = Crc32::update(packedCrc, position, got);
      packedRead += got;
      position += got;
      total += got;
      count -= got;
      packedLeft -= got;
      if (packedLeft == 0 && continuesInNext) {
        if (!switchVolume()) {
          nextVolumeMissing = true;
          return -1;
        }
        if (count > 0) continue;
      }
      break;
    }
  }
  if (showProgress && archive) {
    setProgress(progressTotal, archive->currentBlockOffset + packedRead);
    pumpOneMessage();
  }
  if (!failed) {
    if (decryptMethod != 0) decryptor.decryptBlocks(buffer, (static_cast<int64_t>(total) + 15) & ~15);
    result = total;
  } else {
    result = -1;
  }
  pumpWithBreakCheck();
  return result;
}

bool PackedStream::switchVolume() {
  // The packed CRC of the part just read: a mismatch is reported, and the
  // entry's own CRC decides about the data.
  uint8_t type = archive->lastType;
  const EntryHeader& header = type == ServiceBlock ? archive->serviceHeader : archive->fileHeader;
  bool split = (type == FileBlock || type == ServiceBlock) && header.hasFlag(ContinuesInNext);
  if (split && header.neededVersion >= 20 && header.dataCrc != 0xFFFFFFFF && ~packedCrc != header.dataCrc)
    reportError(loadMessage(MsgPackedCrcFailed), oemToAnsiCopy(header.name));

  VolumePart part;
  if (!archive->openNextVolume(&part)) return false;
  continuesInNext = part.continuesInNext;
  if (!part.atEnd) packedLeft = part.packedSize;
  progressTotal = part.volumeLength;
  packedRead = 0;
  packedCrc = 0xFFFFFFFF;
  return true;
}

void PackedStream::write(const uint8_t* data, uint32_t count) {
  if (memoryOutput) {
    // A piece larger than the room left is dropped whole; the CRC check of
    // the sub-block then fails.
    if (count <= memoryLeft) {
      std::copy(data, data + count, memoryPos);
      memoryPos += count;
      memoryLeft -= count;
    }
  } else if (!skipWrite && output) {
    // Pieces beyond the 32-bit count of a single write are written in turn.
    const uint8_t* p = data;
    uint32_t left = count;
    while (left > 0) {
      int32_t piece = static_cast<int32_t>(std::min<uint32_t>(left, 0x40000000));
      output->write(p, piece);
      p += piece;
      left -= static_cast<uint32_t>(piece);
    }
  }
  if (!skipCrc) unpackedCrc = Crc32::update(unpackedCrc, data, count);
  pumpWithBreakCheck();
}

void PackedStream::copyStored(int64_t unpackedSize) {
  constexpr int32_t kPiece = 65536;
  uint8_t* buffer = static_cast<uint8_t*>(allocate(kPiece));
  if (!buffer) fatalOutOfMemory();
  int64_t remaining = unpackedSize;
  for (;;) {
    int32_t n = read(buffer, kPiece);
    if (n <= 0) break;
    // Packed bytes beyond the unpacked size are read and dropped.
    uint32_t take = static_cast<uint32_t>(std::min<int64_t>(n, std::max<int64_t>(remaining, 0)));
    write(buffer, take);
    remaining -= take;
  }
  release(buffer);
}

}  // namespace qbx
