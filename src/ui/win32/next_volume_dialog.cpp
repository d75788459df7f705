/*
 * Asks for the next volume through a context that holds the caller's path buffer: WM_INITDIALOG
 * fills the field from it, Browse runs the open-file dialog on that same buffer and copies a
 * choice back to the field, and OK reads the field into it. chooseVolumeFile builds a filter list
 * from a file name and "All files", then calls GetOpenFileNameA, and calls it a second time with
 * an empty name when the first call rejects the name given.
 */
#include "ui/win32/next_volume_dialog.h"

#include <cderr.h>
#include <commdlg.h>

#include <cstring>

#include "base/messages.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "ASKNEXTVOL";
constexpr DWORD kOpenFlags =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;

struct NextVolumeDialogData {
  char* path;  // kPathSize bytes, the caller's
};

// Appends text and its terminator at *end.
void appendFilterPart(char*& end, const char* text, const char* limit) {
  size_t length = std::strlen(text);
  // A part needs its length plus its terminator; one that would reach limit is dropped whole, so
  // the final list terminator always has room.
  if (end + length + 1 >= limit) return;
  std::memcpy(end, text, length + 1);
  end += length + 1;
}

INT_PTR nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  auto& data = *static_cast<NextVolumeDialogData*>(context);
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_VOLUME_PATH, data.path);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // At most kPathSize - 1 characters are copied, and the result is always terminated.
      GetDlgItemTextA(dialog, IDC_VOLUME_PATH, data.path, kPathSize);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_VOLUME_BROWSE: {
      char filterName[kPathSize];
      std::strcpy(filterName, nameOf(data.path));
      // Browse starts from the buffer, not from the field's current text; the field is updated
      // only when a file is chosen.
      if (chooseVolumeFile(dialog, loadMessage(MsgNextVolume), data.path, filterName))
        SetDlgItemTextA(dialog, IDC_VOLUME_PATH, data.path);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

bool chooseVolumeFile(HWND owner, const char* title, char* path, const char* filterName) {
  // Room for the name twice, the "All files" text, "*" and their terminators.
  char filter[2 * kPathSize + 300];
  char* end = filter;
  // One byte short of the end, so the list's closing terminator written after the last part stays
  // inside filter.
  const char* limit = filter + sizeof filter - 1;
  if (filterName != nullptr && *filterName != 0) {
    // The name is used as both the filter's display text and its pattern, so the list first offers
    // exactly that file name.
    appendFilterPart(end, filterName, limit);
    appendFilterPart(end, filterName, limit);
  }
  appendFilterPart(end, loadMessage(MsgAllFiles), limit);
  appendFilterPart(end, "*", limit);
  *end = 0;

  char currentFolder[kPathSize] = "";
  OPENFILENAMEA open{};
  // The layout without the Windows 2000 additions, as every system knows it.
  open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  open.hwndOwner = owner;
  open.hInstance = frontEnd.instance;
  open.lpstrFilter = filter;
  open.lpstrFile = path;
  open.nMaxFile = kPathSize;
  open.lpstrTitle = title;
  open.Flags = kOpenFlags;
  // When nameOf(path) is path itself, the dialog is told to start in the process's current
  // directory.
  if (nameOf(path) == path) {
    GetCurrentDirectoryA(sizeof currentFolder, currentFolder);
    open.lpstrInitialDir = currentFolder;
  }
  BOOL chosen = GetOpenFileNameA(&open);
  // FNERR_INVALIDFILENAME means the initial name was refused; the name is emptied and the dialog
  // is shown once more.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    path[0] = 0;
    chosen = GetOpenFileNameA(&open);
  }
  return chosen != FALSE;
}

bool askNextVolumeDialog(HWND owner, char* path) {
  NextVolumeDialogData data{path};
  return showDialogBox(kTemplate, owner, nextVolumeDialogProc, &data) == 1;
}

}  // namespace qbx::win32
