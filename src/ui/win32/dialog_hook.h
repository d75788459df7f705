// The translation of dialogs: showDialogBox (ui/win32/dialog_box.h) passes
// each message of every dialog here first with its template name. Before the controls exist (WM_SETFONT)
// the dialog gets right-to-left layout when the translation asks for it; on
// WM_INITDIALOG its title and control texts are translated and its layout
// scaled by the translation's percentages.
#pragma once
#include <windows.h>

namespace qbx::win32 {

void dialogHook(HWND dialog, UINT message, const char* templateName);

// Translates the title and every child's text (qualifier: the template
// name) and, when the translation gives a scale other than 100*100, resizes
// the dialog's client area and moves and sizes each child in proportion.
void localizeDialog(HWND dialog, const char* templateName);

// Whether dialogs are laid out right to left: the module has a dialog
// resource named "RTL", or the translation turns "LTR" into "RTL".
bool detectDirection(HINSTANCE instance);

}  // namespace qbx::win32
