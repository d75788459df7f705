#include "archive/archive_reader.h"

#include <cstring>

#include "archive/archive_signature.h"
#include "archive/header_buffer.h"
#include "archive/packed_wide_name.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "platform/code_pages.h"
#include "platform/file_times.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "policy/break_check.h"
#include "policy/error_reports.h"
#include "policy/prompts.h"

namespace qbx {
namespace {

// The signature is searched for in kModuleSearchSize bytes just after the
// first 7 bytes of the file, read in pieces: the decoder's window is already
// allocated at this point, and a buffer of the whole search would raise the
// peak memory of every install by half a mebibyte.
constexpr int32_t kSearchPiece = 64 * 1024;
constexpr int32_t kReadAhead = 16 * 1024;

// Broken headers are named like this in the header-corrupt message (104).
const char kUnknownName[] = "???";

// Replaces "/" by "\" in a narrow name (multi-byte aware) and a wide one.
void normaliseSeparators(char* name, wchar16* wideName) {
  for (char* p = name; *p != 0;) {
    if (*p == '/') *p = '\\';
    p = leadByteTable.multiByte ? nextChar(p) : p + 1;
  }
  for (wchar16* p = wideName; *p != 0; p++)
    if (*p == u'/') *p = u'\\';
}

void decodeExtendedTimes(HeaderBuffer& buffer, EntryHeader& header) {
  TimeRecord* times[4] = {&header.modified, &header.created, &header.accessed, &header.archived};
  uint32_t mask = buffer.word16();
  for (int i = 0; i < 4; i++) {
    uint32_t group = (mask >> (12 - 4 * i)) & 0xF;
    if ((group & 8) == 0) continue;
    TimeRecord& time = *times[i];
    if (i > 0) dosTimeToRecord(buffer.word32(), time);
    if (group & 4) time.second++;  // no carry into the minute
    uint32_t count = group & 3;
    uint32_t fraction = 0;
    for (uint32_t j = 0; j < count; j++) fraction |= static_cast<uint32_t>(buffer.byte()) << (8 * (j + 3 - count));
    time.fraction = fraction;
  }
}

}  // namespace

ArchiveReader::ArchiveReader(CommandSettings* givenSettings)
    : settings(givenSettings != nullptr ? givenSettings : &ownSettings) {
  // Each block header is two small reads, and a small entry's data a third:
  // read ahead, they mostly come from one call.
  setReadAhead(kReadAhead);
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::openArchive(const char* name, const wchar16* wideName) {
  if (!openOrReport(name, wideName)) return false;
  if (!recognise(false)) {
    reportError(loadMessage(MsgUnknownFormat));
    close();
    return false;
  }
  return true;
}

void ArchiveReader::recogniseOrFail(bool allowBrokenMainHeader) {
  if (recognise(allowBrokenMainHeader)) return;
  reportError(loadMessage(MsgUnknownFormat));
  errorState.fatal(FatalError);
}

bool ArchiveReader::recognise(bool allowBrokenMainHeader) {
  encryptedHeaders = false;
  if (read(signatureBytes, kSignatureSize) < kSignatureSize) return false;
  archiveOffset = 0;
  if (matchSignature(signatureBytes) != 0) {
    // Behind a module: search the window after the bytes just read.
    // Each piece is searched behind the last 6 bytes of the one before, so
    // that a signature across two pieces is found.
    constexpr int32_t kKeep = kSignatureSize - 1;
    int64_t start = tell();
    auto* block = static_cast<uint8_t*>(allocate(kKeep + kSearchPiece));
    if (block == nullptr) fatalOutOfMemory();
    int64_t found = -1;
    int32_t searched = 0;  // bytes read after start; block holds kept of them, then the piece
    int32_t kept = 0;
    while (searched < kModuleSearchSize) {
      int32_t want = kModuleSearchSize - searched;
      if (want > kSearchPiece) want = kSearchPiece;
      int32_t got = read(block + kept, want);
      if (got <= 0) break;
      int64_t at = findSignature(block, static_cast<size_t>(kept + got));
      if (at >= 0) {
        found = searched - kept + at;
        break;
      }
      searched += got;
      int32_t total = kept + got;
      kept = total < kKeep ? total : kKeep;
      memmove(block, block + total - kept, static_cast<size_t>(kept));
      if (got < want) break;
    }
    release(block);
    if (found < 0) return false;
    archiveOffset = static_cast<uint32_t>(start + found);
    seek(archiveOffset, 0);
    if (read(signatureBytes, kSignatureSize) < kSignatureSize) return false;
  }

  readBlock();  // the main header
  skipToNextBlock();
  if (headerChecksum != mainHeader.head.checksum) {
    reportError(loadMessage(MsgArchiveHeaderCorrupt));
    if (!allowBrokenMainHeader) return false;
  }
  solid = (mainHeader.head.flags & MainSolidArchive) != 0;
  hasComment = (mainHeader.head.flags & MainOldComment) != 0;
  encryptedHeaders = (mainHeader.head.flags & MainEncryptedHeaders) != 0;
  if (mainHeader.encryptionVersion > kNewestEncryptionVersion) {
    errorState.recordCode(Warning);
    return false;
  }
  // A "CMT" sub-block before the first file is the archive comment.
  SavedPosition saved(*this);
  int64_t savedCurrent = currentBlockOffset;
  int64_t savedNext = nextBlockOffset;
  while (readBlock() > 0) {
    if (lastType != ServiceBlock) break;
    if (sameText(serviceHeader.name, "CMT")) hasComment = true;
    skipToNextBlock();
  }
  currentBlockOffset = savedCurrent;
  nextBlockOffset = savedNext;
  saved.restore();
  return true;
}

void ArchiveReader::reportCorruptHeader(const char* name) {
  reportError(loadMessage(MsgFileHeaderCorrupt), name);
}

int32_t ArchiveReader::readBlock() {
  currentBlockOffset = tell();
  HeaderBuffer buffer(*this);

  const bool decrypt =
      encryptedHeaders && currentBlockOffset >= static_cast<int64_t>(archiveOffset) + kEncryptedBlocksStart;
  if (decrypt) {
    if (read(headerSalt, sizeof headerSalt) < static_cast<int32_t>(sizeof headerSalt)) return 0;
    if (settings->password[0] == 0) {
      askPassword(PasswordMode::EncryptedHeaders, pathNarrow, settings->password);
      if (settings->password[0] == 0) {
        close();
        errorState.fatal(UserBreak);
      }
    }
    headerCipher.setPassword(settings->password, headerSalt, mainHeader.encryptionVersion >= 36, false);
    buffer.cipher = &headerCipher;
  }

  buffer.load(kBlockHeadSize);
  if (buffer.filled < kBlockHeadSize) {
    // Nothing more (the end of the archive), or a head cut short by the end
    // of the file, which is never decoded.
    int64_t fileLength = length();
    if (buffer.filled > 0 || currentBlockOffset > fileLength || nextBlockOffset > fileLength) {
      reportError(loadMessage(MsgUnexpectedEnd));
      errorState.recordCode(Warning);
    }
    return 0;
  }

  currentHead.checksum = buffer.word16();
  currentHead.type = buffer.byte();
  currentHead.flags = buffer.word16();
  currentHead.size = buffer.word16();
  if (currentHead.size < kBlockHeadSize) {
    reportCorruptHeader(kUnknownName);
    brokenHeader = true;
    errorState.recordCode(DataError);
    return 0;
  }

  const uint8_t type = currentHead.type;
  if (type == OldCommentBlock || (type == MainBlock && (currentHead.flags & MainOldComment) != 0))
    buffer.load(kMainFixedSize - kBlockHeadSize);
  else
    buffer.load(currentHead.size - kBlockHeadSize);

  // Offsets are added as unsigned 64-bit values: a corrupt packed size may
  // wrap around, which the check below catches.
  uint64_t next = static_cast<uint64_t>(currentBlockOffset) + currentHead.size;

  switch (type) {
    case MainBlock:
      mainHeader.head = currentHead;
      buffer.skip(2);
      buffer.skip(4);
      if (currentHead.flags & MainHasEncryptionVersion) mainHeader.encryptionVersion = buffer.byte();
      break;
    case EndBlock:
      endHeader.head = currentHead;
      if (currentHead.flags & EndHasDataCrc) endHeader.dataCrc = buffer.word32();
      if (currentHead.flags & EndHasVolumeNumber) endHeader.volumeNumber = buffer.word16();
      break;
    case FileBlock:
    case ServiceBlock: {
      const bool isFile = type == FileBlock;
      EntryHeader& header = isFile ? fileHeader : serviceHeader;
      header.head = currentHead;
      decodeEntryHeader(buffer, header, isFile);
      next += header.packedSize;
      uint16_t computed = buffer.checksum(header.hasFlag(HasComment));
      if (computed != header.head.checksum) {
        if (!isFile) appendText(header.name, "- ???", sizeof header.name);
        brokenHeader = true;
        errorState.recordCode(Warning);
        reportCorruptHeader(oemToAnsiCopy(header.name));
      }
      break;
    }
    default:
      if (currentHead.flags & HasDataSize) next += buffer.word32();
      break;
  }
  // An encrypted header is followed by its padding up to whole cipher
  // blocks, and the salt stood in front of it.
  if (decrypt) next += buffer.data.count() - static_cast<size_t>(buffer.filled) + sizeof headerSalt;
  nextBlockOffset = static_cast<int64_t>(next);

  headerChecksum = buffer.checksum(false);
  lastType = type;

  if (decrypt) {
    if (currentHead.checksum != headerChecksum && !isZeroTailEnd()) {
      // A wrong password gives a header that does not check.
      reportError(loadMessage(MsgEncryptedCrcFailed), pathNarrow);
      close();
      brokenHeader = true;
      errorState.recordCode(DataError);
      return 0;
    }
  }

  if (nextBlockOffset <= currentBlockOffset) {
    reportCorruptHeader(kUnknownName);
    brokenHeader = true;
    errorState.recordCode(DataError);
    return 0;
  }
  return buffer.filled;
}

// An End block that marks a zero tail: its stored header ends in 7 zero
// bytes, which decrypt to anything, so its checksum is not checked.
bool ArchiveReader::isZeroTailEnd() {
  if (currentHead.type != EndBlock || (currentHead.flags & EndZeroTail) == 0) return false;
  int64_t here = tell();
  if (here < kBlockHeadSize) return false;
  uint8_t tail[kBlockHeadSize];
  seek(here - kBlockHeadSize, 0);
  int32_t got = read(tail, kBlockHeadSize);
  seek(here, 0);
  if (got != kBlockHeadSize) return false;
  for (uint8_t b : tail)
    if (b != 0) return false;
  return true;
}

void ArchiveReader::decodeEntryHeader(HeaderBuffer& buffer, EntryHeader& header, bool isFile) {
  header.packedLow = buffer.word32();
  header.unpackedLow = buffer.word32();
  header.hostSystem = buffer.byte();
  header.dataCrc = buffer.word32();
  header.dosTime = buffer.word32();
  header.neededVersion = buffer.byte();
  header.method = buffer.byte();
  header.nameLength = buffer.word16();
  header.attributes = buffer.word32();
  if (header.hasFlag(HighSizes)) {
    header.packedHigh = buffer.word32();
    header.unpackedHigh = buffer.word32();
  } else {
    header.packedHigh = 0;
    header.unpackedHigh = 0;
    if (header.unpackedLow == 0xFFFFFFFFu) {  // size unknown
      header.unpackedLow = 0;
      header.unpackedHigh = 0x7FFFFFFF;
    }
  }

  // The name field (cut at 4095 bytes; the fields after it follow the cut).
  uint8_t field[kNameFieldLimit + 1];
  size_t fieldSize = header.nameLength < kNameFieldLimit ? header.nameLength : kNameFieldLimit;
  buffer.bytes(field, fieldSize);
  field[fieldSize] = 0;
  size_t narrowLength = 0;
  while (narrowLength < fieldSize && field[narrowLength] != 0) narrowLength++;
  size_t copied = narrowLength < kPathSize - 1 ? narrowLength : kPathSize - 1;
  copyBytes(header.name, field, copied);
  header.name[copied] = 0;
  header.wideName[0] = 0;
  if (isFile && header.hasFlag(WideName)) {
    if (narrowLength < fieldSize) {
      decodePackedWideName(field, narrowLength, field + narrowLength + 1, fieldSize - narrowLength - 1,
                           header.wideName, kPathSize);
    } else {
      // UTF-8; the narrow name is made from it, in the OEM code page.
      utf8ToWide(reinterpret_cast<const char*>(field), header.wideName, kPathSize - 1);
      wideToAnsi(header.wideName, header.name, kPathSize);
      ansiToOem(header.name, header.name, kPathSize);
    }
    if (header.wideName[0] == 0) header.head.flags &= static_cast<uint16_t>(~WideName);
  }

  header.serviceData.setCount(0);
  if (!isFile) {
    int32_t dataSize = static_cast<int32_t>(header.head.size) - header.nameLength - kEntryFixedSize;
    if (header.hasFlag(HasSalt)) dataSize -= 8;
    if (header.hasFlag(HighSizes)) dataSize -= 8;
    if (dataSize > 0) {
      header.serviceData.setCount(static_cast<size_t>(dataSize));
      buffer.bytes(header.serviceData.data(), static_cast<size_t>(dataSize));
    }
  }

  if (header.hasFlag(HasSalt)) buffer.bytes(header.salt, sizeof header.salt);

  dosTimeToRecord(header.dosTime, header.modified);
  header.created = TimeRecord{};
  header.accessed = TimeRecord{};
  header.archived = TimeRecord{};
  if (header.hasFlag(ExtendedTimes)) decodeExtendedTimes(buffer, header);

  header.packedSize = (static_cast<uint64_t>(header.packedHigh) << 32) | header.packedLow;
  header.unpackedSize = (static_cast<uint64_t>(header.unpackedHigh) << 32) | header.unpackedLow;

  if (isFile) {
    if (header.neededVersion < 20 && (header.attributes & AttributeDirectory) != 0)
      header.head.flags |= DirectoryBits;
    if (header.hostSystem > kLastKnownHost)
      header.attributes = header.isDirectory() ? AttributeDirectory : AttributeArchive;
    normaliseSeparators(header.name, header.wideName);
  }
}

void ArchiveReader::skipToNextBlock() {
  // A position the file system cannot address (a corrupt packed size) lies
  // beyond the end of the file all the same: go to the end, where the next
  // readBlock reports the unexpected end as for any position past it.
  if (!seekQuiet(nextBlockOffset, 0)) seek(0, 2);
}

int32_t ArchiveReader::findBlock(uint8_t type) {
  int32_t count = 0;
  for (;;) {
    int32_t size = readBlock();
    if (size == 0) return 0;
    if (lastType == EndBlock && type != EndBlock) return 0;
    if (++count % 128 == 0) pumpWithBreakCheck();
    if (lastType == type) return size;
    skipToNextBlock();
  }
}

int32_t ArchiveReader::findServiceBlock(const char* name) {
  for (;;) {
    int32_t size = readBlock();
    if (size == 0 || lastType == EndBlock) return 0;
    if (lastType == ServiceBlock && sameText(serviceHeader.name, name)) return size;
    skipToNextBlock();
  }
}

bool ArchiveReader::isVolumeLabelEntry() const {
  return fileHeader.hostSystem <= kLastDosHost && (fileHeader.attributes & AttributeVolumeLabel) != 0;
}

void ArchiveReader::normaliseForeignAttributes() {
  if (fileHeader.hostSystem > kLastDosHost)
    fileHeader.attributes = isDirectoryEntry() ? AttributeDirectory : AttributeArchive;
}

}  // namespace qbx
