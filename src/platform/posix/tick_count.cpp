/*
 * Returns milliseconds of the monotonic clock, cut to 32 bits, so the count wraps around.
 */
#include <ctime>

#include "platform/text.h"

namespace qbx {

uint32_t tickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace qbx
