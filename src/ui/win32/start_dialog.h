// The start dialog (STARTDLG): the one main window. The whole run happens
// inside its procedure: the script is read while it initialises and the
// extraction runs inside the Install handler, which dispatches messages
// itself, so the procedure is re-entered from inside the run. UiState's
// flags and the disabled controls keep that safe:
//   - Install and Browse are disabled while extracting;
//   - Cancel while extracting only changes runState (and closes the dialog
//     at once when no error has been logged); the run stops at its next
//     check;
//   - after the run, with errors, Install reads "Close" and the dialog stays
//     for reading the log.
#pragma once
#include <windows.h>

#include "ui/win32/start_dialog_events.h"

namespace qbx::win32 {

// Shows STARTDLG modally with no owner; events drive the run sequence and
// must outlive the call. Sets frontEnd.mainWindow while the dialog exists
// (cleared on return). Returns the dialog's result (1 after a finished run
// or a declined licence, 0 after Cancel or an inaccessible destination), or
// -1 when the dialog could not be created.
INT_PTR showStartDialog(StartDialogEvents& events);

// The start dialog's share of a fatal error: Install reads "Close", the
// dialog is shown (also in a silent run), and messages are dispatched until
// the user closes it (runState becomes Closing).
void waitInStartDialogAfterFatal();

}  // namespace qbx::win32
