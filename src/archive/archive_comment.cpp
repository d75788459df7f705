// The archive comment (the installer's script) and the data of service
// sub-blocks.
#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "crypto/crc32.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace qbx {
namespace {

// Reports of a damaged sub-block; the string table has no texts for them,
// so they show nothing while their codes are still recorded.
constexpr int32_t kMsgSubBlockHeaderCorrupt = 1135;
constexpr int32_t kMsgSubBlockUnknownMethod = 1136;
constexpr int32_t kMsgSubBlockCrcFailed = 1137;

// The stored copy works in pieces of this size.
constexpr int32_t kCopyPiece = 65536;

}  // namespace

bool ArchiveReader::loadComment(GrowArray<uint8_t>& output) {
  if (!hasComment) return false;
  SavedPosition saved(*this);
  bool result = false;
  if (mainHeader.head.flags & MainOldComment) {
    // An old-style comment block inside the main header: its text is not
    // read, so such an archive has no script.
    seek(static_cast<int64_t>(archiveOffset) + kEncryptedBlocksStart, 0);
    readBlock();
  } else {
    seek(static_cast<int64_t>(archiveOffset) + mainHeader.head.size + kSignatureSize, 0);
    if (findServiceBlock("CMT") > 0) result = readComment(output);
  }
  saved.restore();
  return result;
}

bool ArchiveReader::readComment(GrowArray<uint8_t>& output) {
  const bool utf16 = (serviceHeader.attributes & kCommentIsUtf16) != 0;
  if (!readServiceData(&output, nullptr)) return false;
  if (utf16) {
    const size_t units = output.count() / 2;
    GrowArray<wchar16> wide;
    wide.setCount(units + 1);
    bytesToWide(output.data(), wide.data(), units);  // stops after a zero unit
    wide[units] = 0;
    output.setCount(4 * units + 1);
    char* text = reinterpret_cast<char*>(output.data());
    wideToAnsi(wide.data(), text, 4 * units + 1);
    output.setCount(textLength(text));
  }
  return output.count() > 0;
}

bool ArchiveReader::readServiceData(GrowArray<uint8_t>* output, DiskFile* outputFile) {
  const EntryHeader& header = serviceHeader;
  if (headerChecksum != header.head.checksum) {
    reportError(pathNarrow, loadMessage(kMsgSubBlockHeaderCorrupt));
    errorState.recordCode(DataError);
    return false;
  }
  if (header.method < kMethodStored || header.method > kMethodBest ||
      header.neededVersion > kNewestUnpackVersion) {
    reportError(pathNarrow, loadMessage(kMsgSubBlockUnknownMethod));
    return false;
  }
  if (header.packedLow == 0 && !header.hasFlag(ContinuesInNext)) return true;

  if (header.hasFlag(Encrypted)) {
    // No password: no prompt and no message.
    if (settings->password[0] == 0) return false;
    // UNFINISHED (encryption): the reader's data pipe decrypts with the key
    // derived from the password and the sub-block's salt once the pipe and
    // the cipher are wired in. Until then such data cannot be read.
    return false;
  }
  if (header.method != kMethodStored) {
    // UNFINISHED (LZ decoder): compressed sub-block data is unpacked through
    // the reader's data pipe and a short-lived LzDecoder once they exist.
    // Until then it fails like data of an unknown method (no text, no code).
    reportError(pathNarrow, loadMessage(kMsgSubBlockUnknownMethod));
    return false;
  }

  uint32_t crc = 0xFFFFFFFFu;
  if (!copyStoredData(output, outputFile, crc)) return false;
  if (~crc != header.dataCrc) {
    reportError(pathNarrow, loadMessage(kMsgSubBlockCrcFailed), header.name);
    errorState.recordCode(DataError);
    if (output != nullptr && outputFile == nullptr) output->clear();
    return false;
  }
  return true;
}

// The stored copy of the current sub-block's data: packedLow bytes are read
// from the current position, at most unpackedLow of them are kept (into the
// array or the file) and enter the CRC. The array grows with the data that
// arrives, so it ends with exactly the unpacked size, or with what arrived
// when the data is cut short (never with bytes that were not read), and a
// corrupt size costs no memory beyond the data actually present.
//
// This is the seam where the reader's own PackedStream (copyStored) takes
// over, with volume switching for data that continues in the next volume
// (UNFINISHED: such data is read only up to the end of this part and then
// fails its CRC check).
bool ArchiveReader::copyStoredData(GrowArray<uint8_t>* output, DiskFile* outputFile, uint32_t& crc) {
  const EntryHeader& header = serviceHeader;
  const bool toMemory = outputFile == nullptr;
  if (toMemory) {
    if (output == nullptr) return false;
    output->setCount(0);
  }
  auto* piece = static_cast<uint8_t*>(allocate(kCopyPiece));
  if (piece == nullptr) fatalOutOfMemory();
  uint64_t packedLeft = header.packedLow;
  uint64_t remaining = header.unpackedLow;
  while (packedLeft > 0) {
    int32_t want = packedLeft < static_cast<uint64_t>(kCopyPiece) ? static_cast<int32_t>(packedLeft) : kCopyPiece;
    int32_t got = isOpen() ? read(piece, want) : -1;
    if (got <= 0) break;
    packedLeft -= static_cast<uint64_t>(got);
    size_t keep = static_cast<uint64_t>(got) < remaining ? static_cast<size_t>(got) : static_cast<size_t>(remaining);
    if (keep > 0) {
      if (toMemory)
        output->append(piece, keep);
      else
        outputFile->write(piece, static_cast<int32_t>(keep));
      crc = Crc32::update(crc, piece, keep);
      remaining -= keep;
    }
  }
  release(piece);
  return true;
}

}  // namespace qbx
