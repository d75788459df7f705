#include "ui/win32/rename_dialog.h"

#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "RENAMEDLG";
constexpr int kNewNameSize = 80;  // terminator included

struct RenameDialogData {
  char* name;  // the caller's buffer
};

INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, kTemplate);
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    auto* data = reinterpret_cast<RenameDialogData*>(lParam);
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, data->name);
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, data->name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* data = reinterpret_cast<RenameDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, IDC_RENAME_NEW, data->name, kNewNameSize);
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
  return DialogBoxParamA(frontEnd.instance, kTemplate, owner, renameDialogProc,
                         reinterpret_cast<LPARAM>(&data)) == 1;
}

}  // namespace qbx::win32
