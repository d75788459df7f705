// Numbers and dates as the user's locale writes them.
#pragma once
#include <windows.h>

#include <cstdint>

namespace qbx::win32 {

// value in decimal digits grouped by three with the locale's thousands
// separator (its first character; no grouping when the locale has none);
// output: at least 32 bytes.
void formatNumber(uint64_t value, char* output);

// "modified on <date> <time>": the locale's short date and its time format
// without seconds; output: at least 160 bytes.
void formatModified(const SYSTEMTIME& time, char* output, int outputSize);

// An MS-DOS stamp (date in the high half, time in the low half; already
// local time) as a calendar time.
SYSTEMTIME dosStampToSystemTime(uint32_t stamp);

}  // namespace qbx::win32
