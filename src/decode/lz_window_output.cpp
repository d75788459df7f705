// Filter records and window output of the LZ decoder.
//
// A filter record asks that, once the decoded data reaches a given block of
// the window, a program run over that block and its output be written in
// place of the block. addFilter parses a record into a pending filter
// (opening a program slot when the record brings a new program);
// flushWindow writes the window from flushedPos up to windowPos, running the
// pending filters whose blocks lie complete in that stretch, in list order.
//
// Output rules:
//   - plain window bytes and a filter's output both go through emit(), which
//     cuts them to what is left of bytesWanted but counts the whole range in
//     bytesOut: no entry writes more than its declared size, whatever its
//     filters ask for (a valid stream never needs more, its CRC covers
//     exactly that size);
//   - once the entry's output is complete a flush runs no more filters: the
//     rest of their blocks could only be cut away;
//   - a pending filter whose block is not complete stops the flush: the
//     bytes before its block are written, flushedPos stops at the block,
//     and a later flush continues from there.
//
// Bounds. Every record field that ends up as an offset is bounded where it
// is used: block starts are window positions (masked), a block is loaded
// into VM memory through FilterVm::loadBlock (cut to the memory), a
// program's output is a stretch of VM memory (FilterVm::run checks it), the
// global and static data are cut to the global area by the VM. The record
// body is read through a BoundedBitReader, which never reads past the body:
// a record whose fields claim more bits than the body holds is malformed.
//
// Cheap path: without pending filters the flush is one writeRange.
#include "decode/lz_decoder.h"

#include <cassert>

