#include "ui/win32/dialog_hook.h"

#include "driver/message_table.h"

namespace qbx::win32 {
namespace {

constexpr int kMaxChildren = 512;

void translateDialogText(char* text, const char* templateName) {
  messageTable.translate(text, text, kDialogTextSize, templateName, TranslationKind::DialogText);
}

}  // namespace

void dialogHook(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT) {
    if (messageTable.rightToLeft) {
      LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
      SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    localizeDialog(dialog, templateName);
  }
}

void localizeDialog(HWND dialog, const char* templateName) {
  int32_t horizontal = 100;
  int32_t vertical = 100;
  messageTable.dialogScale(templateName, &horizontal, &vertical);
  const bool scaled = horizontal != 100 || vertical != 100;

  RECT window;
  RECT client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  const int32_t frameWidth = (window.right - window.left) + 1 - (client.right - client.left);
  int32_t frameHeight = (window.bottom - window.top) + 1 - (client.bottom - client.top);
  // Children are measured from the dialog's leading edge in the dialog's
  // client coordinates, which follow its mirroring: in a right-to-left
  // dialog x counts from the right, and so does SetWindowPos. Left to right
  // this is the child's screen offset from the dialog's top left corner. The
  // frame is mapped before the resize moves a mirrored client origin.
  RECT frame = window;
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
  if (scaled) {
    SetWindowPos(dialog, nullptr, 0, 0, client.right * horizontal / 100 + frameWidth,
                 client.bottom * vertical / 100 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  char text[kDialogTextSize];
  GetWindowTextA(dialog, text, sizeof text);
  translateDialogText(text, templateName);
  SetWindowTextA(dialog, text);

  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; i < kMaxChildren && child != nullptr; i++) {
    if (GetWindowTextA(child, text, sizeof text) > 0) {
      translateDialogText(text, templateName);
      SetWindowTextA(child, text);
    }
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      const int32_t left = (r.left - frame.left - frameWidth / 2) * horizontal / 100;
      const int32_t top = (r.top - frame.top - frameHeight) * vertical / 100;
      const int32_t width = (r.right - r.left + 1) * horizontal / 100;
      const int32_t height = (r.bottom - r.top + 1) * vertical / 100;
      SetWindowPos(child, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

bool detectDirection(HINSTANCE instance) {
  if (FindResourceA(instance, "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr) return true;
  return messageTable.translatesToRightToLeft();
}

}  // namespace qbx::win32
