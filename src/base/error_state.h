// The process-wide error state: the exit code, its merge rules and the fatal
// error. The reports that name a file and the Retry / Cancel question live
// above the platform layer (policy/error_reports.h).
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
  // Records the code, runs the close-files hook (the open-file table closes
  // every file and deletes unfinished output), lets the front end wait, runs
  // the clean-up hook and ends the process with this code.
  [[noreturn]] void fatal(int32_t code);
};

extern ErrorState errorState;

// "Not enough memory" (shown even after the user cancelled) and the fatal
// error 8.
[[noreturn]] void fatalOutOfMemory();

// Ends the process at once with the code (no clean-up of ours).
[[noreturn]] void exitProcess(int32_t code);

// Called by fatal() after the files are closed and before the process ends;
// the driver installs what must happen then (e.g. removing a temporary folder).
using FatalCleanupHook = void (*)();
void setFatalCleanupHook(FatalCleanupHook hook);
// Called by fatal() first; the open-file table installs its close-all here
// when it lists a file.
void setFatalCloseFilesHook(FatalCleanupHook hook);

}  // namespace qbx
