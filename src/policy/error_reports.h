// The reports that name a file, the fatal errors of file operations and the
// Retry / Cancel question after a failed write: how a plain failure of the
// platform layer becomes a message, an exit code or the end of the run.
#pragma once

namespace qbx {

// Formats (printf style, at most 4096 bytes) and logs an error line while the
// run is going on; an empty or null format shows nothing.
void reportError(const char* format, ...);

// The Cannot-open, Cannot-create, read-error and write-error messages for a
// file name.
void reportOpenError(const char* name);
void reportCreateError(const char* name);
void reportReadError(const char* name);
void reportWriteError(const char* name);
[[noreturn]] void fatalReadError(const char* name);
[[noreturn]] void fatalWriteError(const char* name);
// The File-close-error message (it names no file), then the fatal error.
[[noreturn]] void fatalCloseError();
// Silent (the message table has no text for it), then the fatal error.
[[noreturn]] void fatalSeekError();
// The Retry / Cancel question after a failed write; true for Retry.
bool askWriteRetry(const char* name);

// Makes running out of memory in the platform layer the reported fatal error
// ("Not enough memory", code 8). The modules call it at start.
void installOutOfMemoryReport();

}  // namespace qbx
