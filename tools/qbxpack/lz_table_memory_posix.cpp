#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "qbxpack/lz_table_memory.h"

namespace qbx {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

void* allocateTableMemory(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < kHugePage) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return memory;
  }
  // Huge pages cover only whole aligned 2 MiB stretches: map a little more
  // and give back what lies before and after the aligned part.
  const size_t mapped = bytes + kHugePage;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(memory, aligned - start);
  const uintptr_t end = start + mapped, used = aligned + bytes;
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off or scarce, the table simply has
  // small ones.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void adviseTableUse(void* memory, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t from = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t to = (start + bytes) & ~uintptr_t(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)bytes;
#endif
}

void releaseTableMemory(void* memory, size_t bytes) { munmap(memory, bytes == 0 ? 1 : bytes); }

}  // namespace qbx
