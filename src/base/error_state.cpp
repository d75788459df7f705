/*
 * Holds the process exit code and ends the process on fatal errors. The report functions put a
 * file name into a string-table text and hand it to the error log; the fatal variants then record
 * their code and stop through ErrorState::fatal. Reports are dropped once the run is no longer
 * Running, so after a cancel only fatalOutOfMemory's text still shows.
 */
#include "base/error_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/last_error.h"
#include "base/messages.h"
#include "platform/text.h"
#include "base/ui.h"
#include "platform/open_file_table.h"

namespace qbx {

ErrorState errorState;

namespace {
FatalCleanupHook fatalCleanup = nullptr;
}

void setFatalCleanupHook(FatalCleanupHook hook) { fatalCleanup = hook; }

void ErrorState::recordCode(int32_t code) {
  // Example: Warning (1) then FatalError (2) gives 2; a later Warning or UserBreak leaves 2;
  // DataError (3) then gives 3. Any other code, 0 included, replaces the stored one.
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
  // The code is recorded before anything else, so that the hooks and the front end see it;
  // exitProcess flushes every C stream before the process exits.
  recordCode(code);
  closeAllOpenFiles();
  waitAfterFatal();
  if (fatalCleanup) fatalCleanup();
  exitProcess(code);
}

void exitProcess(int32_t code) {
  std::fflush(nullptr);
  std::exit(code);
}

void reportError(const char* /*archiveName*/, const char* format, ...) {
  // Nothing is shown after a cancel or while closing, and an empty format shows nothing and counts
  // no error.
  if (uiState.runState != RunState::Running || format == nullptr || *format == 0) return;
  LastErrorKeeper keep;
  char text[4096];
  va_list args;
  va_start(args, format);
  formatTextV(text, sizeof text, format, args);
  va_end(args);
  // The expanded text goes through "%s" so that it is not expanded again.
  logError("%s", text);
}

void reportOpenError(const char* archiveName, const char* name) {
  reportError(archiveName, loadMessage(MsgCannotOpen), name);
}

void reportCreateError(const char* archiveName, const char* name) {
  reportError(archiveName, loadMessage(MsgCannotCreate), name);
}

void reportReadError(const char* archiveName, const char* name) {
  reportError(archiveName, loadMessage(MsgReadError), name);
}

void reportWriteError(const char* archiveName, const char* name) {
  reportError(archiveName, loadMessage(MsgWriteError), name);
}

void fatalReadError(const char* name) {
  reportReadError(nullptr, name);
  errorState.fatal(FatalError);
}

void fatalWriteError(const char* archiveName, const char* name) {
  reportWriteError(archiveName, name);
  errorState.fatal(WriteError);
}

void fatalCloseError(const char* /*name*/) {
  reportError(nullptr, loadMessage(MsgCloseError));
  errorState.fatal(FatalError);
}

void fatalSeekError(const char* /*name*/) {
  // The string table holds no text for this report: silent, code 2.
  errorState.fatal(FatalError);
}

void fatalOutOfMemory() {
  // Shown even after the user cancelled.
  logError("%s", loadMessage(MsgNotEnoughMemory));
  errorState.fatal(OutOfMemory);
}

bool askWriteRetry(const char* name) {
  LastErrorKeeper keep;
  char text[1280];
  formatText(text, sizeof text, loadMessage(MsgWriteError), name);
  return currentUi().writeRetryBox(text, loadMessage(MsgError));
}

}  // namespace qbx
