// The backend's raw file calls behind PlainFile. A wide name is passed only
// when it is to be used (the platform has wide file functions and it is not
// empty); otherwise it is null and the narrow name is used. Nothing here
// reports errors.
#pragma once
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/file_times.h"

namespace qbx {

// The wide name when the rule above says to use it, else null.
const wchar16* usableWideName(const wchar16* wideName);

// Opens an existing file (never a folder); kInvalidFileHandle on failure.
FileHandle sysOpenExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite);
// Creates a new empty file for reading and writing in place of whatever
// file had the name. POSIX: the old item (a link or a pipe too) is removed,
// never followed; Windows: a reparse point is removed, not its target.
FileHandle sysCreateAlways(const char* name, const wchar16* wideName);
bool sysClose(FileHandle handle);
// One read; the count (0 at the end) or -1.
int32_t sysRead(FileHandle handle, void* buffer, int32_t size);
// Writes size bytes; written gets what was written even when it fails.
bool sysWrite(FileHandle handle, const void* buffer, int32_t size, int32_t& written);
// origin 0 start, 1 current, 2 end; the new position in *position when given.
bool sysSeek(FileHandle handle, int64_t offset, int origin, int64_t* position);
// Ends the file at the current position.
bool sysTruncate(FileHandle handle);
// Null times stay as they are.
void sysSetFileTimes(FileHandle handle, const FileTime* created, const FileTime* accessed,
                     const FileTime* modified);
// Sets the attributes of the open file (POSIX: its mode; Windows: by the
// file's handle).
bool sysSetAttributes(FileHandle handle, const char* name, const wchar16* wideName, uint32_t attributes);
// A character device or a pipe.
bool sysIsCharOrPipe(FileHandle handle);
// Whether sysCreateAlways only ever makes a new regular file (never opens a
// device or a pipe that has the name).
bool sysCreatesRegularFiles();
// Whether a new file gains from being given its final size before it is
// written: Windows then finds its clusters in one go, in fewer pieces;
// POSIX file systems place the data as it comes, and extending the file
// first only costs calls.
bool sysPreallocationHelps();

}  // namespace qbx
