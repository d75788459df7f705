// Heap blocks of the process. Blocks are not zero-filled. A null result is
// not an error by itself: each caller decides (GrowArray ends the process
// through fatalOutOfMemory).
#pragma once
#include <cstddef>

namespace qbx {

void* allocate(size_t size);
// A null block is ignored.
void release(void* block);
// A null block is allocated instead. On failure null is returned and the old
// block stays valid.
void* reallocate(void* block, size_t size);

}  // namespace qbx
