#include "base/error_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "base/ui.h"

namespace qbx {

ErrorState errorState;

namespace {
FatalCleanupHook fatalCleanup = nullptr;
FatalCleanupHook fatalCloseFiles = nullptr;
}

void setFatalCleanupHook(FatalCleanupHook hook) { fatalCleanup = hook; }
void setFatalCloseFilesHook(FatalCleanupHook hook) { fatalCloseFiles = hook; }

void ErrorState::recordCode(int32_t code) {
  switch (code) {
    case Warning:
    case UserBreak:
      if (exitCode == Success) exitCode = code;
      break;
    case FatalError:
      if (exitCode == Success || exitCode == Warning) exitCode = code;
      break;
    default:
      exitCode = code;
      break;
  }
}

void ErrorState::fatal(int32_t code) {
  recordCode(code);
  if (fatalCloseFiles) fatalCloseFiles();
  waitAfterFatal();
  if (fatalCleanup) fatalCleanup();
  exitProcess(code);
}

void exitProcess(int32_t code) {
  std::fflush(nullptr);
  std::exit(code);
}

void fatalOutOfMemory() {
  // Shown even after the user cancelled.
  logError("%s", loadMessage(MsgNotEnoughMemory));
  errorState.fatal(OutOfMemory);
}

}  // namespace qbx
