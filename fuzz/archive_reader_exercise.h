// What the archive reader's fuzz target and its replay test run on one input:
// open the bytes as an archive file, load the comment, walk every block and
// read the data of every service sub-block. Returns false only when the walk
// did not end by itself within a bound far above any real block count (a
// hang); crashes and bad reads are the sanitizers' to report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "base/ui.h"
#include "platform/text.h"

namespace qbx::fuzz {

// Each header takes at least 7 bytes, so a walk visits at most this many.
inline int64_t blockBound(size_t fileSize) { return static_cast<int64_t>(fileSize) / 7 + 16; }

inline bool exerciseArchiveReader(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return true;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  errorState.reset();
  uiState = UiState{};
  // The core's names use "\" between names.
  std::string corePath = path;
  for (char& c : corePath)
    if (c == '/') c = '\\';
  // A password, so that damaged flags that turn on encrypted headers lead
  // into the decryption instead of a prompt (whose Cancel ends the process).
  static CommandSettings settings;
  copyText(settings.password, "fuzz", sizeof settings.password);
  ArchiveReader reader(&settings);
  if (!reader.openArchive(corePath.c_str(), nullptr)) return true;
  // A wrong password for encrypted headers closes the archive.
  if (!reader.isOpen()) return true;
  GrowArray<uint8_t> comment;
  reader.loadComment(comment);
  const int64_t bound = blockBound(size);
  for (int64_t blocks = 0;; blocks++) {
    if (blocks > bound) return false;
    if (reader.readBlock() == 0 || !reader.isOpen()) break;
    if (reader.lastType == ServiceBlock) {
      GrowArray<uint8_t> serviceData;
      reader.readServiceData(&serviceData, nullptr);
    }
    reader.skipToNextBlock();
  }
  return true;
}

}  // namespace qbx::fuzz
