// Filter records crafted to make the decoder write, compute or keep far more
// than any valid stream needs: each is bounded (output cut to the entry's
// size, one instruction budget per run, caps on program slots, on the parsed
// code they hold and on pending filters, blocks the window can hold).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decode/filter_state.h"
#include "decode/lz_decoder.h"
#include "decode_test_util.h"
#include "decode/standard_filters.h"
#include "decode/vm_budget.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/standard_filter_programs.h"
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

// One entry of `count` pairs of literals, a letter and '.', with a record
// between them whose block is the '.'; the first record opens slot 0 with
// program, the rest reuse it.
Bytes oneByteBlocks(const Bytes& program, uint32_t count) {
  LzScript s;
  s.header(flatLengths());
  for (uint32_t i = 0; i < count; i++) {
    s.literal(uint8_t('a' + i % 26));
    Bytes r = record(i == 0 ? &program : nullptr, 0, 0, 1);
    s.writer.writeFilterRecordBytes(r.data(), r.size());
    s.literal('.');
  }
  return s.finish(false);
}

// Endless programs draw on one budget for the whole run, not one per entry
// or per decoder: once it is spent, the endless programs of later entries
// (and of another decoder handed the same budget, as sub-block data is
// decoded) execute nothing. Only the entry whose run ran out is corrupt.
TEST(FilterHostile, EndlessProgramsShareOneBudgetPerRun) {
  const Bytes endless = oneByteBlocks(endlessProgram(), 20);
  LzScript plain;
  plain.header(flatLengths());
  plain.literals("plain");
  const Bytes plainPacked = plain.finish(false);

  VmBudget budget(300000, 0);
  Session first;
  first.decoder.setBudget(&budget);
  decodeOne(first.decoder, first.pipe, endless, 40, false);
  EXPECT_EQ(first.decoder.outcome(), DecodeOutcome::CorruptData);
  const int64_t left = budget.left();
  EXPECT_LE(left, 0);
  for (int entry = 0; entry < 3; entry++) {
    Bytes out = decodeOne(first.decoder, first.pipe, endless, 40, false);
    EXPECT_EQ(first.decoder.outcome(), DecodeOutcome::CorruptData) << entry;
    EXPECT_EQ(out.size(), 40u);  // every block went out unfiltered
    EXPECT_EQ(budget.left(), left) << entry;
  }
  Session second;
  second.decoder.setBudget(&budget);
  decodeOne(second.decoder, second.pipe, endless, 40, false);
  EXPECT_EQ(second.decoder.outcome(), DecodeOutcome::CorruptData);
  EXPECT_EQ(budget.left(), left);
  // An entry that runs no program is whole, whatever came before.
  EXPECT_EQ(decodeOne(first.decoder, first.pipe, plainPacked, 5, false), Bytes({'p', 'l', 'a', 'i', 'n'}));
  EXPECT_EQ(first.decoder.outcome(), DecodeOutcome::Complete);
}

// Every packed byte read earns the run its allowance: a program that needs
// some 20,000 instructions runs to its end when the entry's packed bytes
// earned that many, and runs out (its block unfiltered, the entry corrupt)
// when they did not.
TEST(FilterHostile, PackedBytesEarnTheirAllowance) {
  static const Bytes counting = pack::assembleVmOrDie(R"(
        mov r1, 10000
loop:   dec r1
        jnz loop
        mov.b [0], 0x2A
        ret
)");
  const Bytes packed = oneByteBlocks(counting, 1);
  struct Case {
    int64_t perByte;
    bool ends;
  };
  for (const Case& c : {Case{0, false}, Case{20000 / int64_t(packed.size()) / 2, false},
                        Case{20100 / int64_t(packed.size()) + 1, true}}) {
    VmBudget budget(0, c.perByte);
    Session r;
    r.decoder.setBudget(&budget);
    Bytes out = decodeOne(r.decoder, r.pipe, packed, 2, false);
    EXPECT_EQ(out, Bytes({'a', uint8_t(c.ends ? 0x2A : '.')})) << c.perByte;
    EXPECT_EQ(r.decoder.outcome(), c.ends ? DecodeOutcome::Complete : DecodeOutcome::CorruptData) << c.perByte;
  }
}

