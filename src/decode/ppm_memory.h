// The PPM model's heap: one preallocated block cut into 12-byte units.
//
// Layout (low to high):
//
//   heapStart                                                  heapLimit
//   | text area -> textPos ...  unitsFloor/unitsBase | units area ... | spare |
//                                                    |freshLow  freshHigh|
//
// - The text area keeps a copy of recent input bytes; it grows upward from
//   the heap's start (textPos). The model restarts when it reaches unitsFloor.
// - The units area holds contexts (1 unit) and state tables ((n + 1) / 2
//   units for n states). Small blocks are cut upward from freshLow, contexts
//   downward from freshHigh; between them lies the never-used gap. When all
//   else fails, a block is taken off the top of the text area (unitsBase and
//   unitsFloor move down together).
// - Freed blocks go onto one of 38 size-class lists; a block's first 4 bytes
//   hold the reference of the next block in its list.
//
// Every reference stored inside the heap is a 32-bit offset from heapStart
// (0 means none; offset 0 is never a unit), so the layout is the same on
// every platform. The model fails (and restarts) exactly when an allocation
// here fails, so the classes, lists, splits and merges below are part of
// the data format: the encoder's model must see the same successes and
// failures at the same moments.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

class PpmMemory {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClassCount = 38;
  static constexpr uint32_t kMaxUnits = 128;

  PpmMemory();
  ~PpmMemory();
  PpmMemory(const PpmMemory&) = delete;
  PpmMemory& operator=(const PpmMemory&) = delete;

  // Makes a heap of megabytes * 2^20 bytes (kept when the size is the same
  // as before). Failing to allocate it is fatal.
  void start(uint32_t megabytes);
  // Frees the heap; heapSize becomes 0 and every position is cleared.
  void stop();
  // Lays the heap out afresh (every model restart).
  void init();

  uint8_t* allocContext();
  uint8_t* allocUnits(uint32_t n);                     // n = 1..128
  uint8_t* expandUnits(uint8_t* block, uint32_t n);    // n -> n + 1 units
  uint8_t* shrinkUnits(uint8_t* block, uint32_t oldN, uint32_t newN);
  void freeUnits(uint8_t* block, uint32_t n);

  bool hasHeap() const { return heapSize != 0; }
  uint8_t* base() const { return heap; }
  uint32_t toRef(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap);
  }
  uint8_t* fromRef(uint32_t ref) const { return heap + ref; }

  // Size classes (shared with the model and tests).
  static const uint8_t unitSizes[kClassCount];
  static const uint8_t sizeClass[kMaxUnits];

  uint32_t heapSize = 0;
  uint8_t* heap = nullptr;
  uint8_t* heapLimit = nullptr;
  uint8_t* textPos = nullptr;
  uint8_t* unitsBase = nullptr;
  uint8_t* unitsFloor = nullptr;
  uint8_t* freshLow = nullptr;
  uint8_t* freshHigh = nullptr;
  uint32_t freeLists[kClassCount] = {};
  uint8_t glueCountdown = 0;

  // Free-list primitives (exposed for tests of the layout).
  void push(uint8_t* block, int cls);
  uint8_t* pop(int cls);
  bool listEmpty(int cls) const { return freeLists[cls] == 0; }

 private:
  uint8_t* fallback(int cls);
  void split(uint8_t* block, int fromCls, int toCls);
  void mergeFreeBlocks();
};

}  // namespace qbx
