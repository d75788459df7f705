// The filter side of the LZ decoder: program slots, pending filters, the
// block length last used with each slot and the last used slot, all kept
// across solid entries, plus the one FilterVm they run in.
//
// A FilterRecord serves both as a program slot (it owns the parsed commands
// and the static data) and as a pending filter (it points at its slot's
// commands and holds its own copy of the static data, its registers and its
// global data). Records are allocated one by one and live until the flush
// that runs them or until dropAll(); a pending filter never outlives the
// slot whose commands it points at, because slots are only ever deleted
// together with every pending filter (dropAll).
//
// `pending` may hold null entries (filters already run). The flush keeps the
// list short: once every entry is null its count goes back to 0, so
// `hasPending()` is the one test the decoder's cheap flush path needs.
#pragma once
#include <cstdint>

#include "decode/filter_vm.h"
#include "platform/grow_array.h"

namespace qbx {

struct FilterRecord {
  uint32_t blockStart = 0;   // window position of the block (pending filters)
  uint32_t blockLength = 0;  // bytes in the block (pending filters)
  // Slots: records that used the slot after the one that created it.
  // Pending filters: the slot's count when the record was read.
  uint32_t useCount = 0;
  // The block starts in the next pass of the circular window: the next
  // flush skips this filter once.
  bool inNextCycle = false;
  FilterProgram program;
};

class FilterState {
 public:
  FilterState() = default;
  ~FilterState();
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  // A new, empty record; running out of memory is fatal.
  static FilterRecord* newRecord();

  // Deletes every slot and pending filter, empties slotLengths, lastSlot 0.
  void dropAll();

  // Moves the live pending filters to the front in order, nulls the rest,
  // makes sure one null place exists and returns its index (the place
  // right after the last live filter).
  size_t freePendingPlace();

  // Runs a pending filter over what is loaded at VM address 0: R6 and the
  // global header's output count words from bytesOut, then the program.
  // Leaves the output in record.program.outData / outSize.
  void runFilter(FilterRecord& record, int64_t bytesOut);

  bool hasPending() const { return pending.count() != 0; }

  FilterVm vm;
  GrowArray<FilterRecord*> programs;  // program slots, numbered from 0
  GrowArray<FilterRecord*> pending;   // in the order they apply; null = free
  GrowArray<uint32_t> slotLengths;    // per slot: its most recent block length
  int32_t lastSlot = 0;
  GrowArray<uint8_t> codeBuffer;  // a new program's bytes while it is parsed
};

}  // namespace qbx
