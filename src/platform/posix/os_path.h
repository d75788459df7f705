// Names on their way to and from the POSIX calls: a wide name becomes UTF-8,
// and the core's "\" separators become "/" (and back for names the system
// returns).
#pragma once
#include <cstddef>

#include "platform/file_handle.h"
#include "platform/limits.h"

namespace qbx {

// Room for 1023 UTF-16 units as UTF-8.
constexpr size_t kOsPathSize = 4 * kPathSize;

// The system's form of a name: the wide name when given (already chosen by
// the caller's rule), else the narrow one. False when it does not fit.
bool toOsPath(const char* name, const wchar16* wideName, char* out);
// The wide name when the platform rule says to use it, else null.
const wchar16* chooseWide(const wchar16* wideName);
// "/" becomes "\" in place.
void toCorePath(char* path);
// Copies a system path into a core-form result; false when it does not fit.
bool copyAsCorePath(const char* path, char* output, size_t outputSize);

}  // namespace qbx
