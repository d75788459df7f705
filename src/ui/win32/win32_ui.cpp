/*
 * Implements the core's Ui on the start dialog. Each method works from frontEnd.mainWindow, which
 * is null before and after the dialog. Pane lines, progress and message pumping go to that window,
 * and the prompt dialogs and the retry box use it as their owner.
 */
#include "ui/win32/win32_ui.h"

#include <windows.h>
#include <commctrl.h>

#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"
#include "ui/win32/info_pane.h"
#include "ui/win32/next_volume_dialog.h"
#include "ui/win32/password_dialog.h"
#include "ui/win32/pump.h"
#include "ui/win32/rename_dialog.h"
#include "ui/win32/replace_dialog.h"
#include "ui/win32/start_dialog.h"

namespace qbx::win32 {

Win32Ui win32Ui;

void Win32Ui::writeInfoLine(const char* text, bool error) {
  // Lines written while no dialog or text pane exists are dropped silently.
  if (frontEnd.mainWindow == nullptr) return;
  HWND pane = GetDlgItem(frontEnd.mainWindow, IDC_START_TEXT);
  if (pane == nullptr) return;
  // The first line switches the pane to the log once. infoStarted then keeps later lines
  // appending, and waitInStartDialogAfterFatal reads it too.
  if (!uiState.infoStarted) {
    // The descriptive text (page or plain text) gives way to the log.
    frontEnd.startView.close();
    ShowWindow(pane, SW_SHOW);
    clearPane(pane);
    uiState.infoStarted = true;
  }
  appendPaneLine(pane, text, error);
}

void Win32Ui::showProgress(uint32_t percent) {
  if (frontEnd.mainWindow != nullptr)
    SendDlgItemMessageA(frontEnd.mainWindow, IDC_START_PROGRESS, PBM_SETPOS, percent, 0);
}

void Win32Ui::pumpOneMessage() { pumpOneWindowMessage(); }

bool Win32Ui::passwordDialog(PasswordMode mode, const char* name, char* password) {
  HWND owner = frontEnd.mainWindow;
  // Before the start dialog is shown (encrypted headers read during its
  // initialisation) the prompt stands alone.
  if (mode == PasswordMode::EncryptedHeaders && owner != nullptr && !IsWindowVisible(owner))
    owner = nullptr;
  return askPasswordDialog(owner, name, password);
}

// With no start dialog the owner is null and the prompt stands alone.
bool Win32Ui::nextVolumeDialog(char* path) { return askNextVolumeDialog(frontEnd.mainWindow, path); }

ReplaceChoice Win32Ui::replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) {
  return askReplaceDialog(frontEnd.mainWindow, name, newSize, newStamp);
}

bool Win32Ui::renameDialog(char* name) { return askRenameDialog(frontEnd.mainWindow, name); }

bool Win32Ui::writeRetryBox(const char* text, const char* caption) {
  // Only Retry gives true; Cancel or closing the box gives false.
  return MessageBoxA(frontEnd.mainWindow, text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

void Win32Ui::waitAfterFatal() { waitInStartDialogAfterFatal(); }

}  // namespace qbx::win32
