// The PPM heap's sub-allocator (see ppm_memory.h for the layout).
//
// Everything that lands in the heap is written through memcpy-based helpers
// (free-list links, merge headers), so the allocator never depends on the
// alignment or the types of what the model keeps in a unit.
#include "decode/ppm_memory.h"

#include <cstring>

#include "base/error_state.h"
#include "platform/memory.h"

namespace qbx {

namespace {

constexpr uint16_t kFreeStamp = 0xFFFF;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

// Unit counts of the 38 size classes.
const uint8_t PpmMemory::unitSizes[kClassCount] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18,  21,  24,  28,  32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128,
};

// sizeClass[n - 1]: the smallest class that holds n units.
const uint8_t PpmMemory::sizeClass[kMaxUnits] = {
    0,  1,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  8,  9,
    9,  9,  10, 10, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13,
    14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17,
    18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21,
    22, 22, 22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 25, 25, 25, 25,
    26, 26, 26, 26, 27, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 29,
    30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33, 33, 33,
    34, 34, 34, 34, 35, 35, 35, 35, 36, 36, 36, 36, 37, 37, 37, 37,
};

PpmMemory::PpmMemory() = default;

PpmMemory::~PpmMemory() { stop(); }

void PpmMemory::start(uint32_t megabytes) {
  uint32_t size = megabytes << 20;
  if (size == heapSize && heap != nullptr) return;
  stop();
  size_t bytes = static_cast<size_t>(size / kUnitSize * kUnitSize + kUnitSize);
  heap = static_cast<uint8_t*>(allocateLarge(bytes));
  if (heap == nullptr) fatalOutOfMemory();
  heapLimit = heap + size / kUnitSize * kUnitSize;
  heapSize = size;
  // The spare unit is never handed out; merging may look at its first bytes
  // (the unit after the heap's last block), which must never read as free.
  std::memset(heapLimit, 0, kUnitSize);
  textPos = unitsBase = unitsFloor = freshLow = freshHigh = heap;
}

void PpmMemory::stop() {
  release(heap);
  heap = nullptr;
  heapSize = 0;
  heapLimit = textPos = unitsBase = unitsFloor = freshLow = freshHigh = nullptr;
  std::memset(freeLists, 0, sizeof(freeLists));
}

void PpmMemory::init() {
  std::memset(freeLists, 0, sizeof(freeLists));
  textPos = heap;
  uint32_t size2 = 84 * (heapSize / 8 / kUnitSize);
  uint32_t size1 = heapSize - size2;
  unitsBase = freshLow = unitsFloor = heap + size1;
  freshHigh = freshLow + size2;
  glueCountdown = 0;
}

void PpmMemory::push(uint8_t* block, int cls) {
  store32(block, freeLists[cls]);
  freeLists[cls] = toRef(block);
}

uint8_t* PpmMemory::pop(int cls) {
  uint8_t* block = fromRef(freeLists[cls]);
  freeLists[cls] = load32(block);
  return block;
}

uint8_t* PpmMemory::allocContext() {
  if (freshHigh != freshLow) {
    freshHigh -= kUnitSize;
    return freshHigh;
  }
  if (!listEmpty(0)) return pop(0);
  return fallback(0);
}

uint8_t* PpmMemory::allocUnits(uint32_t n) {
  int cls = sizeClass[n - 1];
  if (!listEmpty(cls)) return pop(cls);
  uint32_t bytes = unitSizes[cls] * kUnitSize;
  if (bytes <= static_cast<size_t>(freshHigh - freshLow)) {
    uint8_t* block = freshLow;
    freshLow += bytes;
    return block;
  }
  return fallback(cls);
}

uint8_t* PpmMemory::fallback(int cls) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    mergeFreeBlocks();
    if (!listEmpty(cls)) return pop(cls);
  }
  for (int k = cls + 1; k < kClassCount; ++k) {
    if (!listEmpty(k)) {
      uint8_t* block = pop(k);
      split(block, k, cls);
      return block;
    }
  }
  --glueCountdown;
  uint32_t bytes = unitSizes[cls] * kUnitSize;
  if (static_cast<size_t>(unitsFloor - textPos) > bytes) {
    unitsFloor -= bytes;
    unitsBase -= bytes;
    return unitsBase;
  }
  return nullptr;
}

