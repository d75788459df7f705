// RENAMEDLG: a new name for an entry whose name already exists.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// name: 1024 bytes, in and out. Shows the old name and an editable copy;
// OK: true, the typed name (at most 79 characters) replaces name; Cancel:
// false, name unchanged.
bool askRenameDialog(HWND owner, char* name);

}  // namespace qbx::win32
