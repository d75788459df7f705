// ASKNEXTVOL: asks for the next volume of the archive, with an open-file
// dialog behind its Browse button.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// path: 1024 bytes, in (the expected volume) and out. True on OK, with the
// path to try in path; false on Cancel.
bool askNextVolumeDialog(HWND owner, char* path);

// The open-file dialog for a volume: filterName (when given) is offered as
// its own filter before "All files"; path (1024 bytes) is the initial and
// the chosen file. True when a file was chosen. A name the dialog rejects
// is dropped and the dialog shown once more.
bool chooseVolumeFile(HWND owner, const char* title, char* path, const char* filterName);

}  // namespace qbx::win32
