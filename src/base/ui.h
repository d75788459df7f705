// How the core reaches the user. The front ends (the Windows dialogs, the
// console) implement Ui; the core calls the free functions below, which keep
// UiState and the rules that do not depend on the front end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

enum class RunState : int32_t { Running = 0, CancelRequested = 1, Closing = 2 };

enum class PasswordMode : int32_t { EncryptedFile = 1, EncryptedHeaders = 2 };

// What the replace dialog answered (before the letters of askReplace).
enum class ReplaceChoice : int32_t { Yes, No, YesToAll, NoToAll, Rename, Cancel, NoDialog };

constexpr size_t kPasswordSize = 128;

// The small process-wide record the dialogs, the extraction and the error
// state share. Zero at start.
struct UiState {
  RunState runState = RunState::Running;
  int32_t errorCount = 0;
  bool finished = false;      // the run is over; Install reads "Close"
  bool extracting = false;    // the Install handler's run is in progress
  bool fatalShown = false;    // a fatal error went through waitAfterFatal
  bool infoStarted = false;   // the pane shows the message log
  bool overwriteAll = false;  // replace existing files without asking
  bool skipAll = false;       // skip existing files without asking
  char passwordCache[kPasswordSize] = {};
};

extern UiState uiState;

// The front end. Each operation is the part of a dialog that only a front end
// can do; the shared logic lives in the free functions.
class Ui {
 public:
  // One line of the information pane; error lines are bold dark red.
  virtual void writeInfoLine(const char* text, bool error) = 0;
  // The progress bar, 0..100.
  virtual void showProgress(uint32_t percent) = 0;
  // Dispatches at most one pending window message; never waits.
  virtual void pumpOneMessage() = 0;
  // The password prompt: true on OK with the typed text (at most 127
  // characters) in password; false on Cancel.
  virtual bool passwordDialog(PasswordMode mode, const char* name, char* password) = 0;
  // The next-volume prompt: path is 1024 bytes, in and out; true on OK.
  virtual bool nextVolumeDialog(char* path) = 0;
  // The replace question for an existing name; newStamp is MS-DOS date
  // (high half) and time (low half) of the new file.
  virtual ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) = 0;
  // The new name for a file that exists: name is 1024 bytes, in and out (at
  // most 79 characters typed); true on OK.
  virtual bool renameDialog(char* name) = 0;
  // The Retry / Cancel message box of a failed write; true for Retry.
  virtual bool writeRetryBox(const char* text, const char* caption) = 0;
  // The front end's share of a fatal error: show "Close" and wait until the
  // user has read the log.
  virtual void waitAfterFatal() = 0;

 protected:
  ~Ui() = default;
};

// The front end in use; a silent one that answers No / Cancel when none was set.
Ui& currentUi();
void setUi(Ui* ui);

// Formats into 1024 bytes and writes a normal line.
void logMessage(const char* format, ...);
// Null format: errorCount + 1 only; empty format: nothing; else an error line
// and errorCount + 1.
void logError(const char* format, ...);
// "Extracting %s" / "Skipping %s", then one message; true while Running.
bool reportFileStep(const char* name, bool skipping);
void setProgress(int64_t total, int64_t done);
uint32_t percentOf(int64_t done, int64_t total);
void pumpOneMessage();
void waitAfterFatal();

}  // namespace qbx
