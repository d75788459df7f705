// The extraction loop: walks every block of the archive (and its volumes) and
// turns each file header into a folder or a file below the current folder,
// deciding per entry whether it is extracted, passed over, or only decoded so
// that a solid stream stays in step.
#pragma once
#include <cstdint>

#include "archive/packed_stream.h"
#include "base/ui.h"
#include "decode/lz_decoder.h"
#include "extract/output_name_rules.h"
#include "platform/limits.h"

namespace qbx {

class ArchiveReader;
struct CommandSettings;

class Extractor : public PackedStream {
 public:
  // Creates the decoder with its 4 MiB window (out of memory is fatal).
  // The run's filter-program budget is shared by that decoder and the
  // decoders of every sub-block the run reads.
  Extractor();
  ~Extractor() override;

  // Extracts every archive named in the settings. No file extracted in the
  // whole run records a warning.
  void run(CommandSettings& settings);
  // One archive with all its volumes.
  void extractArchive(CommandSettings& settings);
  // Handles the block readBlock just read (headerSize 0: none); false stops
  // the archive.
  bool processBlock(ArchiveReader& reader, int32_t headerSize);

  // The error line of an entry whose CRC failed (the CRC-failed message, or
  // the encrypted-file one with its password hint). how says how the
  // entry's packed data ended (Complete for a stored entry); the module's
  // line does not show it, a tool's may.
  virtual void reportCrcFailure(const char* entryName, bool encrypted, DecodeOutcome how);

  VmBudget vmBudget;
  LzDecoder decoder;
  int32_t filesExtracted = 0;
  char archiveName[kPathSize] = {};
  wchar16 wideArchiveName[kPathSize] = {};
  char password[kPasswordSize] = {};
  bool lastExtracted = false;
  bool authenticityMet = false;
  char outputName[kPathSize] = {};
  wchar16 wideOutputName[kPathSize] = {};

 private:
  bool processFile(ArchiveReader& reader);
  bool extractFolder(ArchiveReader& reader, const char* entryName);
  void extractFile(ArchiveReader& reader, const char* entryName);

  CommandSettings* settings_ = nullptr;
  // Per-entry decisions; every entry starts with all three false.
  bool extract_ = false;
  bool solidSkip_ = false;
  bool crcFailed_ = false;
  OutputNameFault nameFault_ = OutputNameFault::None;
};

}  // namespace qbx
