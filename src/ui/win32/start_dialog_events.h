// What the start dialog asks of the run sequence. The dialog owns the
// controls and UiState's flags; the run sequence owns the archive, the
// script and its passes. The calls come in the order of a run:
//   WM_INITDIALOG: initialise (script, descriptive text, passes up to the
//                  licence), then silentMode / tempMode decide controls and
//                  auto-start;
//   Install:       enterDestination, then install with Install, Browse and
//                  the destination disabled.
#pragma once
#include <windows.h>

#include <cstdint>

namespace qbx::win32 {

class StartDialogEvents {
 public:
  // Inside WM_INITDIALOG, once the text pane and the initial destination
  // exist: opens the module's own archive and reads its comment (failures go
  // to the information pane), shows the descriptive text, and with a script
  // runs the passes up to the licence and the temporary folder. False when
  // the licence was declined: the dialog then ends with result 1 at once and
  // runState becomes CancelRequested. A declined temporary-folder question
  // ends the dialog itself and leaves runState CancelRequested.
  virtual bool initialise(HWND dialog) = 0;
  // The archive has a comment (script length above 0).
  virtual bool hasScript() = 0;
  // 0 interactive, 1 fully silent, 2 and others: start by itself.
  virtual int32_t silentMode() = 0;
  // The script extracts to a temporary folder (destination fixed).
  virtual bool tempMode() = 0;
  // Creates every missing folder of the destination (1024 bytes, in and out:
  // the folder actually entered) and makes it the current directory; false
  // when that fails (the dialog reports it).
  virtual bool enterDestination(char* destination) = 0;
  // With Install, Browse and the destination disabled and `extracting` set:
  // remembers the destination, runs the BeforeExtraction and Cleanup passes,
  // extracts every entry and runs the AfterExtraction pass (not after a
  // cancel). Errors go to the pane through the error state.
  virtual void install(HWND dialog, const char* destination) = 0;

 protected:
  ~StartDialogEvents() = default;
};

}  // namespace qbx::win32
