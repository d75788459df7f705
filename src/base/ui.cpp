/*
 * Routes the core's output and questions to the active Ui, which falls back to a silent one when
 * none is set. Log lines are formatted into 1024 bytes, sent to the front end and to the optional
 * log file, and mark the shared UiState; error lines also count into errorCount. percentOf turns
 * byte counts into 0..100 for the progress bar.
 */
#include "base/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/error_state.h"
#include "base/format_text.h"
#include "base/messages.h"

namespace qbx {

UiState uiState;

namespace {

// Used before a front end exists and by programs that have none (the packer):
// writes nothing and declines every question.
class SilentUi final : public Ui {
 public:
  void writeInfoLine(const char*, bool) override {}
  void showProgress(uint32_t) override {}
  void pumpOneMessage() override {}
  bool passwordDialog(PasswordMode, const char*, char*) override { return false; }
  bool nextVolumeDialog(char*) override { return false; }
  ReplaceChoice replaceDialog(const char*, int64_t, uint32_t) override { return ReplaceChoice::No; }
  bool renameDialog(char*) override { return false; }
  bool writeRetryBox(const char*, const char*) override { return false; }
  void waitAfterFatal() override {}
};

SilentUi silentUi;
Ui* activeUi = &silentUi;

// When QBXSFX_LOG names a file, every line of the information pane is also
// appended to it, so that silent installs can be diagnosed.
void appendToLogFile(const char* text) {
  // A missing or empty variable writes nothing; the file is opened in append mode and closed again
  // for each line, so every line is written out before the next step.
  const char* path = std::getenv("QBXSFX_LOG");
  if (path == nullptr || *path == 0) return;
  if (std::FILE* log = std::fopen(path, "ab")) {
    std::fputs(text, log);
    std::fputs("\n", log);
    std::fclose(log);
  }
}

}  // namespace

Ui& currentUi() { return *activeUi; }
void setUi(Ui* ui) { activeUi = ui ? ui : &silentUi; }

void logMessage(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  formatTextV(text, sizeof text, format, args);
  va_end(args);
  activeUi->writeInfoLine(text, false);
  appendToLogFile(text);
  uiState.infoStarted = true;
}

void logError(const char* format, ...) {
  if (format == nullptr) {
    uiState.errorCount++;
    return;
  }
  if (*format == 0) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  formatTextV(text, sizeof text, format, args);
  va_end(args);
  activeUi->writeInfoLine(text, true);
  appendToLogFile(text);
  uiState.infoStarted = true;
  uiState.errorCount++;
}

bool reportFileStep(const char* name, bool skipping) {
  logMessage(loadMessage(skipping ? MsgSkipping : MsgExtracting), name);
  // One message is dispatched so that a Cancel clicked during extraction can change runState
  // before it is tested.
  activeUi->pumpOneMessage();
  return uiState.runState == RunState::Running;
}

uint32_t percentOf(int64_t done64, int64_t total64) {
  uint32_t done = static_cast<uint32_t>(done64);
  uint32_t total = static_cast<uint32_t>(total64);
  // Example: done 2,000,000 of 4,000,000 becomes 7,812 of 15,625 after the shift, giving 49. Done
  // above total gives 100; total 0 gives 0.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / total);
}

void setProgress(int64_t total, int64_t done) { activeUi->showProgress(percentOf(done, total)); }

void pumpOneMessage() { activeUi->pumpOneMessage(); }

void waitAfterFatal() {
  // The flags are set before the front end waits, so the dialogs already see the run as over.
  uiState.finished = true;
  uiState.extracting = false;
  uiState.fatalShown = true;
  activeUi->waitAfterFatal();
}

}  // namespace qbx
