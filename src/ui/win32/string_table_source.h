// loadMessage's English texts from the module's own string table.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// From now on loadMessage takes its texts from the string table of instance
// (LoadStringA, at most 255 characters).
void useStringTable(HINSTANCE instance);

}  // namespace qbx::win32
