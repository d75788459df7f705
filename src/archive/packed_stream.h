// The pipe one entry's data travels through: packed bytes from the archive
// (across volumes), decrypted in place, to the decoder or the stored copy;
// decoded bytes back to the output file (or a memory block, or nowhere) with
// their CRC-32. It also drives the progress bar and the user-break check,
// since every long extraction passes through it many times.
#pragma once
#include <cstdint>

#include "crypto/archive_cipher.h"
#include "decode/data_pipe.h"

namespace qbx {

class ArchiveReader;
class DiskFile;
struct EntryHeader;

class PackedStream : public DataPipe {
 public:
  PackedStream();
  virtual ~PackedStream() = default;
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  void reset();
  // Non-null arguments replace the archive and the output.
  void setSource(ArchiveReader* archive, DiskFile* output);
  void setMemoryOutput(uint8_t* block, uint32_t size);
  // method: the entry's unpack version when it is encrypted, else 0. The key
  // is derived from password (narrow, ANSI) and the 8-byte salt (or null).
  void setDecryption(int32_t method, const char* password, const uint8_t* salt, bool version36);

  // Up to count packed bytes into buffer (0 at the end of the entry's data,
  // -1 on failure). Callers ask for multiples of 16 when the data may be
  // encrypted: decryption works on whole blocks and may write up to 15 bytes
  // past the count returned.
  int32_t read(uint8_t* buffer, int32_t count);
  void write(const uint8_t* data, uint32_t count);
  // The copy of a stored entry, in 64 KiB pieces; exactly unpackedSize bytes
  // are written at most.
  void copyStored(int64_t unpackedSize);

  // At the end of this volume's part of the entry: checks the packed CRC and
  // moves to the next volume. False when the user gave up.
  bool switchVolume();

  int32_t readPacked(uint8_t* buffer, int32_t size) override { return read(buffer, size); }
  void writeUnpacked(const uint8_t* data, uint32_t size) override { write(data, size); }

  bool memoryOutput;
  uint32_t memoryLeft;
  uint8_t* memoryPos;
  int64_t packedLeft;
  bool showProgress;
  bool skipWrite;
  bool skipCrc;
  ArchiveReader* archive;
  DiskFile* output;
  EntryHeader* splitHeader;  // null: the archive's fileHeader
  ArchiveCipher decryptor;
  bool continuesInNext;
  bool nextVolumeMissing;
  int64_t progressTotal;
  int64_t packedRead;
  uint32_t unpackedCrc;
  uint32_t packedCrc;
  int32_t decryptMethod;
};

}  // namespace qbx
