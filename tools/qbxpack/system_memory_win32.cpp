/*
 * Reports total physical memory through GlobalMemoryStatusEx, or 0 when the call fails.
 */
#include <windows.h>

#include "qbxpack/system_memory.h"

namespace qbx::pack {

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace qbx::pack
