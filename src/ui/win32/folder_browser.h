// The shell's folder browser and file-system auto-completion for an edit
// or combo box.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// The folder browser (file-system folders only, new dialog style) with the
// title; true and the path in output (at least MAX_PATH bytes) when the user
// picked a file-system folder.
bool chooseFolder(HWND owner, const char* title, char* output);

// File-system auto-completion for an edit control, or for the first EDIT
// child of another control (a combo box). Needs NT 5 or later and
// SHAutoComplete in an already loaded shlwapi.dll; otherwise nothing.
void enableAutoComplete(HWND window);

}  // namespace qbx::win32
