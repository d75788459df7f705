// Entry point of the Windows module: the command line and the module's own
// path go to the run sequence, the start dialog runs the rest (script,
// extraction) inside its procedure, and the run sequence's end gives the
// exit code.
#include <windows.h>

#include "driver/module_identity.h"
#include "driver/sfx_runner.h"
#include "platform/limits.h"
#include "ui/win32/dll_loading.h"
#include "ui/win32/front_end.h"
#include "ui/win32/run_sequence_events.h"
#include "ui/win32/start_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything can load a library.
  qbx::win32::restrictDllSearchToSystem();
  // Only the packer reads the identity record (from the file): this
  // reference keeps the linker's section collection from dropping it.
  const void* volatile identity = &qbx::ownModuleIdentity();
  (void)identity;

  qbx::sfxRunner.parseCommandLine(GetCommandLineA());
  char modulePath[qbx::kPathSize] = "";
  DWORD length = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  if (length >= sizeof modulePath) modulePath[0] = 0;  // cut: no path to open
  // "sfxname", the translated messages and their translator.
  qbx::sfxRunner.startUp(modulePath);
  qbx::win32::startFrontEnd(instance, nullptr);

  qbx::win32::RunSequenceEvents events;
  qbx::win32::showStartDialog(events);

  // Setup (after a clean run), the temporary folder, the exit code.
  int32_t code = qbx::sfxRunner.finish();
  qbx::win32::stopFrontEnd();
  ExitProcess(static_cast<UINT>(code));
}
