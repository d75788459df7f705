// Filter records crafted to make the decoder write, compute or keep far more
// than any valid stream needs: each is bounded (output cut to the entry's
// size, one instruction budget per entry, caps on program slots and pending
// filters, blocks the window can hold).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decode/filter_state.h"
#include "decode/lz_decoder.h"
#include "decode_test_util.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::lztest {
namespace {

using Bytes = std::vector<uint8_t>;

// Sets its output to the largest stretch of VM memory, whatever the block.
const Bytes& hugeOutputProgram() {
  static const Bytes code = pack::assembleVmOrDie(R"(
        mov [0x3C01C], 0x3FFFF
        mov [0x3C020], 0
        ret
)");
  return code;
}

const Bytes& endlessProgram() {
  static const Bytes code = pack::assembleVmOrDie(R"(
loop:   inc r0
        jmp loop
)");
  return code;
}

const Bytes& returnProgram() {
  static const Bytes code = pack::assembleVmOrDie("        ret\n");
  return code;
}

// A record that opens slot `slot` (the next free one) with `program`, or
// reuses the last slot when program is null.
Bytes record(const Bytes* program, uint32_t slot, uint32_t blockStart, std::optional<uint32_t> blockLength) {
  pack::FilterRecordFields f;
  if (program != nullptr) f.slotNumber = slot + 1;
  f.program = program;
  f.blockStart = blockStart;
  f.blockLength = blockLength;
  Bytes r = pack::makeFilterRecord(f);
  EXPECT_FALSE(r.empty());
  return r;
}

struct Session {
  MemoryPipe pipe;
  LzDecoder decoder{&pipe};
  Session() { decoder.setWindow(); }
};

// Many filters over empty blocks at one spot, each asking for 256 KiB of
// output: the entry writes no more than it declares, and once its output is
// complete no further filter runs.
TEST(FilterHostile, OutputNeverPassesTheDeclaredSize) {
  LzScript s;
  s.header(flatLengths());
  s.literals("ab");
  for (uint32_t i = 0; i < 40; i++) {
    Bytes r = record(i == 0 ? &hugeOutputProgram() : nullptr, 0, 0, 0);
    s.writer.writeFilterRecordBytes(r.data(), r.size());
  }
  s.literals("cd");
  Bytes packed = s.finish(false);
  for (int64_t wanted : {int64_t(2), int64_t(3), int64_t(1000), int64_t(0x40001)}) {
    Session r;
    Bytes out = decodeOne(r.decoder, r.pipe, packed, wanted, false);
    EXPECT_EQ(int64_t(out.size()), wanted) << "wanted " << wanted;
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 'b');
  }
}

// Endless programs share one budget per entry: after it is spent, further
// interpreted runs of the entry execute nothing; the next entry starts with
// a full budget again.
TEST(FilterHostile, EndlessProgramsShareOneBudgetPerEntry) {
  LzScript s;
  s.header(flatLengths());
  for (uint32_t i = 0; i < 100; i++) {
    s.literal(uint8_t(i));
    Bytes r = record(&endlessProgram(), i, 0, 1);
    s.writer.writeFilterRecordBytes(r.data(), r.size());
    s.literal(uint8_t(i));
  }
  Bytes packed = s.finish(false);
  Session r;
  r.decoder.filterState().entryBudget = 300000;
  decodeOne(r.decoder, r.pipe, packed, 200, false);
  // 100 runs with a budget each would leave it untouched; shared, the
  // first run spends it all.
  EXPECT_LE(r.decoder.filterState().vm.instructionBudget, 0);
  r.decoder.resetState(true);
  EXPECT_EQ(r.decoder.filterState().vm.instructionBudget, 300000);
}

// A stream may open at most kMaxSlots program slots and keep at most
// kMaxPending filters pending; the record past either cap is corrupt and
// ends the entry right there.
TEST(FilterHostile, SlotsAndPendingFiltersAreCapped) {
  struct Case {
    const char* what;
    size_t records;
    bool newSlots;
    size_t cap;
  };
  for (const Case& c : {Case{"slots", FilterState::kMaxSlots + 50, true, FilterState::kMaxSlots},
                        Case{"pending", FilterState::kMaxPending + 50, false, FilterState::kMaxPending}}) {
    LzScript s;
    s.header(flatLengths());
    for (uint32_t i = 0; i < c.records; i++) {
      s.literal('x');
      // Blocks far ahead: none of them ever runs in this entry.
      Bytes r = record(c.newSlots || i == 0 ? &returnProgram() : nullptr, i, 3000000, 16);
      s.writer.writeFilterRecordBytes(r.data(), r.size());
    }
    s.literals("tail");
    Bytes packed = s.finish(false);
    Session r;
    Bytes out = decodeOne(r.decoder, r.pipe, packed, 1 << 20, false);
    // The literal before the first record past the cap is the last byte.
    EXPECT_EQ(out.size(), c.cap + 1) << c.what;
    EXPECT_LE(r.decoder.filterState().livePending(), FilterState::kMaxPending) << c.what;
  }
}

// A block longer than the window can hold would never complete and would
// silently lose the rest of the entry: such a record is corrupt. The longest
// block that can complete is still accepted.
TEST(FilterHostile, BlockLongerThanTheWindowCanHoldIsCorrupt) {
  for (uint32_t length : {kLzWindowSize - 1, kLzWindowSize - 200, kLzWindowSize - 512}) {
    LzScript s;
    s.header(flatLengths());
    s.literals("abc");
    Bytes r = record(&returnProgram(), 0, 1000000, length);
    s.writer.writeFilterRecordBytes(r.data(), r.size());
    s.literals("def");
    Bytes packed = s.finish(false);
    Session run;
    Bytes out = decodeOne(run.decoder, run.pipe, packed, 6, false);
    EXPECT_EQ(std::string(out.begin(), out.end()), length > kLzWindowSize - 512 ? "abc" : "abcdef") << length;
  }
}

}  // namespace
}  // namespace qbx::lztest
