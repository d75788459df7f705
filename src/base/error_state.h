// The process-wide error state: the exit code, its merge rules, the message
// reports and fatal errors. Every layer reports failures here.
#pragma once
#include <cstdint>

namespace qbx {

enum ExitCode : int32_t {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  DataError = 3,
  WriteError = 5,
  OpenError = 6,
  OutOfMemory = 8,
  CreateError = 9,
  UserBreak = 255,
};

struct ErrorState {
  int32_t exitCode = Success;

  void reset() { exitCode = Success; }
  // A warning never hides an error; codes 3, 5, 6, 8 and 9 replace whatever
  // was there; 255 only survives when nothing else was recorded.
  void recordCode(int32_t code);
  // Records the code, closes every registered file (deleting unfinished
  // output), lets the front end wait, and ends the process with this code.
  [[noreturn]] void fatal(int32_t code);
};

extern ErrorState errorState;

// Formats (printf style, at most 4096 bytes) and logs an error line while the
// run is going on; an empty or null format shows nothing. The archive name is
// accepted for every report and not shown.
void reportError(const char* archiveName, const char* format, ...);

void reportOpenError(const char* archiveName, const char* name);
void reportCreateError(const char* archiveName, const char* name);
void reportReadError(const char* archiveName, const char* name);
void reportWriteError(const char* archiveName, const char* name);
[[noreturn]] void fatalReadError(const char* name);
[[noreturn]] void fatalWriteError(const char* archiveName, const char* name);
[[noreturn]] void fatalCloseError(const char* name);
[[noreturn]] void fatalSeekError(const char* name);
[[noreturn]] void fatalOutOfMemory();
// The Retry / Cancel question after a failed write; true for Retry.
bool askWriteRetry(const char* name);

// Ends the process at once with the code (no clean-up of ours).
[[noreturn]] void exitProcess(int32_t code);

// Called by fatal() after the files are closed and before the process ends;
// the driver installs what must happen then (e.g. removing a temporary folder).
using FatalCleanupHook = void (*)();
void setFatalCleanupHook(FatalCleanupHook hook);

}  // namespace qbx
