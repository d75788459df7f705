#include "platform/memory.h"

#include <cstdlib>

namespace qbx {

void* allocate(size_t size) { return std::malloc(size != 0 ? size : 1); }

void release(void* block) { std::free(block); }

void* reallocate(void* block, size_t size) {
  // A size of 0 would free the block; keep the "old block stays valid" rule.
  return std::realloc(block, size != 0 ? size : 1);
}

}  // namespace qbx
