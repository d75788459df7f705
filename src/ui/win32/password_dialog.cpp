#include "ui/win32/password_dialog.h"

#include "base/ui.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "GETPASSWORD1";

struct PasswordDialogData {
  const char* name;  // shown, not owned
  char* password;    // kPasswordSize bytes, written on OK
};

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, kTemplate);
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    auto* data = reinterpret_cast<PasswordDialogData*>(lParam);
    SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, data->name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* data = reinterpret_cast<PasswordDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, data->password, static_cast<int>(kPasswordSize));
      // Nothing of the password stays in the control.
      SetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, "");
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool askPasswordDialog(HWND owner, const char* name, char* password) {
  PasswordDialogData data{name, password};
  return DialogBoxParamA(frontEnd.instance, kTemplate, owner, passwordDialogProc,
                         reinterpret_cast<LPARAM>(&data)) == 1;
}

}  // namespace qbx::win32