void PpmMemory::split(uint8_t* block, int fromCls, int toCls) {
  uint32_t rest = unitSizes[fromCls] - unitSizes[toCls];
  uint8_t* p = block + unitSizes[toCls] * kUnitSize;
  int d = sizeClass[rest - 1];
  if (unitSizes[d] != rest) {
    --d;
    push(p, d);
    p += unitSizes[d] * kUnitSize;
    rest -= unitSizes[d];
  }
  push(p, sizeClass[rest - 1]);
}

uint8_t* PpmMemory::expandUnits(uint8_t* block, uint32_t n) {
  if (sizeClass[n - 1] == sizeClass[n]) return block;
  uint8_t* grown = allocUnits(n + 1);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, n * kUnitSize);
  push(block, sizeClass[n - 1]);
  return grown;
}

uint8_t* PpmMemory::shrinkUnits(uint8_t* block, uint32_t oldN, uint32_t newN) {
  int c0 = sizeClass[oldN - 1];
  int c1 = sizeClass[newN - 1];
  if (c0 == c1) return block;
  if (!listEmpty(c1)) {
    uint8_t* smaller = pop(c1);
    std::memcpy(smaller, block, newN * kUnitSize);
    push(block, c0);
    return smaller;
  }
  split(block, c0, c1);
  return block;
}

void PpmMemory::freeUnits(uint8_t* block, uint32_t n) { push(block, sizeClass[n - 1]); }

// Merging. While it runs, every free block carries a one-unit header:
//   bytes 0-1 stamp (0xFFFF = free), 2-3 unit count, 4-7 next, 8-11 prev.
// The list is circular and doubly linked; its head lives outside the heap
// and is addressed by the reference 0 (no block starts at offset 0).
void PpmMemory::mergeFreeBlocks() {
  uint32_t headNext = 0;
  uint32_t headPrev = 0;
  auto getNext = [&](uint32_t r) { return r == 0 ? headNext : load32(heap + r + 4); };
  auto setNext = [&](uint32_t r, uint32_t v) {
    if (r == 0) headNext = v; else store32(heap + r + 4, v);
  };
  auto setPrev = [&](uint32_t r, uint32_t v) {
    if (r == 0) headPrev = v; else store32(heap + r + 8, v);
  };
  auto getPrev = [&](uint32_t r) { return r == 0 ? headPrev : load32(heap + r + 8); };
  auto unlink = [&](uint32_t r) {
    uint32_t n = getNext(r);
    uint32_t p = getPrev(r);
    setNext(p, n);
    setPrev(n, p);
  };

  // The gap's first unit must never pass for a free block.
  if (freshLow != freshHigh) *freshLow = 0;

  for (int cls = 0; cls < kClassCount; ++cls) {
    while (!listEmpty(cls)) {
      uint8_t* block = pop(cls);
      uint32_t r = toRef(block);
      // Insert directly after the head.
      uint32_t first = headNext;
      store32(block + 4, first);
      store32(block + 8, 0);
      setPrev(first, r);
      headNext = r;
      store16(block, kFreeStamp);
      store16(block + 2, unitSizes[cls]);
    }
  }

  for (uint32_t r = headNext; r != 0; r = getNext(r)) {
    uint8_t* b = heap + r;
    for (;;) {
      uint8_t* after = b + load16(b + 2) * kUnitSize;
      if (load16(after) != kFreeStamp) break;
      uint32_t total = static_cast<uint32_t>(load16(b + 2)) + load16(after + 2);
      if (total >= 0x10000) break;
      unlink(toRef(after));
      store16(b + 2, static_cast<uint16_t>(total));
    }
  }

  while (headNext != 0) {
    uint32_t r = headNext;
    unlink(r);
    uint8_t* b = heap + r;
    uint32_t n = load16(b + 2);
    while (n > kMaxUnits) {
      push(b, kClassCount - 1);
      b += kMaxUnits * kUnitSize;
      n -= kMaxUnits;
    }
    int c = sizeClass[n - 1];
    if (unitSizes[c] != n) {
      --c;
      uint32_t k = n - unitSizes[c];
      push(b + (n - k) * kUnitSize, static_cast<int>(k) - 1);
    }
    push(b, c);
  }
}

}  // namespace qbx
