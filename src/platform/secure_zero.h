// Zeroing of buffers that held passwords or key material. The stores go
// through a volatile pointer, so the compiler cannot drop them as dead.
#pragma once
#include <cstddef>

namespace qbx {

void secureZero(void* data, size_t size);

}  // namespace qbx
