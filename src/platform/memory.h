// Heap blocks of the process. Blocks are not zero-filled. A null result is
// not an error by itself: each caller decides (GrowArray ends the process
// through outOfMemory).
#pragma once
#include <cstddef>

namespace qbx {

void* allocate(size_t size);
// A block of many megabytes that is read and written at random (the PPM
// model's heap). Where the system can, it is backed by large pages, which
// spares most of the page faults and TLB misses of such a heap. Freed by
// release.
void* allocateLarge(size_t size);
// A null block is ignored.
void release(void* block);
// A null block is allocated instead. On failure null is returned and the old
// block stays valid.
void* reallocate(void* block, size_t size);

// What happens when memory runs out where the caller cannot go on: the hook
// installed by the layer that reports to the user (it shows the message and
// ends the run); without one, the error state's fatal error with the
// out-of-memory code, unreported. Never returns.
using OutOfMemoryHook = void (*)();
void setOutOfMemoryHook(OutOfMemoryHook hook);
[[noreturn]] void outOfMemory();

}  // namespace qbx
