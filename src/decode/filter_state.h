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
// on): kMaxSlots program slots, kMaxPending live pending filters,
// kMaxCodeHeld bytes of parsed programs held by all slots together, and
// the run-wide instruction budget (VmBudget) that every interpreted run
// draws from. Valid streams stay far below them: an encoder needs a slot
// per kind of filter and a pending filter per block still in the window,
// its programs are small, and the standard filters run natively, spending
// no budget.
//
// The parsed form of a program is about 56 bytes per instruction, so the
// slots of one stream could otherwise hold gigabytes (1,024 slots of
// 30,000-byte programs). The bound counts the storage the slots really
// hold (FilterVm::heldBytes) and is checked while a program is parsed: the
// slots hold at most kMaxCodeHeld, plus the single RET left in a slot whose
// program did not fit (and such a record ends the entry).
#pragma once
#include <cstdint>

#include "decode/filter_vm.h"
#include "decode/vm_budget.h"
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
  // Real programs are a few hundred bytes; this holds several of the
  // largest the parser takes (kMaxParsedCode bytes of code).
  static constexpr size_t kMaxCodeHeld = size_t(8) << 20;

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

  // Parses a new slot's program within what the slots may still hold
  // (kMaxCodeHeld); false when it does not fit (the slot then holds a
  // single RET).
  bool prepareSlot(FilterRecord& slot, const uint8_t* code, uint32_t size);
  size_t codeHeld() const { return held; }

  // The run-wide budget to draw from (not owned; null: this state's own).
  void setBudget(VmBudget* shared) { budget = shared != nullptr ? shared : &ownBudget; }
  VmBudget& runBudget() { return *budget; }
  // A new entry: no interpreted run of it has run out of instructions yet.
  void startEntry() { budgetRanOut = false; }
  // An interpreted run of the current entry ran out of instructions (its
  // block went out unfiltered).
  bool ranOutOfBudget() const { return budgetRanOut; }

  // Runs a pending filter over what is loaded at VM address 0: R6 and the
  // global header's output count words from bytesOut, then the program.
  // Leaves the output in record.program.outData / outSize. An interpreted
  // program runs on what the budget grants and pays what it executed; a
  // standard filter runs natively without drawing on it.
  void runFilter(FilterRecord& record, int64_t bytesOut);

  bool hasPending() const { return pending.count() != 0; }

  FilterVm vm;
  GrowArray<FilterRecord*> programs;  // program slots, numbered from 0
  GrowArray<FilterRecord*> pending;   // in the order they apply; null = free
  GrowArray<uint32_t> slotLengths;    // per slot: its most recent block length
  int32_t lastSlot = 0;
  GrowArray<uint8_t> codeBuffer;  // a new program's bytes while it is parsed

 private:
  size_t live = 0;  // non-null entries of `pending`
  // A standard filter's run: STDFILTER, then RET with an empty stack.
  static constexpr int32_t kNativeGrant = 16;

  size_t held = 0;  // FilterVm::heldBytes of every slot's program
  VmBudget ownBudget;
  VmBudget* budget = &ownBudget;
  bool budgetRanOut = false;
};

}  // namespace qbx
