// Every dialog of the module is shown through showDialogBox: one dialog
// procedure for all of them passes each message to dialogHook with the
// dialog's template name (mirroring on WM_SETFONT, translation and scaling
// on WM_INITDIALOG) before the dialog's own procedure sees it, so no dialog
// can be shown without its translation.
//
// A dialog is a data struct (what it shows and what it answers), a
// procedure that gets that struct with every message, and a function that
// shows it through here and documents its result.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// A dialog's own procedure: the messages of a DLGPROC, its result as a
// DLGPROC's, and the data given to showDialogBox, from the first message
// the dialog gets (before WM_INITDIALOG, whose lParam is not the data).
using DialogProcedure = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                    void* data);

// Shows the module's dialog template templateName modally, owned by owner
// (may be null). data stays the caller's and must outlive the call. Returns
// the value given to EndDialog, or what DialogBoxParam returns when the
// dialog cannot be created (0 or -1).
INT_PTR showDialogBox(const char* templateName, HWND owner, DialogProcedure procedure, void* data);

}  // namespace qbx::win32
