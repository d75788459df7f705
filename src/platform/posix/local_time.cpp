#include "platform/local_time.h"

#include <ctime>

namespace qbx {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// The local offset from UTC in seconds at the UTC second t (Unix time).
bool offsetAt(int64_t t, int64_t& offset) {
  time_t when = static_cast<time_t>(t);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

int64_t unixSeconds(uint64_t ticks) {
  return static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace

bool utcToLocalTicks(uint64_t utc, uint64_t& local) {
  int64_t offset = 0;
  if (!offsetAt(unixSeconds(utc), offset)) return false;
  int64_t result = static_cast<int64_t>(utc) + offset * kTicksPerSecond;
  if (result < 0) return false;
  local = static_cast<uint64_t>(result);
  return true;
}

bool localToUtcTicks(uint64_t local, uint64_t& utc) {
  // The offset at the local time read as UTC, then the offset at that guess:
  // right on both sides of a daylight-saving change except inside the skipped
  // or repeated hour.
  int64_t seconds = unixSeconds(local);
  int64_t offset = 0;
  if (!offsetAt(seconds, offset)) return false;
  if (!offsetAt(seconds - offset, offset)) return false;
  int64_t result = static_cast<int64_t>(local) - offset * kTicksPerSecond;
  if (result < 0) return false;
  utc = static_cast<uint64_t>(result);
  return true;
}

uint64_t currentUtcTicks() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>((static_cast<int64_t>(now.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond +
                               now.tv_nsec / 100);
}

}  // namespace qbx