namespace qbx {

namespace {

constexpr uint32_t kMaxFilterData = 0x10000;        // program or extra data: below this
constexpr uint32_t kMaxStaticShare = 0x2000;        // static data a pending filter runs with: below this
// The longest block that can still be complete in the window when a flush
// looks at it: a write of n bytes (at most 287, a PPM match) first flushes
// when no more than n bytes are free, so a block up to the window size less
// 288 is always seen whole before its start is written over. Longer blocks
// never complete; a record asking for one is corrupt.
constexpr uint32_t kMaxBlockLength = kLzWindowSize - 512;
constexpr uint32_t kStartBias = 258;                // flags 0x40: added to the block start

enum FilterRecordFlags : uint32_t {
  kRecordSlot = 0x80,       // a slot number follows
  kRecordStartBias = 0x40,  // the start is stored less 258
  kRecordLength = 0x20,     // a block length follows
  kRecordRegisters = 0x10,  // a register mask and values follow
  kRecordExtraData = 0x08,  // extra global data follows
};

}  // namespace

// ---- Filter records ---------------------------------------------------------

bool LzDecoder::addFilter(uint32_t flags, const uint8_t* bytes, uint32_t length) {
  BoundedBitReader reader(bytes, length);
  filters.vm.ensureMemory();

  // The program slot.
  uint32_t slot;
  if (flags & kRecordSlot) {
    uint32_t n = FilterVm::readNumber(reader);
    if (reader.overrun()) return false;
    if (n == 0) {
      dropFilters();
      slot = 0;
    } else {
      slot = n - 1;
    }
  } else {
    slot = static_cast<uint32_t>(filters.lastSlot);
  }
  if (slot > filters.programs.count() || slot > filters.slotLengths.count()) return false;
  const bool newSlot = slot == filters.programs.count();
  if (newSlot && slot >= FilterState::kMaxSlots) return false;
  if (filters.livePending() >= FilterState::kMaxPending) return false;
  filters.lastSlot = static_cast<int32_t>(slot);
  if (newSlot) {
    filters.programs.push(FilterState::newRecord());
    filters.slotLengths.push(0);
  } else {
    filters.programs[slot]->useCount++;
  }
  FilterRecord* slotRecord = filters.programs[slot];

  // The pending filter, after every live one.
  FilterRecord* filter = FilterState::newRecord();
  bool added = filters.addPending(filter);
  assert(added);
  (void)added;
  filter->useCount = slotRecord->useCount;
  filter->slot = slot;

  // Its block.
  const uint32_t wpos = windowPos & kLzWindowMask;
  uint32_t start = FilterVm::readNumber(reader);
  if (reader.overrun()) return false;
  if (flags & kRecordStartBias) start += kStartBias;
  filter->blockStart = (wpos + start) & kLzWindowMask;
  if (flags & kRecordLength) {
    filter->blockLength = FilterVm::readNumber(reader);
    if (reader.overrun() || filter->blockLength > kMaxBlockLength) return false;
  } else {
    filter->blockLength = filters.slotLengths[slot];  // 0 for a slot opened just now
  }
  filter->inNextCycle = flushedPos != wpos && start >= ((flushedPos - wpos) & kLzWindowMask);
  filters.slotLengths[slot] = filter->blockLength;

  // Initial registers.
  FilterProgram& program = filter->program;
  program.initRegs[3] = FilterVm::kGlobalAddress;
  program.initRegs[4] = filter->blockLength;
  program.initRegs[5] = filter->useCount;
  if (flags & kRecordRegisters) {
    uint32_t mask = reader.readBits(7);
    for (int i = 0; i < 7; i++) {
      if (mask & (1u << i)) program.initRegs[i] = FilterVm::readNumber(reader);
    }
    if (reader.overrun()) return false;
  }

  // A new slot brings its program.
  if (newSlot) {
    uint32_t size = FilterVm::readNumber(reader);
    if (reader.overrun() || size == 0 || size >= kMaxFilterData || size > reader.bytesLeft()) return false;
    GrowArray<uint8_t>& code = filters.codeBuffer;
    code.setCount(size);
    reader.readBytes(code.data(), size);
    // Past the bound on parsed code the stream is corrupt; the slot keeps
    // a single RET, so a later record that names it stays harmless.
    if (!filters.prepareSlot(*slotRecord, code.data(), size)) return false;
  }
  program.runCommands = slotRecord->program.commands.data();
  program.commandCount = slotRecord->program.commandCount;
  const GrowArray<uint8_t>& staticData = slotRecord->program.staticData;
  if (staticData.count() > 0 && staticData.count() < kMaxStaticShare) program.runStaticData = &staticData;

  // Global data: the header, then the record's extra data.
  FilterVm::writeGlobalHeader(program, filter->blockLength, filter->useCount);
  if (flags & kRecordExtraData) {
    uint32_t size = FilterVm::readNumber(reader);
    if (reader.overrun() || size >= kMaxFilterData || size > reader.bytesLeft()) return false;
    // Only what fits the global area ever reaches the machine, and a
    // pending filter holds its data until it runs: keep no more than that.
    const size_t at = program.globalData.count();
    const uint32_t room = at < FilterVm::kGlobalAreaSize ? FilterVm::kGlobalAreaSize - uint32_t(at) : 0;
    const uint32_t kept = size < room ? size : room;
    program.globalData.add(kept);
    reader.readBytes(program.globalData.data() + at, kept);
    reader.addBits(8 * (size - kept));
  }
  return true;
}

void LzDecoder::dropFilters() { filters.dropAll(); }

// ---- Window output ----------------------------------------------------------

void LzDecoder::flushWindow() {
  // windowPos may stand at the window's end right after a literal.
  const uint32_t end = windowPos & kLzWindowMask;
  if (!filters.hasPending()) {
    writeRange(flushedPos, end);
    flushedPos = end;
    return;
  }

  GrowArray<FilterRecord*>& pending = filters.pending;
  uint32_t writeStart = flushedPos;
  uint32_t avail = (end - writeStart) & kLzWindowMask;
  for (size_t i = 0; i < pending.count(); i++) {
    FilterRecord* filter = pending[i];
    if (filter == nullptr) continue;
    if (filter->inNextCycle) {
      filter->inNextCycle = false;
      continue;
    }
    const uint32_t blockStart = filter->blockStart;
    const uint32_t blockLength = filter->blockLength;
    if (((blockStart - writeStart) & kLzWindowMask) >= avail) continue;  // not within the decoded data
    if (bytesOut >= bytesWanted) {
      // The entry's output is complete: what the filter made would be cut
      // away, so it does not run; its block counts as plain bytes.
      filters.removePending(i);
      continue;
    }
    if (writeStart != blockStart) {
      writeRange(writeStart, blockStart);
      writeStart = blockStart;
      avail = (end - blockStart) & kLzWindowMask;
    }
    if (avail < blockLength) {
      // Not complete yet: a later flush goes on from the block's start.
      for (size_t j = i; j < pending.count(); j++) {
        if (pending[j] != nullptr) pending[j]->inNextCycle = false;
      }
      flushedPos = writeStart;
      return;
    }

    const uint32_t blockEnd = (blockStart + blockLength) & kLzWindowMask;
    FilterVm& vm = filters.vm;
    vm.loadBlock(window, kLzWindowSize, blockStart, blockLength);
    filters.runFilter(*filter, bytesOut);
    const uint8_t* out = filter->program.outData;  // in VM memory
    uint32_t outSize = filter->program.outSize;
    filters.removePending(i);

    // Filters chained on the same block take the previous one's output.
    while (i + 1 < pending.count()) {
      FilterRecord* next = pending[i + 1];
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != outSize ||
          next->inNextCycle) {
        break;
      }
      vm.setMemory(0, out, outSize);
      filters.runFilter(*next, bytesOut);
      out = next->program.outData;
      outSize = next->program.outSize;
      filters.removePending(++i);
    }

    emit(out, outSize);
    writeStart = blockEnd;
    avail = (end - blockEnd) & kLzWindowMask;
  }
  writeRange(writeStart, end);
  flushedPos = end;
}

void LzDecoder::writeRange(uint32_t start, uint32_t end) {
  if (end < start) {
    emit(window + start, (0 - start) & kLzWindowMask);
    emit(window, end);
  } else {
    emit(window + start, end - start);
  }
}

void LzDecoder::emit(const uint8_t* data, uint32_t size) {
  if (bytesOut >= bytesWanted) return;
  int64_t left = bytesWanted - bytesOut;
  uint32_t n = left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left) : size;
  if (n > 0) source->writeUnpacked(data, n);
  bytesOut += size;
}

}  // namespace qbx
