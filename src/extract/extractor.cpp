#include "extract/extractor.h"

#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/command_settings.h"
#include "archive/service_blocks.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "extract/create_output.h"
#include "extract/find_matching_mask.h"
#include "extract/output_name_rules.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"
#include "policy/prompts.h"

namespace qbx {

namespace {

constexpr uint8_t kAuthenticityBlockA = 0x76;
constexpr uint8_t kAuthenticityBlockB = 0x79;

}  // namespace

Extractor::Extractor() : decoder(this) {
  decoder.setWindow();
  decoder.setBudget(&vmBudget);
}

Extractor::~Extractor() { secureZero(password, sizeof password); }

void Extractor::run(CommandSettings& settings) {
  settings_ = &settings;
  settings.archiveNames.rewind();
  while (settings.archiveNames.nextInto(archiveName, wideArchiveName, kPathSize)) extractArchive(settings);
  // The report that goes with this code has no text.
  if (filesExtracted == 0) errorState.recordCode(Warning);
}

void Extractor::extractArchive(CommandSettings& settings) {
  settings_ = &settings;
  ArchiveReader reader(&settings);
  reader.vmBudget = &vmBudget;
  if (!reader.openOrReport(archiveName, wideArchiveName[0] ? wideArchiveName : nullptr)) {
    errorState.recordCode(OpenError);
    return;
  }
  if (!reader.recognise(true)) {
    if (hasExtension(archiveName, "qbx")) errorState.recordCode(Warning);
    return;
  }
  // A wrong password for encrypted headers has closed the file.
  if (!reader.isOpen()) return;
  progressTotal = reader.length();
  if (settings.password[0]) copyText(password, settings.password, kPasswordSize);
  continuesInNext = false;
  lastExtracted = false;
  authenticityMet = false;
  for (;;) {
    int32_t size = reader.readBlock();
    if (!processBlock(reader, size)) break;
  }
}

bool Extractor::processBlock(ArchiveReader& reader, int32_t headerSize) {
  if (headerSize == 0) {
    if (!continuesInNext) return false;
    // The last file continues: its next part is in the next volume.
    if (!reader.openNextVolume()) {
      errorState.recordCode(Warning);
      return false;
    }
    authenticityMet = false;
  }
  switch (reader.lastType) {
    case FileBlock:
      return processFile(reader);
    case kAuthenticityBlockA:
    case kAuthenticityBlockB:
      authenticityMet = true;
      reader.skipToNextBlock();
      return true;
    case ServiceBlock:
      if (sameText(reader.serviceHeader.name, "AV")) authenticityMet = true;
      // Security data and streams of the entry just extracted; those of an
      // entry that was not extracted are passed over.
      if (lastExtracted) {
        // Encrypted sub-blocks take the password the entries were read with
        // (it may have been asked for rather than given).
        if (settings_->password[0] == 0 && password[0] != 0)
          copyText(settings_->password, password, kPasswordSize);
        restoreServiceBlock(*settings_, reader, outputName, wideOutputName[0] ? wideOutputName : nullptr);
      }
      reader.skipToNextBlock();
      return true;
    case EndBlock:
      if ((reader.endHeader.head.flags & EndNextVolume) == 0) return false;
      if (!reader.openNextVolume()) {
        errorState.recordCode(Warning);
        return false;
      }
      authenticityMet = false;
      // The header just read from the new volume is read again next time.
      reader.seek(reader.currentBlockOffset, 0);
      return true;
    default:
      reader.skipToNextBlock();
      return true;
  }
}

bool Extractor::processFile(ArchiveReader& reader) {
  EntryHeader& header = reader.fileHeader;
  lastExtracted = false;
  extract_ = false;
  solidSkip_ = false;
  crcFailed_ = false;
  if (authenticityMet) return false;

  oemToAnsi(header.name, header.name, kPathSize);
  char entryName[kPathSize];
  copyText(entryName, header.name, kPathSize);
  bool match = findMatchingMask(*settings_, header, nullptr) != 0;

  // The wide name, made safe first: every later use of it (the output's wide
  // name included) sees only a path below the destination. A wide name that
  // fails the name check is dropped, so the narrow name is the one used.
  wchar16 localWide[kPathSize] = {};
  if (header.hasFlag(WideName)) {
    safeRelativePath(header.wideName, localWide);
    if (!keepsWideName(localWide, kWindowsNameRules)) localWide[0] = 0;
    char converted[kPathSize];
    if (localWide[0] && wideToAnsi(localWide, converted, kPathSize) && isValidName(converted))
      copyText(entryName, converted, kPathSize);
  }
  safeRelativePath(entryName, entryName);

  if (reader.isVolumeLabelEntry()) {
    reader.skipToNextBlock();
    return true;
  }
  if (header.hasFlag(HasVersion)) match = false;  // no file versions kept

  reader.normaliseForeignAttributes();
  continuesInNext = header.hasFlag(ContinuesInNext);
  nextVolumeMissing = false;
  reader.seek(reader.nextBlockOffset - static_cast<int64_t>(header.packedSize), 0);

  if (!match) {
    solidSkip_ = reader.solid;
    if (!reader.solid) {
      reader.skipToNextBlock();
      return true;
    }
  }
  if (!reportFileStep(entryName, solidSkip_)) return false;

  if (header.hasFlag(Encrypted) && password[0] == 0) {
    askPassword(PasswordMode::EncryptedFile, entryName, password);
    if (password[0] == 0) {
      logError(nullptr);
      logError(loadMessage(MsgWrongPassword), entryName);
      return false;
    }
  }

  formatText(outputName, kPathSize, "%s%s", settings_->destination, entryName);
  wideOutputName[0] = 0;
  if (localWide[0]) {
    if (settings_->wideDestination[0])
      copyText(wideOutputName, settings_->wideDestination, kPathSize);
    else
      ansiToWide(settings_->destination, wideOutputName, kPathSize);
    appendText(wideOutputName, localWide, kPathSize);
  }

  extract_ = !solidSkip_ && !header.hasFlag(ContinuedFromPrevious);
  if (header.neededVersion != 29 && header.neededVersion != 36 && header.method != kMethodStored) {
    reportError(loadMessage(MsgUnknownMethod), entryName);
    extract_ = false;
    errorState.recordCode(Warning);
  }

  nameFault_ = outputNameFault(entryName, localWide, kWindowsNameRules);
  if (reader.isDirectoryEntry()) {
    bool done = extractFolder(reader, entryName);
    reader.skipToNextBlock();  // a folder's packed data, if any, is never read
    return done;
  }

  extractFile(reader, entryName);
  if (nextVolumeMissing || !reader.isOpen()) {
    if (nextVolumeMissing) errorState.recordCode(Warning);
    return false;
  }
  if (!extract_) reader.skipToNextBlock();
  return true;
}

bool Extractor::extractFolder(ArchiveReader& reader, const char* /*entryName*/) {
  EntryHeader& header = reader.fileHeader;
  if (solidSkip_) return true;
  filesExtracted++;
  if (settings_->command == 'T') return true;  // a test creates nothing
  if (nameFault_ == OutputNameFault::DeviceName) {
    reportError(loadMessage(MsgDeviceName), outputName);
    errorState.recordCode(CreateError);
    return true;
  }
  if (nameFault_ == OutputNameFault::StreamName) {
    // Made under the name with the ":" replaced, as the files in it are.
    reportError(loadMessage(MsgCannotCreateFolder), outputName);
    errorState.recordCode(CreateError);
    replaceInvalidChars(outputName, true);
    wideOutputName[0] = 0;
  }
  const wchar16* wide = wideOutputName[0] ? wideOutputName : nullptr;
  bool created = makeDirectory(outputName, wide, header.attributes) == 0;
  bool existsAsFolder = false;
  if (!created) {
    uint32_t attributes = getAttributes(outputName, wide);
    bool exists = attributes != kInvalidFileAttributes;
    if (exists && !isRealFolderAttr(attributes)) {
      // A file (or a link, even to a folder) has the folder's name: ask
      // whether it may be replaced.
      bool skipped = false;
      createOutput(nullptr, outputName, wideOutputName, header.dosTime,
                   static_cast<int64_t>(header.unpackedSize), skipped);
      wide = wideOutputName[0] ? wideOutputName : nullptr;
      exists = false;
    }
    if (!exists) {
      makePath(outputName, wide, true);
      created = makeDirectory(outputName, wide, header.attributes) == 0;
    }
    if (!created) existsAsFolder = isRealFolderAttr(getAttributes(outputName, wide));
  }
  if (created) {
    lastExtracted = true;
  } else if (existsAsFolder) {
    setAttributesByName(outputName, wide, header.attributes);
    lastExtracted = true;
  } else {
    reportError(loadMessage(MsgCannotCreateFolder), outputName);
    errorState.recordCode(CreateError);
  }
  if (lastExtracted) setFileTimesByName(outputName, &header.modified, nullptr, nullptr);
  return true;
}

void Extractor::reportCrcFailure(const char* entryName, bool encrypted, DecodeOutcome) {
  reportError(loadMessage(encrypted ? MsgEncryptedCrcFailed : MsgCrcFailed), entryName);
}

void Extractor::extractFile(ArchiveReader& reader, const char* entryName) {
  EntryHeader& header = reader.fileHeader;
  DiskFile out;
  const bool testOnly = settings_->command == 'T';
  if (extract_ && !testOnly && nameFault_ == OutputNameFault::DeviceName) {
    // Never opened: the device would be taken for an existing file or
    // written to.
    reportError(loadMessage(MsgDeviceName), outputName);
    errorState.recordCode(CreateError);
    extract_ = false;
  }
  if (extract_ && !testOnly) {
    bool skipped = false;
    // A name with a ":" is not tried as it stands (it would write a stream):
    // it takes the path of a name that could not be created.
    if (nameFault_ == OutputNameFault::StreamName ||
        !createOutput(&out, outputName, wideOutputName, header.dosTime,
                      static_cast<int64_t>(header.unpackedSize), skipped)) {
      extract_ = false;
      if (!skipped) {
        reportCreateError(outputName);
        errorState.recordCode(CreateError);
        if (!isValidName(outputName)) {
          replaceInvalidChars(outputName, true);
          makePath(outputName, nullptr, true);
          wideOutputName[0] = 0;
          if (createOutput(&out, outputName, wideOutputName, header.dosTime,
                           static_cast<int64_t>(header.unpackedSize), skipped))
            extract_ = true;
          else
            reportCreateError(outputName);
        }
      }
    }
  }
  if (!extract_ && reader.solid) {
    // Decoded without output, so that the following solid entries decode.
    solidSkip_ = true;
    extract_ = true;
  }
  if (!extract_) return;

  if (!solidSkip_ && !testOnly) {
    if (out.isCharOrPipe()) {
      // A device or a pipe is not output of this run: the fatal clean-up
      // closes it but must not delete it.
      out.created = false;
      fatalWriteError(outputName);
    }
  }
  if (!solidSkip_) filesExtracted++;
  packedRead = 0;
  unpackedCrc = 0xFFFFFFFF;
  packedCrc = 0xFFFFFFFF;
  setDecryption(header.hasFlag(Encrypted) ? header.neededVersion : 0, password,
                header.hasFlag(HasSalt) ? header.salt : nullptr, header.neededVersion >= 36);
  packedLeft = static_cast<int64_t>(header.packedSize);
  archive = &reader;
  output = solidSkip_ || testOnly ? nullptr : &out;
  skipWrite = solidSkip_ || testOnly;
  skipCrc = solidSkip_;
  memoryOutput = false;

  bool preallocated = false;
  if (!solidSkip_ && !testOnly && !reader.brokenHeader && PlainFile::preallocationHelps()) {
    // The ratio and size tests keep a damaged header with an absurd size
    // from pre-allocating. "packed * 2048 > unpacked" is tested as a
    // division: a corrupt 64-bit packed size must not overflow the product.
    // The archive's length (a few seeks) is asked only for large entries.
    uint64_t unpacked = header.unpackedSize;
    uint64_t packed = header.packedSize;
    auto packedFitsArchive = [&] {
      int64_t archiveLength = reader.length();
      return archiveLength > 0 && static_cast<uint64_t>(archiveLength) > packed;
    };
    if (unpacked <= static_cast<uint64_t>(INT64_MAX) && packed > unpacked / 2048 &&
        (unpacked < 100000000 || packedFitsArchive())) {
      out.preallocate(static_cast<int64_t>(unpacked));
      preallocated = true;
    }
  }

  DecodeOutcome how = DecodeOutcome::Complete;
  if (!header.hasFlag(ContinuedFromPrevious)) {
    if (header.method == kMethodStored) {
      copyStored(static_cast<int64_t>(header.unpackedSize));
    } else {
      decoder.bytesWanted = static_cast<int64_t>(header.unpackedSize);
      how = decoder.decodeEntry(header.neededVersion, header.hasFlag(SolidEntry));
    }
    // Packed data left unread means the archive ends inside the entry. A
    // stream that wanted more although every packed byte was there went
    // wrong by itself.
    if (packedLeft > 0) {
      how = DecodeOutcome::InputEnded;
    } else if (how == DecodeOutcome::InputEnded && !nextVolumeMissing) {
      how = DecodeOutcome::CorruptData;
    }
  }
  if (reader.isOpen()) reader.skipToNextBlock();

  // After a volume switch fileHeader is the last part's header, whose CRC
  // covers the whole entry.
  if (!solidSkip_ && unpackedCrc != ~reader.fileHeader.dataCrc) {
    reportCrcFailure(entryName, reader.fileHeader.hasFlag(Encrypted), how);
    crcFailed_ = true;
    errorState.recordCode(DataError);
  }
  output = nullptr;
  if (skipWrite) return;
  if (crcFailed_) return;  // the destructor closes and deletes the damaged output
  // The file ends where its data ended: a header that claims more than the
  // data gave leaves no zero-filled tail from the pre-allocation.
  if (preallocated) out.truncateHere();
  // Time and attributes go through the open file, which is surely ours.
  out.setTimes(&header.modified, nullptr, nullptr);
  out.setAttributes(header.attributes);
  out.close();
  lastExtracted = true;
}

}  // namespace qbx
