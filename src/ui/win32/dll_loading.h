// Safe loading of system libraries. An installer usually runs from a
// download folder, where anyone can have left a DLL with a system name: no
// library may be taken from the program's folder or the current directory.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// First thing at start-up: restricts the default DLL search of the process
// (also for the implicit imports of libraries loaded later) to the system
// folder, where the system supports it. Returns whether it did.
bool restrictDllSearchToSystem();

// Loads a library by file name from the system folder only; null when it is
// not there. The caller frees it.
HMODULE loadSystemLibrary(const char* fileName);

}  // namespace qbx::win32
