#include "decode/filter_state.h"

#include <cassert>
#include <new>

#include "base/error_state.h"

namespace qbx {

FilterState::~FilterState() { dropAll(); }

FilterRecord* FilterState::newRecord() {
  FilterRecord* record = new (std::nothrow) FilterRecord;
  if (record == nullptr) fatalOutOfMemory();
  return record;
}

void FilterState::dropAll() {
  // Pending filters first: they point at the slots' command lists.
  for (size_t i = 0; i < pending.count(); i++) delete pending[i];
  for (size_t i = 0; i < programs.count(); i++) delete programs[i];
  pending.setCount(0);
  live = 0;
  programs.setCount(0);
  slotLengths.setCount(0);
  lastSlot = 0;
  held = 0;
}

bool FilterState::prepareSlot(FilterRecord& slot, const uint8_t* code, uint32_t size) {
  const size_t room = held < kMaxCodeHeld ? kMaxCodeHeld - held : 0;
  bool kept = vm.prepare(code, size, slot.program, true, room);
  held += FilterVm::heldBytes(slot.program);
  return kept;
}

bool FilterState::addPending(FilterRecord* filter) {
  if (live >= kMaxPending) return false;
  if (pending.count() >= 2 * live + 64) {
    // Squeeze out the nulls, keeping the live filters in order.
    size_t n = 0;
    for (size_t i = 0; i < pending.count(); i++) {
      if (pending[i] != nullptr) pending[n++] = pending[i];
    }
    assert(n == live);
    pending.setCount(n);
  }
  pending.push(filter);
  live++;
  return true;
}

void FilterState::removePending(size_t i) {
  assert(pending[i] != nullptr && live > 0);
  delete pending[i];
  pending[i] = nullptr;
  if (--live == 0) pending.setCount(0);
}

void FilterState::runFilter(FilterRecord& record, int64_t bytesOut) {
  // A pending filter runs its slot's command list in place: the list must
  // not have moved since the record was read (a record that failed before
  // it got the list runs nothing).
  assert(record.program.runCommands == nullptr ||
         (record.slot < programs.count() &&
          record.program.runCommands == programs[record.slot]->program.commands.data()));
  // A record that failed before its global header was made keeps its
  // registers as they are.
  if (record.program.globalData.count() != 0) {
    FilterVm::setBytesOut(record.program, static_cast<uint64_t>(bytesOut));
  }
  const FilterProgram& p = record.program;
  const VmCommand* list = p.runCommands != nullptr ? p.runCommands : p.commands.data();
  const bool native = list != nullptr && p.commandCount > 0 && list[0].opcode == VmStdFilter;
  // A standard filter is one command and a RET with an empty stack.
  const int32_t grant = native ? kNativeGrant : budget->grant();
  vm.instructionBudget = grant;
  bool ended = vm.run(record.program);
  if (!native) budget->spend(int64_t(grant) - vm.instructionBudget);
  if (!ended) budgetRanOut = true;
}

}  // namespace qbx
