#include "ui/win32/license_dialog.h"

#include <richedit.h>

#include "ui/win32/artwork.h"
#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "LICENSEDLG";

struct LicenseDialogData {
  const char* title;  // may be null or empty
  const char* text;
  DialogArtwork artwork;
};

void onInitDialog(HWND dialog, LicenseDialogData& data) {
  data.artwork.apply(dialog, IDC_LICENSE_BITMAP, false);
  // Rich edit settings; a plain EDIT ignores them.
  SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, EM_EXLIMITTEXT, 0, 0x10000);
  SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  if (data.title != nullptr && *data.title != 0) SetWindowTextA(dialog, data.title);
  HWND text = GetDlgItem(dialog, IDC_LICENSE_TEXT);
  frontEnd.licenseView.show(frontEnd.instance, text, data.text);
  // The plain text (no browser) gets the focus with the caret at its start,
  // not selected as a whole as the dialog manager would do; a page has the
  // focus from its activation.
  if (GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE) {
    SetFocus(text);
    SendMessageA(text, EM_SETSEL, 0, 0);
  }
}

INT_PTR licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  auto& data = *static_cast<LicenseDialogData*>(context);
  if (message == WM_INITDIALOG) {
    onInitDialog(dialog, data);
    return FALSE;  // the focus is set
  }
  if (message == WM_DPICHANGED) {
    // The dialog manager lays the dialog out for the new DPI after this.
    PostMessageA(dialog, kMsgRefitArtwork, 0, 0);
    return FALSE;
  }
  if (message == kMsgRefitArtwork) {
    data.artwork.apply(dialog, IDC_LICENSE_BITMAP, false);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool showLicenseDialog(HWND owner, const char* title, const char* text) {
  LicenseDialogData data{title, text, {}};
  return showDialogBox(kTemplate, owner, licenseDialogProc, &data) == 1;
}

}  // namespace qbx::win32