// The standard filters run natively and draw nothing from the budget: with
// none left, a standard filter's block comes out exactly as with a full one.
TEST(FilterHostile, StandardFiltersNeedNoBudget) {
  LzScript s;
  s.header(flatLengths());
  pack::FilterRecordFields f;
  f.slotNumber = 1;
  f.program = &pack::standardFilterProgram(X86Call);
  f.blockStart = 0;
  f.blockLength = 64;
  Bytes r = pack::makeFilterRecord(f);
  s.writer.writeFilterRecordBytes(r.data(), r.size());
  for (int i = 0; i < 8; i++) {
    // A call with a 32-bit target that the filter converts.
    for (uint8_t b : {0xE8, 0x10, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}) s.literal(b);
  }
  const Bytes packed = s.finish(false);

  Session full;
  Bytes expected = decodeOne(full.decoder, full.pipe, packed, 64, false);
  ASSERT_EQ(full.decoder.outcome(), DecodeOutcome::Complete);
  ASSERT_NE(expected, s.expected);  // the filter did change the block

  VmBudget none(0, 0);
  Session spent;
  spent.decoder.setBudget(&none);
  EXPECT_EQ(decodeOne(spent.decoder, spent.pipe, packed, 64, false), expected);
  EXPECT_EQ(spent.decoder.outcome(), DecodeOutcome::Complete);
  EXPECT_EQ(none.left(), 0);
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

// The largest program a record carries: 30,000 bytes of single RET
// commands, about 2.2 MB once parsed.
const Bytes& largeProgram() {
  static const Bytes code = [] {
    std::string source;
    for (int i = 0; i < 40000; i++) source += "ret\n";
    return pack::assembleVmOrDie(source);
  }();
  return code;
}

// What program slots hold is bounded in all: the record whose program no
// longer fits is corrupt and ends the entry, and a program the parser may
// not keep leaves nothing behind but a single RET.
TEST(FilterHostile, ParsedCodeHeldIsBounded) {
  const size_t perProgram = [] {
    FilterVm vm;
    FilterProgram p;
    EXPECT_TRUE(vm.prepare(largeProgram().data(), uint32_t(largeProgram().size()), p));
    EXPECT_GT(p.commandCount, 39000);
    FilterProgram small;
    EXPECT_FALSE(vm.prepare(largeProgram().data(), uint32_t(largeProgram().size()), small, true, 100000));
    EXPECT_EQ(small.commandCount, 1);
    EXPECT_EQ(small.commands[0].opcode, uint32_t(VmRet));
    EXPECT_LT(FilterVm::heldBytes(small), 4096u);
    return FilterVm::heldBytes(p);
  }();
  const size_t fit = FilterState::kMaxCodeHeld / perProgram;
  ASSERT_GE(fit, 2u);
  LzScript s;
  s.header(flatLengths());
  for (uint32_t i = 0; i < fit + 3; i++) {
    s.literal('x');
    Bytes r = record(&largeProgram(), i, 3000000, 16);
    s.writer.writeFilterRecordBytes(r.data(), r.size());
  }
  s.literals("tail");
  Bytes packed = s.finish(false);
  Session r;
  Bytes out = decodeOne(r.decoder, r.pipe, packed, 1 << 20, false);
  EXPECT_EQ(r.decoder.outcome(), DecodeOutcome::CorruptData);
  // Every program that fitted was kept; the literal before the first that
  // did not is the last byte.
  EXPECT_GE(out.size(), fit);
  EXPECT_LE(out.size(), fit + 1);
  // At most the bound, and the lone RET of the slot that did not fit.
  EXPECT_LE(r.decoder.filterState().codeHeld(), FilterState::kMaxCodeHeld + 4096);
  // A new non-solid entry starts with nothing held.
  r.decoder.resetState(false);
  EXPECT_EQ(r.decoder.filterState().codeHeld(), 0u);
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
