// Turns an entry's output path into an open, empty output file, deciding on
// the way what happens to something of that name that already exists.
#pragma once
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

class DiskFile;

// output: the file to create, or null when a folder is to take the place of
// an existing file (that file is then deleted instead). name (1024 bytes) and
// wideName (1024 units, may be empty) are in and out: a rename changes them.
// True when the output was created (or the file deleted); false otherwise,
// with skipped telling the user's choice from a failure. Cancel in the
// replace question ends the run (user break).
bool createOutput(DiskFile* output, char* name, wchar16* wideName, uint32_t dosTime, int64_t size,
                  bool& skipped);

// Moves an existing file's short (8.3) alias out of the way when the name
// asked for is taken only as that alias. A no-op where the file system has
// no short names.
bool freeShortName(const char* name, const wchar16* wideName);

}  // namespace qbx
