// ArchiveReader: opens an archive file (also the module's own file, where
// the archive sits behind the module), checks the main header, and reads one
// block header at a time, decoding it into the records of
// archive/archive_records.h. It also reads the archive comment and the data
// of service sub-blocks.
//
//   ArchiveReader reader(&settings);          // or no settings: its own
//   if (!reader.openArchive(name, wideName)) return;   // reported
//   while (int32_t size = reader.readBlock()) {
//     ... reader.lastType, reader.fileHeader, reader.serviceHeader ...
//     (the packed data of a file starts at the current position)
//     reader.skipToNextBlock();
//   }
//
// Failures are reported through the error state (messages and codes) and
// show in the results: false, 0 header sizes, `brokenHeader`.
#pragma once
#include <cstdint>

#include "archive/archive_records.h"
#include "archive/command_settings.h"
#include "archive/packed_stream.h"
#include "crypto/archive_cipher.h"
#include "decode/vm_budget.h"
#include "platform/grow_array.h"
#include "policy/disk_file.h"

namespace qbx {

class HeaderBuffer;

// What openNextVolume found in the new volume for the entry being read.
struct VolumePart {
  bool atEnd = false;            // the switch came from an End block
  bool continuesInNext = false;  // the entry goes on in yet another volume
  int64_t packedSize = 0;        // its packed bytes in this volume (not at an End block)
  int64_t volumeLength = 0;      // the new volume's size, for the progress bar
};

class ArchiveReader : public DiskFile {
 public:
  // settings: used for the password; null: the reader's own defaults.
  explicit ArchiveReader(CommandSettings* settings = nullptr);
  ~ArchiveReader() override;

  // Opens the file for reading and recognises it without allowing a broken
  // main header. Failure: "Cannot open %s" (open), or "The archive is either
  // in unknown format or damaged" with the file closed; false.
  bool openArchive(const char* name, const wchar16* wideName);
  // Finds the signature (at the start, or within the first 512 KiB behind a
  // module), reads the main header and looks for a comment. True when the
  // archive can be read; the position is then just after the main header.
  bool recognise(bool allowBrokenMainHeader);
  // recognise, and on failure the unknown-format message (120) and the fatal
  // error 2.
  void recogniseOrFail(bool allowBrokenMainHeader);

  // Reads and decodes the header at the current position. Returns the header
  // bytes decoded (> 0), or 0 at the end of the archive or for a header that
  // cannot be used. Leaves the file just after the header.
  int32_t readBlock();
  void skipToNextBlock();
  // readBlock until a block of the type (header size), 0 at the end, and 0
  // at an End block when another type is wanted.
  int32_t findBlock(uint8_t type);
  // readBlock until a service sub-block with exactly this narrow name; 0 at
  // the end or at an End block.
  int32_t findServiceBlock(const char* name);

  bool isDirectoryEntry() const { return fileHeader.isDirectory(); }
  bool isVolumeLabelEntry() const;
  // Another system's attributes become 0x10 (folder) or 0x20 (file).
  void normaliseForeignAttributes();

  // The archive comment as narrow ANSI text, without terminator; true when
  // at least one byte was read. The file position is kept.
  bool loadComment(GrowArray<uint8_t>& output);
  // The data of the service sub-block read last (serviceHeader): into the
  // array (resized to the unpacked size) when no file is given, else into
  // the open file. True when it was read and its CRC-32 matched.
  bool readServiceData(GrowArray<uint8_t>* output, DiskFile* outputFile);

  // Closes this volume and opens the next one (asking for it when neither
  // name opens), positioned at the continuation of a split entry or after
  // the new volume's first block. part (may be null) gets what the new
  // volume holds of the entry. False when the user gave up: the previous
  // volume is open again at its old position.
  bool openNextVolume(VolumePart* part = nullptr);

  // ---- state (read by the extraction and the volume switch) ----
  // Key and CBC state for the current encrypted header, and its salt.
  ArchiveCipher headerCipher;
  uint8_t headerSalt[8] = {};
  // The reader's own pipe, for the data of service sub-blocks.
  PackedStream dataPipe;
  // The extraction run's budget for filter programs, which the decoders of
  // sub-block data draw from too (not owned; null: each keeps its own).
  VmBudget* vmBudget = nullptr;
  CommandSettings* settings;
  CommandSettings ownSettings;
  uint8_t signatureBytes[kSignatureSize] = {};
  uint8_t lastType = 0;
  BlockHead currentHead;
  ArchiveHeader mainHeader;
  EntryHeader fileHeader;
  EndHeader endHeader;
  EntryHeader serviceHeader;
  int64_t currentBlockOffset = 0;
  int64_t nextBlockOffset = 0;
  bool solid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  uint32_t archiveOffset = 0;
  bool brokenHeader = false;
  uint16_t headerChecksum = 0;

 private:
  void decodeEntryHeader(HeaderBuffer& buffer, EntryHeader& header, bool isFile);
  void reportCorruptHeader(const char* name);
  bool isZeroTailEnd();
  bool readComment(GrowArray<uint8_t>& output);
};

}  // namespace qbx
