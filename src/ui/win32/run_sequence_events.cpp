#include "ui/win32/run_sequence_events.h"

#include "driver/follow_up_actions.h"
#include "driver/sfx_script.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

// The licence dialog as the Licence pass's window: it only takes the title
// (License=title); the dialog itself is shown once the pass has given the
// text.
class LicenseTitle final : public ScriptHost {
 public:
  void setTitle(const char* title) override { copyText(title_, title, sizeof title_); }
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char* question, const char* caption) override {
    return qbx::win32::askYesNo(question, caption);
  }
  void endDialog(int32_t) override {}
  bool hideWhileWaiting() override { return false; }
  void showAfterWaiting() override {}
  const char* title() const { return title_; }

 private:
  char title_[kScriptValueSize] = {};
};

}  // namespace

bool RunSequenceEvents::initialise(HWND) { return sfxRunner.initialiseDialog(*this); }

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

bool RunSequenceEvents::runLicenseDialog(const char* script) {
  LicenseTitle window;
  sfxScript.runScriptPass(&window, script, ScriptPass::Licence);
  char* text = sfxScript.takeLicenseText();
  if (text == nullptr) return true;
  bool accepted = showLicense(window.title(), text);
  release(text);
  return accepted;
}

}  // namespace qbx::win32
