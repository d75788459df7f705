// The archive comment (the installer's script) and the data of service
// sub-blocks.
#include <new>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "decode/lz_decoder.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "policy/error_reports.h"

namespace qbx {
namespace {

// Reports of a damaged sub-block; the string table has no texts for them,
// so they show nothing while their codes are still recorded.
constexpr int32_t kMsgSubBlockHeaderCorrupt = 1135;
constexpr int32_t kMsgSubBlockUnknownMethod = 1136;
constexpr int32_t kMsgSubBlockCrcFailed = 1137;

// The most a sub-block read into memory (the comment, that is the script
// with its texts) may claim. Its buffer is taken up front, so a damaged or
// hostile size must not ask for gigabytes; a claim above this is a damaged
// sub-block.
constexpr uint32_t kMemoryDataLimit = 16u << 20;

}  // namespace

bool ArchiveReader::loadComment(GrowArray<uint8_t>& output) {
  // A reader that closed its file (a wrong password for encrypted headers)
  // has nothing more to read.
  if (!hasComment || !isOpen()) return false;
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
  EntryHeader& header = serviceHeader;
  if (headerChecksum != header.head.checksum) {
    reportError(loadMessage(kMsgSubBlockHeaderCorrupt));
    errorState.recordCode(DataError);
    return false;
  }
  if (header.method < kMethodStored || header.method > kMethodBest ||
      header.neededVersion > kNewestUnpackVersion) {
    reportError(loadMessage(kMsgSubBlockUnknownMethod));
    return false;
  }
  if (header.packedLow == 0 && !header.hasFlag(ContinuesInNext)) return true;
  const bool toMemory = outputFile == nullptr;
  if (toMemory && output == nullptr) return false;
  if (toMemory && header.unpackedLow > kMemoryDataLimit) {
    reportError(loadMessage(kMsgSubBlockCrcFailed), header.name);
    errorState.recordCode(DataError);
    output->clear();
    return false;
  }
  // No password: no prompt and no message.
  if (header.hasFlag(Encrypted) && settings->password[0] == 0) return false;
  const bool stored = header.method == kMethodStored;

  dataPipe.reset();
  // A short-lived decoder with its own window for compressed data.
  LzDecoder* decoder = nullptr;
  if (!stored) {
    void* memory = allocate(sizeof(LzDecoder));
    if (memory == nullptr) fatalOutOfMemory();
    decoder = new (memory) LzDecoder(&dataPipe);
    decoder->setWindow();
    decoder->setBudget(vmBudget);
  }
  uint32_t block = 0;
  if (toMemory) {
    // The stored copy keeps at most unpackedLow bytes, and no more than the
    // packed bytes this volume still holds when the data does not go on in
    // the next one: a corrupt size costs no memory beyond that.
    uint64_t most = header.unpackedLow;
    if (stored && !header.hasFlag(ContinuesInNext)) {
      most = most < header.packedLow ? most : header.packedLow;
      int64_t left = length() - tell();
      if (left < 0) left = 0;
      if (most > static_cast<uint64_t>(left)) most = static_cast<uint64_t>(left);
    }
    block = static_cast<uint32_t>(most);
    output->setCount(block);
    dataPipe.setMemoryOutput(output->data(), block);
  }
  if (header.hasFlag(Encrypted))
    dataPipe.setDecryption(header.neededVersion, settings->password, header.hasFlag(HasSalt) ? header.salt : nullptr,
                           header.neededVersion >= 36);
  dataPipe.packedLeft = header.packedLow;
  dataPipe.showProgress = false;
  dataPipe.continuesInNext = header.hasFlag(ContinuesInNext);
  dataPipe.splitHeader = &header;
  dataPipe.setSource(this, outputFile);
  if (stored) {
    dataPipe.copyStored(header.unpackedLow);
  } else {
    decoder->bytesWanted = header.unpackedLow;
    decoder->decodeEntry(header.neededVersion, false);
    decoder->~LzDecoder();
    release(decoder);
  }

  if (~dataPipe.unpackedCrc != header.dataCrc) {
    reportError(loadMessage(kMsgSubBlockCrcFailed), header.name);
    errorState.recordCode(DataError);
    if (toMemory) output->clear();
    return false;
  }
  // Data cut short: the array holds only what arrived (never bytes that
  // were not written).
  if (toMemory) output->setCount(block - dataPipe.memoryLeft);
  return true;
}

}  // namespace qbx
