// A broken-down time as archives store it; produced and consumed in local time.
#pragma once
#include <cstdint>

namespace qbx {

struct TimeRecord {
  uint32_t year = 0;  // 0 means unset
  uint32_t month = 0;
  uint32_t day = 0;
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t fraction = 0;  // 100-ns units beyond the second
  uint32_t weekday = 0;
  uint32_t dayOfYear = 0;
};

}  // namespace qbx
