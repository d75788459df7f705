/*
 * Runs the modal start dialog, in whose procedure the whole run takes place. onInitDialog
 * publishes the window in frontEnd.mainWindow, fills in the current folder, lets the run sequence
 * initialise, and may start Install by itself. onInstall enters the destination and runs the
 * extraction with the controls disabled. After errors the button reads Close and the dialog stays
 * up. uiState's extracting, finished, errorCount and runState flags carry state between these
 * handlers and the run, and waitInStartDialogAfterFatal dispatches messages until runState becomes
 * Closing.
 */
#include "ui/win32/start_dialog.h"

#include <commctrl.h>

#include <cstdio>

#include "base/error_state.h"
#include "base/messages.h"
#include "platform/text.h"
#include "base/ui.h"
#include "ui/win32/artwork.h"
#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/folder_browser.h"
#include "ui/win32/front_end.h"
#include "ui/win32/info_pane.h"
#include "ui/win32/pump.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "STARTDLG";
// Matches the 1024-byte in/out buffer that enterDestination expects.
constexpr int kDestinationSize = 1024;

struct StartDialogData {
  StartDialogEvents& events;  // drive the run sequence
  DialogArtwork artwork;      // the dialog's icons and panel
};

// Once the button reads Close, a later click reaches onInstall's finished branch, as long as
// finished was set.
void setInstallText(HWND dialog) { SetDlgItemTextA(dialog, IDOK, loadMessage(MsgClose)); }

void onInitDialog(HWND dialog, StartDialogData& data) {
  StartDialogEvents& events = data.events;
  // Set before initialise, so pane lines and prompts raised while the script is read find the
  // dialog.
  frontEnd.mainWindow = dialog;
  data.artwork.apply(dialog, IDC_START_BITMAP, true);
  createTextPane(dialog, IDC_START_TEXT);

  char folder[kDestinationSize] = "";
  // If the call fails or the path does not fit, the buffer keeps its empty initial value and the
  // field starts blank.
  GetCurrentDirectoryA(sizeof folder, folder);
  HWND destination = GetDlgItem(dialog, IDC_START_DESTINATION);
  SetWindowTextA(destination, folder);
  enableAutoComplete(destination);

  // A declined licence ends the dialog with result 1 before any control is adjusted.
  if (!events.initialise(dialog)) {
    uiState.runState = RunState::CancelRequested;
    EndDialog(dialog, 1);
    return;
  }

  const int32_t silent = events.silentMode();
  if (silent == 2) EnableWindow(destination, FALSE);
  if (events.tempMode()) {
    EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
    EnableWindow(destination, FALSE);
  }
  // Mode 1 sends the click, so Install runs inside WM_INITDIALOG before the dialog is shown; other
  // non-zero modes post it, so it runs after the dialog appears. A declined temporary-folder
  // question leaves runState CancelRequested, which stops any auto-start. For example, silent 2
  // disables the destination field and posts Install.
  if (silent != 0 && uiState.runState == RunState::Running) {
    if (silent == 1)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  if (uiState.fatalShown) setInstallText(dialog);
}

void enableRunControls(HWND dialog, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), enable);
  EnableWindow(GetDlgItem(dialog, IDC_START_DESTINATION), enable);
  EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

