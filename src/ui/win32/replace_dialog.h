// REPLACEFILEDLG: whether an existing file may be replaced, showing both
// files' sizes and dates.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/ui.h"

namespace qbx::win32 {

// name: the existing file (not changed). newSize and newStamp (MS-DOS date
// in the high half, time in the low half) describe the file that would
// replace it. Returns the button pressed (Esc and the close box: Cancel),
// or NoDialog when the dialog could not be created. The rules that follow
// from the choice (Yes/No to All, clearing attributes, renaming) are the
// caller's.
ReplaceChoice askReplaceDialog(HWND owner, const char* name, int64_t newSize, uint32_t newStamp);

}  // namespace qbx::win32
