/*
 * Converts 64-bit tick counts between UTC and local time through the system's FILETIME calls, and
 * reads the current UTC time and the millisecond tick count. Ticks are split into FILETIME's two
 * 32-bit halves and joined from them again.
 */
#include "platform/local_time.h"

#include <windows.h>

#include "platform/text.h"

namespace qbx {

namespace {
FILETIME toFiletime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}
uint64_t fromFiletime(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }
}  // namespace

// False when the system cannot convert, and local is then left unchanged.
bool utcToLocalTicks(uint64_t utc, uint64_t& local) {
  FILETIME in = toFiletime(utc);
  FILETIME out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  local = fromFiletime(out);
  return true;
}

bool localToUtcTicks(uint64_t local, uint64_t& utc) {
  FILETIME in = toFiletime(local);
  FILETIME out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  utc = fromFiletime(out);
  return true;
}

uint64_t currentUtcTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return fromFiletime(now);
}

// A 32-bit count of milliseconds since start, so it wraps to zero after about 49.7 days.
uint32_t tickCount() { return GetTickCount(); }

}  // namespace qbx
