// Entry point of the Windows module.
#include <windows.h>

#include "base/error_state.h"
#include "base/ui.h"
#include "platform/file_system.h"
#include "platform/limits.h"
#include "ui/win32/dll_loading.h"
#include "ui/win32/front_end.h"
#include "ui/win32/start_dialog.h"

namespace {

using qbx::win32::StartDialogEvents;

// The start dialog's run without an archive: the default text, Install
// creates and enters the destination and extracts nothing. Stands in until
// the run sequence (script passes and extraction) drives the dialog.
class WithoutRunSequence final : public StartDialogEvents {
 public:
  void readScript(HWND) override {}
  bool hasScript() override { return false; }
  bool runDialogPasses(HWND) override { return true; }
  int32_t silentMode() override { return 0; }
  bool tempMode() override { return false; }
  bool enterDestination(const char* destination) override {
    qbx::makePath(destination, nullptr, false);
    return qbx::setCurrentDirectory(destination, nullptr);
  }
  void rememberDestination(const char*) override {}
  void runExtraction(HWND) override {}
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything can load a library.
  qbx::win32::restrictDllSearchToSystem();

  char modulePath[qbx::kPathSize] = "";
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  qbx::win32::startFrontEnd(instance, modulePath);
  WithoutRunSequence events;
  qbx::win32::showStartDialog(events);
  qbx::win32::stopFrontEnd();

  if (qbx::errorState.exitCode == qbx::Success && qbx::uiState.runState != qbx::RunState::Running)
    qbx::errorState.recordCode(qbx::UserBreak);
  return qbx::errorState.exitCode;
}
