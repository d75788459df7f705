/*
 * Connects the start dialog to the run sequence in two directions. The StartDialogEvents calls
 * forward to sfxRunner and sfxScript, which read the script and extract. The RunHost calls let the
 * script's passes drive the dialog through the front end's functions. hideWhileWaiting and
 * showAfterWaiting share frontEnd.mainWindow, which exists only while the start dialog is up.
 */
#include "ui/win32/run_sequence_events.h"

#include "driver/follow_up_actions.h"
#include "driver/sfx_script.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {

bool RunSequenceEvents::initialise(HWND) { return sfxRunner.initialiseDialog(*this); }

// A script length of zero means the archive carries no comment, so there is no script to run.
bool RunSequenceEvents::hasScript() { return sfxRunner.scriptLength > 0; }

int32_t RunSequenceEvents::silentMode() { return sfxScript.silentMode; }

bool RunSequenceEvents::tempMode() { return sfxScript.tempMode; }

bool RunSequenceEvents::enterDestination(char* destination) {
  // The dialog reports a failure itself (box, exit code, error count).
  return qbx::enterDestination(sfxScript, destination);
}

void RunSequenceEvents::install(HWND, const char* destination) { sfxRunner.install(*this, destination); }

void RunSequenceEvents::setTitle(const char* title) { setStartDialogTitle(title); }

void RunSequenceEvents::setDestination(const char* path) { qbx::win32::setDestination(path); }

void RunSequenceEvents::addDestinationChoice(const char* path) {
  qbx::win32::addDestinationChoice(path);
}

bool RunSequenceEvents::askYesNo(const char* question, const char* caption) {
  return qbx::win32::askYesNo(question, caption);
}

void RunSequenceEvents::endDialog(int32_t result) { endStartDialog(result); }

// Returns false when there is no dialog or it is already hidden, so true means this call hid it.
// showAfterWaiting shows the window whenever it exists, whatever this returned.
bool RunSequenceEvents::hideWhileWaiting() {
  HWND dialog = frontEnd.mainWindow;
  if (dialog == nullptr || !IsWindowVisible(dialog)) return false;
  ShowWindow(dialog, SW_HIDE);
  return true;
}

void RunSequenceEvents::showAfterWaiting() {
  if (frontEnd.mainWindow != nullptr) ShowWindow(frontEnd.mainWindow, SW_SHOW);
}

void RunSequenceEvents::showStartText(const char* text) { showDescriptiveText(text); }

bool RunSequenceEvents::askLicence(const char* title, const char* text) {
  return showLicense(title, text);
}

}  // namespace qbx::win32
