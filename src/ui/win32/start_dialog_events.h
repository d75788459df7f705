// What the start dialog asks of the run sequence. The dialog owns the
// controls and UiState's flags; the run sequence owns the archive, the
// script and its passes. The calls come in the order of a run:
//   WM_INITDIALOG: readScript, (default text), runDialogPasses, then
//                  silentMode / tempMode decide controls and auto-start;
//   Install:       enterDestination, rememberDestination, runExtraction.
#pragma once
#include <windows.h>

#include <cstdint>

namespace qbx::win32 {

class StartDialogEvents {
 public:
  // Opens the module's own archive, reads its comment (the script) and runs
  // the Early pass. Failures are written to the information pane.
  virtual void readScript(HWND dialog) = 0;
  // The archive has a comment (script length above 0).
  virtual bool hasScript() = 0;
  // Only when hasScript(): the Dialog pass, the script's Text
  // (showDescriptiveText), the licence (showLicense, skipped in silent mode
  // 1) and the TempFolder pass. False when the user declined the licence or
  // the temporary-folder question: the dialog then ends with result 1 and
  // runState becomes CancelRequested.
  virtual bool runDialogPasses(HWND dialog) = 0;
  // 0 interactive, 1 fully silent, 2 and others: start by itself.
  virtual int32_t silentMode() = 0;
  // The script extracts to a temporary folder (destination fixed).
  virtual bool tempMode() = 0;
  // Creates every missing folder of the destination and makes it the
  // current directory; false when that fails.
  virtual bool enterDestination(const char* destination) = 0;
  // Remembers the chosen destination for the next run (SavePath).
  virtual void rememberDestination(const char* destination) = 0;
  // With Install, Browse and the destination disabled: the BeforeExtraction
  // and Cleanup passes, the extraction of every entry and the
  // AfterExtraction pass. Errors go to the pane through the error state.
  virtual void runExtraction(HWND dialog) = 0;

 protected:
  ~StartDialogEvents() = default;
};

}  // namespace qbx::win32
