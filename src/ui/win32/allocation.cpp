// The module's operator new and delete, on the process heap. The library's
// own versions are written with exception handling and would bring the
// whole exception runtime (and its name demangler) into a module that never
// throws. The plain forms end the process with "Not enough memory" on
// failure; the nothrow forms return null and leave the decision to the
// caller.
#include <windows.h>

#include <cstddef>
#include <new>

#include "base/error_state.h"

namespace {

void* heapAllocate(std::size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void* heapAllocateOrFail(std::size_t size) {
  void* block = heapAllocate(size);
  if (block == nullptr) qbx::fatalOutOfMemory();
  return block;
}

void heapFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

void* operator new(std::size_t size) { return heapAllocateOrFail(size); }
void* operator new[](std::size_t size) { return heapAllocateOrFail(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return heapAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return heapAllocate(size); }
void operator delete(void* block) noexcept { heapFree(block); }
void operator delete[](void* block) noexcept { heapFree(block); }
void operator delete(void* block, std::size_t) noexcept { heapFree(block); }
void operator delete[](void* block, std::size_t) noexcept { heapFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { heapFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { heapFree(block); }
