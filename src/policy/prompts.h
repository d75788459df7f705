// The questions the core asks: the rules shared by every front end (the
// remembered password, Yes/No to All, clearing a read-only file before it is
// replaced); the front end only shows the dialogs.
#pragma once
#include <cstdint>

#include "base/ui.h"

namespace qbx {

// The password for an encrypted file (mode 1) or the archive's encrypted
// headers (mode 2), into output (128 bytes). The password typed once serves
// the whole run. True when output holds a non-empty password; Cancel empties
// it and asks the run to stop.
bool askPassword(PasswordMode mode, const char* name, char* output);

// The path of the next volume; path is 1024 bytes, in and out. True on OK.
bool askNextVolume(char* path);

// Whether an existing file may be replaced: 'Y' (its attributes are cleared),
// 'N', 'R' (name, 1024 bytes, now holds the new name) or 'C' (cancel the run).
// newStamp: MS-DOS date in the high half, time in the low half.
char askReplace(char* name, int64_t newSize, uint32_t newStamp);

}  // namespace qbx
