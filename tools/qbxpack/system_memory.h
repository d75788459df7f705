// How much physical memory the machine has, for choosing how many coders
// may run at once.
#pragma once
#include <cstdint>

namespace qbx::pack {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physicalMemoryBytes();

}  // namespace qbx::pack
