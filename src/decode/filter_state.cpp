#include "decode/filter_state.h"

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
  programs.setCount(0);
  slotLengths.setCount(0);
  lastSlot = 0;
}

size_t FilterState::freePendingPlace() {
  size_t live = 0;
  for (size_t i = 0; i < pending.count(); i++) {
    if (pending[i] != nullptr) pending[live++] = pending[i];
  }
  for (size_t i = live; i < pending.count(); i++) pending[i] = nullptr;
  if (live == pending.count()) pending.push(nullptr);
  return live;
}

void FilterState::runFilter(FilterRecord& record, int64_t bytesOut) {
  // A record that failed before its global header was made keeps its
  // registers as they are.
  if (record.program.globalData.count() != 0) {
    FilterVm::setBytesOut(record.program, static_cast<uint64_t>(bytesOut));
  }
  vm.run(record.program);
}

}  // namespace qbx
