#include "ui/win32/dialog_box.h"

#include "ui/win32/dialog_hook.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

struct ShownDialog {
  const char* templateName;
  DialogProcedure procedure;
  void* data;
};

// The dialog being created. Its first messages (WM_SETFONT among them)
// come before WM_INITDIALOG brings its ShownDialog, which the window then
// keeps. Dialogs are created one at a time on the one GUI thread, and a
// dialog created from inside another's procedure sets this again.
ShownDialog* creating = nullptr;

INT_PTR CALLBACK sharedDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ShownDialog* shown;
  if (message == WM_INITDIALOG) {
    shown = reinterpret_cast<ShownDialog*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    creating = nullptr;
  } else {
    shown = reinterpret_cast<ShownDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (shown == nullptr) shown = creating;
  }
  if (shown == nullptr) return FALSE;
  dialogHook(dialog, message, shown->templateName);
  return shown->procedure(dialog, message, wParam, lParam, shown->data);
}

}  // namespace

INT_PTR showDialogBox(const char* templateName, HWND owner, DialogProcedure procedure, void* data) {
  ShownDialog shown{templateName, procedure, data};
  creating = &shown;
  INT_PTR result = DialogBoxParamA(frontEnd.instance, templateName, owner, sharedDialogProcedure,
                                   reinterpret_cast<LPARAM>(&shown));
  creating = nullptr;
  return result;
}

}  // namespace qbx::win32