// The field is read before the finished check, but only used after it.
void onInstall(HWND dialog, StartDialogEvents& events) {
  char destination[kDestinationSize] = "";
  GetDlgItemTextA(dialog, IDC_START_DESTINATION, destination, kDestinationSize);
  // A second click, on Close after an errored run, just ends the dialog; after a fatal error it
  // also sets runState to Closing.
  if (uiState.finished) {
    if (uiState.fatalShown) uiState.runState = RunState::Closing;
    EndDialog(dialog, 1);
    return;
  }
  HWND pane = GetDlgItem(dialog, IDC_START_TEXT);
  // With earlier errors the pane is kept, so the old log lines stay readable.
  if (uiState.errorCount == 0) clearPane(pane);
  SetFocus(pane);

  if (!events.enterDestination(destination)) {
    // The 300 extra bytes leave room for the quotes, the newline and the message after a path of
    // up to 1023 characters.
    char text[kDestinationSize + 300];
    formatText(text, sizeof text, "\"%s\"\n%s", destination, loadMessage(MsgFolderNotAccessible));
    MessageBoxA(dialog, text, loadMessage(MsgError), MB_ICONEXCLAMATION | MB_OK);
    errorState.recordCode(Warning);
    uiState.errorCount++;
    EndDialog(dialog, 0);
    return;
  }
  uiState.extracting = true;
  enableRunControls(dialog, FALSE);
  events.install(dialog, destination);
  // Only Install/Close comes back, so Browse and the destination stay disabled after a run.
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  uiState.extracting = false;

  // Errors keep the dialog open for reading the log. The box text is chosen by exit code:
  // CreateError and DataError get their own messages, and any other code gets the general one.
  if (uiState.errorCount > 0) {
    uiState.finished = true;
    setInstallText(dialog);
    int32_t message = MsgErrorsEncountered;
    if (errorState.exitCode == CreateError) message = MsgFilesNotCreated;
    if (errorState.exitCode == DataError) message = MsgFilesCorrupt;
    // The box text is copied: loadMessage's buffers rotate.
    char text[256];
    formatText(text, sizeof text, "%s", loadMessage(message));
    MessageBoxA(dialog, text, loadMessage(MsgError), MB_ICONEXCLAMATION | MB_OK);
  } else {
    EndDialog(dialog, 1);
  }
}

// While extracting, Cancel sets CancelRequested. If no error has been logged yet, it is
// overwritten by Closing and the dialog ends with 0. For example, with extracting set and
// errorCount 2, runState stays CancelRequested and the dialog stays up.
void onCancel(HWND dialog) {
  if (uiState.extracting) uiState.runState = RunState::CancelRequested;
  if (!uiState.extracting || uiState.errorCount == 0) {
    uiState.runState = RunState::Closing;
    EndDialog(dialog, 0);
  }
}

void onBrowse(HWND dialog) {
  char folder[MAX_PATH + 1];
  // The field changes only when a folder was chosen; cancelling the browser leaves it as it was.
  if (chooseFolder(dialog, loadMessage(MsgSelectDestination), folder))
    SetDlgItemTextA(dialog, IDC_START_DESTINATION, folder);
}

INT_PTR startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  // context is the StartDialogData that showStartDialog passed, which lives on its stack for the
  // whole modal call.
  auto& data = *static_cast<StartDialogData*>(context);
  switch (message) {
    case WM_INITDIALOG:
      onInitDialog(dialog, data);
      // A silent run has already put the focus on the log; the dialog
      // manager's default would select all of it.
      return data.events.silentMode() == 1 ? FALSE : TRUE;
    case WM_DPICHANGED:
      // The dialog manager lays the dialog out for the new DPI after this.
      PostMessageA(dialog, kMsgRefitArtwork, 0, 0);
      return FALSE;
    case kMsgRefitArtwork:
      data.artwork.apply(dialog, IDC_START_BITMAP, true);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          onInstall(dialog, data.events);
          return TRUE;
        case IDCANCEL:
          onCancel(dialog);
          return TRUE;
        case IDC_START_BROWSE:
          onBrowse(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR showStartDialog(StartDialogEvents& events) {
  frontEnd.events = &events;
  // frontEnd.events lets waitInStartDialogAfterFatal ask hasScript later.
  StartDialogData data{events, {}};
  INT_PTR result = showDialogBox(kTemplate, nullptr, startDialogProc, &data);
  // Cleared so that Win32Ui calls after the dialog find no window and skip the pane and the owner.
  frontEnd.mainWindow = nullptr;
  return result;
}

void waitInStartDialogAfterFatal() {
  HWND dialog = frontEnd.mainWindow;
  if (dialog == nullptr) return;
  setInstallText(dialog);
  // A fatal error inside the Install handler leaves Install disabled; as
  // "Close" it must work.
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  const bool hasScript = frontEnd.events != nullptr && frontEnd.events->hasScript();
  // Without a script and before any log line, a synthetic click runs the Install handler at once.
  if (!hasScript && !uiState.infoStarted) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  while (uiState.runState != RunState::Closing) {
    // WaitMessage blocks while the queue is empty, so the loop does not spin.
    if (!pumpOneWindowMessage()) WaitMessage();
  }
}

}  // namespace qbx::win32
