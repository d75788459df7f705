/*
 * Holds the front end's one global state and the start dialog operations the run sequence calls.
 * startFrontEnd fills it before any dialog is shown, and stopFrontEnd clears it after the start
 * dialog ends. Each dialog operation checks mainWindow first, so one called before the dialog
 * exists or after it ends does nothing. Prompts and message boxes then simply have no owner.
 */
#include "ui/win32/front_end.h"

#include <cstring>

#include "base/ui.h"
#include "driver/message_table.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/license_dialog.h"
#include "ui/win32/string_table_source.h"
#include "ui/win32/win32_ui.h"

namespace qbx::win32 {

FrontEnd frontEnd;

void startFrontEnd(HINSTANCE instance, const char* modulePath) {
  frontEnd.instance = instance;
  frontEnd.bitmap.reset(LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_MODULE_BITMAP)));
  frontEnd.toolkit.start();
  useStringTable(instance);
  if (modulePath != nullptr) {
    messageTable.load(modulePath, modulePath);
    installMessageTranslator();
  }
  // This comes after the message table is loaded, because detectDirection may ask the translation.
  messageTable.rightToLeft = detectDirection(instance);
  setUi(&win32Ui);
}

void stopFrontEnd() {
  // Cleared first, so any dialog operation called after this point does nothing.
  frontEnd.mainWindow = nullptr;
  // The dialogs, and with them the views' windows, are gone.
  frontEnd.startView.shutdown();
  frontEnd.licenseView.shutdown();
  frontEnd.toolkit.stop();
  frontEnd.bitmap.reset();
}

void setStartDialogTitle(const char* title) {
  if (frontEnd.mainWindow != nullptr) SetWindowTextA(frontEnd.mainWindow, title);
}

void setDestination(const char* path) {
  if (frontEnd.mainWindow != nullptr)
    SetDlgItemTextA(frontEnd.mainWindow, IDC_START_DESTINATION, path);
}

void addDestinationChoice(const char* path) {
  if (frontEnd.mainWindow != nullptr)
    SendDlgItemMessageA(frontEnd.mainWindow, IDC_START_DESTINATION, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(path));
}

void getDestination(char* out, size_t size) {
  // With size 0 nothing is written, not even the terminator.
  if (size == 0) return;
  out[0] = 0;
  if (frontEnd.mainWindow != nullptr)
    GetDlgItemTextA(frontEnd.mainWindow, IDC_START_DESTINATION, out, static_cast<int>(size));
}

void showDescriptiveText(const char* text) {
  if (frontEnd.mainWindow == nullptr || uiState.infoStarted) return;
  HWND pane = GetDlgItem(frontEnd.mainWindow, IDC_START_TEXT);
  if (pane != nullptr) frontEnd.startView.show(frontEnd.instance, pane, text);
}

bool showLicense(const char* title, const char* text) {
  // An empty licence counts as accepted without showing a dialog.
  if (text == nullptr || *text == 0) return true;
  return showLicenseDialog(frontEnd.mainWindow, title, text);
}

bool askYesNo(const char* text, const char* caption) {
  return MessageBoxA(frontEnd.mainWindow, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void showMessage(const char* text, const char* caption, MessageKind kind) {
  UINT icon = MB_ICONINFORMATION;
  if (kind == MessageKind::Warning) icon = MB_ICONEXCLAMATION;
  // Information is the default; only Warning and Error change the icon.
  if (kind == MessageKind::Error) icon = MB_ICONERROR;
  MessageBoxA(frontEnd.mainWindow, text, caption, MB_OK | icon);
}

void endStartDialog(INT_PTR result) {
  if (frontEnd.mainWindow != nullptr) EndDialog(frontEnd.mainWindow, result);
}

}  // namespace qbx::win32
