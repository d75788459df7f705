/*
 * Shows an entry's name twice, as the old name and as an editable new one, through a context that
 * holds the caller's buffer; OK overwrites that buffer with the new text.
 */
#include "ui/win32/rename_dialog.h"

#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "RENAMEDLG";
// The caller's buffer is larger, but reading is capped here, so the new name has at most 79
// characters.
constexpr int kNewNameSize = 80;  // terminator included

struct RenameDialogData {
  char* name;  // the caller's buffer
};

INT_PTR renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  auto& data = *static_cast<RenameDialogData*>(context);
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, data.name);
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, data.name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // Overwrites the old name in place; Cancel leaves it as it was.
      GetDlgItemTextA(dialog, IDC_RENAME_NEW, data.name, kNewNameSize);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool askRenameDialog(HWND owner, char* name) {
  RenameDialogData data{name};
  return showDialogBox(kTemplate, owner, renameDialogProc, &data) == 1;
}

}  // namespace qbx::win32
