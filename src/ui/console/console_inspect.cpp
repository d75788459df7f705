/*
 * Serves --list, --check and --version on the archive appended to the module itself.
 * listOwnArchive walks the archive block by block with ArchiveReader, printing one line per file
 * block and summing sizes. checkOwnArchive runs sfxRunner's test ('T') behind CheckUi, then
 * restores the console UI and prints a summary. printModuleLine measures the module part by
 * searching the file's head for the archive signature.
 */
#include "ui/console/console_inspect.h"

#include <cstdio>
#include <cstdlib>

#include "archive/archive_reader.h"
#include "archive/archive_signature.h"
#include "base/error_state.h"
#include "base/ui.h"
#include "driver/module_identity.h"
#include "driver/sfx_runner.h"
#include "platform/code_pages.h"
#include "ui/console/console_ui.h"
#include "ui/console/terminal_text.h"
#include "ui/console/console_text.h"

namespace qbx {

int32_t listOwnArchive(ConsoleUi& ui, const char* modulePath) {
  errorState.reset();
  ArchiveReader reader;
  // A failed open that recorded no code of its own is reported as OpenError, so this path never
  // returns Success.
  if (!reader.openArchive(modulePath, nullptr)) return errorState.exitCode != Success ? errorState.exitCode : OpenError;
  uint64_t files = 0, folders = 0, bytes = 0;
  bool anyEncrypted = false;
  char line[3 * kPathSize];
  ui.printText(consoleText("        Size  Modified             Name"));
  while (reader.readBlock() > 0) {
    if (reader.lastType == EndBlock) break;
    if (reader.lastType == FileBlock) {
      const EntryHeader& h = reader.fileHeader;
      char name[kPathSize];
      // The wide name is preferred; when it is empty or cannot be converted to ANSI, the OEM
      // narrow name is converted instead.
      if (h.wideName[0] == 0 || !wideToAnsi(h.wideName, name, sizeof name)) oemToAnsi(h.name, name, sizeof name);
      for (char* p = name; *p; p++)
        if (*p == '\\') *p = '/';
      // One entry, one line: a line break in a name is shown as '?' too.
      char shown[kPathSize];
      terminalSafeText(name, shown, sizeof shown);
      const bool folder = reader.isDirectoryEntry();
      const bool encrypted = h.hasFlag(Encrypted);
      anyEncrypted |= encrypted;
      const TimeRecord& t = h.modified;
      char size[32] = "";
      if (!folder) std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(h.unpackedSize));
      // Example: an encrypted 1234-byte file a/b.txt gives 1234 right-aligned in 12 columns, the
      // time, then "a/b.txt *"; a folder docs gives a blank size column and "docs/".
      std::snprintf(line, sizeof line, "%12s  %04u-%02u-%02u %02u:%02u:%02u  %s%s%s", size, t.year, t.month, t.day,
                    t.hour, t.minute, t.second, shown, folder ? "/" : "", encrypted ? " *" : "");
      ui.printText(line);
      if (folder) {
        folders++;
      } else {
        files++;
        bytes += h.unpackedSize;
      }
    }
    reader.skipToNextBlock();
  }
  std::snprintf(line, sizeof line, consoleText("%llu files, %llu bytes, %llu folders%s"),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(folders), anyEncrypted ? consoleText(" (* encrypted)") : "");
  ui.printText(line);
  return errorState.exitCode;
}

namespace {

// The console's front end without its ordinary lines: a check writes nothing,
// so the lines that say "Extracting" would mislead. Errors, the prompts and
// the progress bar go through unchanged.
class CheckUi final : public Ui {
 public:
  explicit CheckUi(Ui& inner) : inner_(inner) {}
  void writeInfoLine(const char* text, bool error) override {
    if (error) inner_.writeInfoLine(text, error);
  }
  void showProgress(uint32_t percent) override { inner_.showProgress(percent); }
  void pumpOneMessage() override { inner_.pumpOneMessage(); }
  bool passwordDialog(PasswordMode mode, const char* name, char* password) override {
    return inner_.passwordDialog(mode, name, password);
  }
  bool nextVolumeDialog(char* path) override { return inner_.nextVolumeDialog(path); }
  ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) override {
    return inner_.replaceDialog(name, newSize, newStamp);
  }
  bool renameDialog(char* name) override { return inner_.renameDialog(name); }
  bool writeRetryBox(const char* text, const char* caption) override { return inner_.writeRetryBox(text, caption); }
  void waitAfterFatal() override { inner_.waitAfterFatal(); }

 private:
  Ui& inner_;
};

}  // namespace

int32_t checkOwnArchive(ConsoleUi& ui, const char* modulePath) {
  CheckUi checking(ui);
  // Every report during the test goes through CheckUi; the console UI is put back before the
  // summary is printed through it.
  setUi(&checking);
  sfxRunner.extractAll(modulePath, 'T');
  setUi(&ui);
  char line[256];
  if (uiState.runState != RunState::Running)
    std::snprintf(line, sizeof line, "%s", consoleText("Check cancelled"));
  else if (errorState.exitCode == Success)
    std::snprintf(line, sizeof line, "%s", consoleText("Every entry is intact"));
  else
    std::snprintf(line, sizeof line, consoleText("Check failed (exit code %d)"), static_cast<int>(errorState.exitCode));
  ui.printText(line);
  // A cancelled check that recorded no error must not end with Success, so the user break code is
  // recorded.
  if (errorState.exitCode == Success && uiState.runState != RunState::Running) errorState.recordCode(UserBreak);
  return errorState.exitCode;
}

void printModuleLine(const char* modulePath) {
  // The module's bytes: everything in front of the archive, or the whole
  // file when no archive follows (as far as the module's own search reads).
  uint64_t size = 0;
  if (std::FILE* file = std::fopen(modulePath, "rb")) {
    // Reading the last possible offset plus the signature's size means a signature starting at
    // that offset is still found whole.
    constexpr size_t kSearched = static_cast<size_t>(kLastArchiveOffsetBehindModule) + kSignatureSize;
    uint8_t* head = static_cast<uint8_t*>(std::malloc(kSearched));
    if (head != nullptr) {
      size_t got = std::fread(head, 1, kSearched, file);
      int64_t archive = findSignature(head, got);
      // The signature's offset is the module's size. Without one, the file length is used. Size
      // stays 0 when the file cannot be opened, the buffer cannot be allocated, the seek fails or
      // the length is not positive.
      if (archive >= 0) {
        size = static_cast<uint64_t>(archive);
      } else if (std::fseek(file, 0, SEEK_END) == 0) {
        long length = std::ftell(file);
        size = length > 0 ? static_cast<uint64_t>(length) : 0;
      }
      std::free(head);
    }
    std::fclose(file);
  }
  const ModuleIdentityRecord& own = ownModuleIdentity();
  char line[256];
  formatModuleLine(line, sizeof line, static_cast<ModuleKind>(own.kind), own.version, false, size);
  std::printf("%s\n", line);
}

}  // namespace qbx
