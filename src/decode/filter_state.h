// The filter side of the LZ decoder: program slots, pending filters, the
// block length last used with each slot and the last used slot, all kept
// across solid entries, plus the one FilterVm they run in.
//
// A FilterRecord serves both as a program slot (it owns the parsed commands
// and the static data) and as a pending filter (it points at its slot's
// commands and static data and holds its own registers and global data). Records are allocated one by one and live until the flush
// that runs them or until dropAll(); a pending filter never outlives the
// slot whose commands it points at, because slots are only ever deleted
// together with every pending filter (dropAll).
//
// `pending` may hold null entries (filters already run). The flush keeps the
// list short: once every entry is null its count goes back to 0, so
// `hasPending()` is the one test the decoder's cheap flush path needs. A new
// pending filter goes at the end; the nulls are squeezed out only when they
// outnumber the live filters, so adding costs constant time on average.
//
// Limits against hostile streams (a stream past one is corrupt from there
// on): kMaxSlots program slots, kMaxPending live pending filters, and one
// instruction budget per entry shared by every interpreted run
// (startEntry()). Valid streams stay far below them: an encoder needs a
// slot per kind of filter and a pending filter per block still in the
// window, and the standard filters run natively, spending no budget.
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
  uint32_t slot = 0;  // pending filters: the slot whose commands they run
  FilterProgram program;
};

class FilterState {
 public:
  static constexpr size_t kMaxSlots = 1024;
  static constexpr size_t kMaxPending = 8192;

  FilterState() = default;
  ~FilterState();
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  // A new, empty record; running out of memory is fatal.
  static FilterRecord* newRecord();

  // Deletes every slot and pending filter, empties slotLengths, lastSlot 0.
  void dropAll();

  // Appends a pending filter after every live one; false (nothing added)
  // when kMaxPending filters are live already.
  bool addPending(FilterRecord* filter);
  // Deletes the pending filter at index i (it has run) and nulls its place.
  void removePending(size_t i);
  size_t livePending() const { return live; }

  // Sets the shared instruction budget for a new entry.
  void startEntry() { vm.instructionBudget = entryBudget; }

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
  // Instructions all interpreted runs of one entry may execute together
  // (tests lower it).
  int32_t entryBudget = FilterVm::kInstructionBudget;

 private:
  size_t live = 0;  // non-null entries of `pending`
};

}  // namespace qbx
