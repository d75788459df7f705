// The module's operator new and delete, on the C library's heap. With
// these, the module needs nothing of the C++ library (it is linked without
// it): the library's own versions are written with exception handling and
// would bring the exception runtime into a module that never throws. The
// plain forms end the process with "Not enough memory" on failure; the
// nothrow forms return null and leave the decision to the caller.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/error_state.h"

namespace {

void* heapAllocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* heapAllocateOrFail(std::size_t size) {
  void* block = heapAllocate(size);
  if (block == nullptr) qbx::fatalOutOfMemory();
  return block;
}

}  // namespace

// The tag of the nothrow forms, which the C++ library would otherwise
// define.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size) { return heapAllocateOrFail(size); }
void* operator new[](std::size_t size) { return heapAllocateOrFail(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return heapAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return heapAllocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
