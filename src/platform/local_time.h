// The backend's local-time conversion of file times (100-ns ticks since
// 1601). Used by file_times.cpp only.
#pragma once
#include <cstdint>

namespace qbx {

// UTC ticks to local ticks; false when the platform cannot convert.
bool utcToLocalTicks(uint64_t utc, uint64_t& local);
// Local ticks to UTC ticks; false when the platform cannot convert.
bool localToUtcTicks(uint64_t local, uint64_t& utc);
// The current UTC time in ticks.
uint64_t currentUtcTicks();

}  // namespace qbx
