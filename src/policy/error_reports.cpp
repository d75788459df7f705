/*
 * Turns failures of the platform layer into messages and exit codes. Each report loads its text
 * from the message table and passes it, with the file name, to reportError, which formats and logs
 * it only while the run is Running. The fatal forms report first and then end the run through
 * errorState.fatal, with FatalError, or WriteError for writes.
 */
#include "policy/error_reports.h"

#include <cstdarg>
#include <cstdio>

#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace qbx {

void reportError(const char* format, ...) {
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

void reportOpenError(const char* name) {
  reportError(loadMessage(MsgCannotOpen), name);
}

void reportCreateError(const char* name) {
  reportError(loadMessage(MsgCannotCreate), name);
}

void reportReadError(const char* name) {
  reportError(loadMessage(MsgReadError), name);
}

void reportWriteError(const char* name) {
  reportError(loadMessage(MsgWriteError), name);
}

void fatalReadError(const char* name) {
  reportReadError(name);
  errorState.fatal(FatalError);
}

void fatalWriteError(const char* name) {
  reportWriteError(name);
  errorState.fatal(WriteError);
}

void fatalCloseError() {
  reportError(loadMessage(MsgCloseError));
  errorState.fatal(FatalError);
}

void fatalSeekError() {
  // The string table holds no text for this report: silent, code 2.
  errorState.fatal(FatalError);
}

// Unlike reportError, this asks even when the run is no longer Running, and its text is cut at
// 1280 bytes.
bool askWriteRetry(const char* name) {
  LastErrorKeeper keep;
  char text[1280];
  formatText(text, sizeof text, loadMessage(MsgWriteError), name);
  return currentUi().writeRetryBox(text, loadMessage(MsgError));
}

void installOutOfMemoryReport() { setOutOfMemoryHook(fatalOutOfMemory); }

}  // namespace qbx
