#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace qbx {

void* allocate(size_t size) { return std::malloc(size != 0 ? size : 1); }

void* allocateLarge(size_t size) {
  // Transparent huge pages need a 2 MiB-aligned range; the kernel may ignore
  // the advice (or not know it), which costs nothing but the speed-up.
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size < kHugePage) return allocate(size);
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void release(void* block) { std::free(block); }

void* reallocate(void* block, size_t size) {
  // A size of 0 would free the block; keep the "old block stays valid" rule.
  return std::realloc(block, size != 0 ? size : 1);
}

}  // namespace qbx
