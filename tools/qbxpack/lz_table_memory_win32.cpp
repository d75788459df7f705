#include <windows.h>

#include <new>

#include "qbxpack/lz_table_memory.h"

namespace qbx {

// Committed pages are zero and get their memory on first touch. (Large
// pages would need a privilege few accounts hold.)
void* allocateTableMemory(size_t bytes) {
  void* memory = VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void adviseTableUse(void*, size_t) {}

void releaseTableMemory(void* memory, size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace qbx
