#include "qbxpack/test_command.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "archive/command_settings.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "extract/extractor.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "policy/error_reports.h"

namespace qbx::pack {

namespace {

// A UTF-8 name for the file system library.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The core's form of a path: "\" between names.
std::string corePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The module's extraction, with a damaged entry's line saying how its packed
// data ended: "CRC failed in NAME: the packed data ends early" for a cut
// archive, "...: corrupt packed data" where the decoder met invalid data.
class ExplainingExtractor final : public Extractor {
 public:
  void reportCrcFailure(const char* entryName, bool encrypted, DecodeOutcome how) override {
    const char* reason = nullptr;
    if (how == DecodeOutcome::InputEnded) reason = "the packed data ends early";
    if (how == DecodeOutcome::CorruptData) reason = "corrupt packed data";
    if (reason == nullptr) return Extractor::reportCrcFailure(entryName, encrypted, how);
    std::string format = loadMessage(encrypted ? MsgEncryptedCrcFailed : MsgCrcFailed);
    format += ": ";
    format += reason;
    reportError(format.c_str(), entryName);
  }
};

// letter 'T' tests, 'X' extracts below destination (a core path ending in
// "\", or empty).
ExtractReport runExtractor(char letter, const std::string& archive, const std::string& destination,
                           const SecretText& password) {
  ExtractReport report;
  std::error_code ec;
  report.archiveBytes = std::filesystem::file_size(pathOf(archive), ec);
  if (ec) report.archiveBytes = 0;
  if (password.size() >= kPasswordSize) {
    std::string text = "the password is longer than " + std::to_string(kPasswordSize - 1) + " bytes";
    logError("%s", text.c_str());
    report.exitCode = 2;
    report.errors = 1;
    return report;
  }
  errorState.reset();
  uiState = UiState();
  CommandSettings settings;
  settings.command = letter;
  settings.includeMasks.add("*", nullptr);
  settings.archiveNames.add(corePath(archive).c_str(), nullptr);
  copyText(settings.password, password.c_str(), kPasswordSize);
  copyText(settings.destination, destination.c_str(), kPathSize);
  {
    ExplainingExtractor extractor;
    extractor.run(settings);
    report.entries = static_cast<uint32_t>(extractor.filesExtracted);
  }
  report.exitCode = errorState.exitCode;
  report.errors = static_cast<uint32_t>(uiState.errorCount);
  // The module records no code when a password is not given (the user
  // cancelled); here it leaves entries unchecked, which is no success.
  if (report.errors != 0 && report.exitCode == Success) report.exitCode = Warning;
  secureZero(settings.password, sizeof settings.password);
  secureZero(uiState.passwordCache, sizeof uiState.passwordCache);
  return report;
}

}  // namespace

ExtractReport testArchive(const std::string& archive, const SecretText& password) {
  return runExtractor('T', archive, std::string(), password);
}

ExtractReport extractArchive(const std::string& archive, const std::string& destination,
                             const SecretText& password) {
  std::error_code ec;
  std::filesystem::create_directories(pathOf(destination), ec);
  if (ec || !std::filesystem::is_directory(pathOf(destination), ec)) {
    ExtractReport report;
    std::string text = "cannot create the folder \"" + destination + "\"";
    logError("%s", text.c_str());
    report.exitCode = CreateError;
    report.errors = 1;
    return report;
  }
  std::string prefix = corePath(destination);
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  if (prefix.size() >= kPathSize) {
    ExtractReport report;
    logError("%s", "the destination folder's name is too long");
    report.exitCode = CreateError;
    report.errors = 1;
    return report;
  }
  return runExtractor('X', archive, prefix, password);
}

}  // namespace qbx::pack
