#include "platform/memory.h"

#include <windows.h>

namespace qbx {

void* allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

// Large pages need a privilege an installer does not hold.
void* allocateLarge(size_t size) { return allocate(size); }

void release(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* reallocate(void* block, size_t size) {
  if (block == nullptr) return allocate(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

}  // namespace qbx
