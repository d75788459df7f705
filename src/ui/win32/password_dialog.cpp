/*
 * Runs the password prompt over a context that holds the shown name and the caller's buffer. OK
 * copies the edit's text to the buffer and empties the edit before ending the dialog; Cancel ends
 * it with the buffer untouched.
 */
#include "ui/win32/password_dialog.h"

#include "base/ui.h"
#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "GETPASSWORD1";

struct PasswordDialogData {
  const char* name;  // shown, not owned
  char* password;    // kPasswordSize bytes, written on OK
};

INT_PTR passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  auto& data = *static_cast<PasswordDialogData*>(context);
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, data.name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // At most kPasswordSize - 1 characters are copied, and the result is always terminated.
      GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, data.password, static_cast<int>(kPasswordSize));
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
  // Only OK ends the dialog with 1, so any other result, including a failure to create it, gives
  // false.
  return showDialogBox(kTemplate, owner, passwordDialogProc, &data) == 1;
}

}  // namespace qbx::win32
