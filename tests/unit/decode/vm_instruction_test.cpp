// The filter VM's instructions, flags, jumps, stack, budget and parser.
#include <gtest/gtest.h>

#include <utility>

#include "vm_test_util.h"

namespace qbx {
namespace {

using test::VmFixture;

constexpr uint32_t C = FilterVm::kFlagCarry, Z = FilterVm::kFlagZero, S = FilterVm::kFlagSign;
// The flags field is 64-bit and signed, so -1 can never equal a 32-bit flag word; it marks the
// cases where the flags are not checked.
constexpr int64_t kAnyFlags = -1;

// Only the registers listed in a case are checked after the run; any other register may hold
// anything.
struct InstructionCase {
  const char* name;
  const char* source;
  std::vector<std::pair<int, uint32_t>> registers;  // expected after the run
  int64_t flags;
};

// Worked examples: "adc carry when the sum wraps to a" first runs cmp r2, 1, which sets the carry
// because 0 is below 1; then 7 + 0xFFFFFFFF + 1 wraps back to 7 and sets the carry again. In the
// push case R7 starts at 0x40000, push 5 moves it to 0x3FFFC, and push r7 stores 0x3FFF8, the
// value after the move. The two pops then return the pushed values in reverse order.
const InstructionCase kCases[] = {
    {"byte add wraps without zero or carry", "mov r0, 0xff\nadd.b r0, 1", {{0, 0}}, 0},
    {"byte sub borrows with sign from 32 bits", "sub.b r0, 1", {{0, 0xFF}}, C | S},
    {"byte write keeps the upper register bytes", "mov r0, 0x12345678\nmov.b r0, 0xab",
     {{0, 0x123456AB}}, kAnyFlags},
    {"byte read takes the lowest byte", "mov r0, 0x1234\nmovzx r1, r0\nmov.b r2, r0",
     {{1, 0x34}, {2, 0x34}}, kAnyFlags},
    {"cmp below", "mov r0, 1\ncmp r0, 2", {{0, 1}}, C | S},
    {"cmp equal", "mov r0, 9\ncmp r0, 9", {}, Z},
    {"add to zero reports zero only", "mov r0, 0xffffffff\nadd r0, 1", {{0, 0}}, Z},
    {"add carry", "mov r0, 0xffffffff\nadd r0, 2", {{0, 1}}, C},
    {"sub borrow", "mov r0, 2\nsub r0, 3", {{0, 0xFFFFFFFF}}, C | S},
    {"inc to zero, no carry", "mov r0, 0xffffffff\ninc r0", {{0, 0}}, Z},
    {"dec sign, no carry", "dec r0", {{0, 0xFFFFFFFF}}, S},
    {"xor and or test", "mov r0, 0xf0\nmov r1, r0\nxor r1, 0xff\nmov r2, r0\nand r2, 0x3c\n"
     "or r0, 0x80000000\ntest r1, r2",
     {{0, 0x800000F0}, {1, 0x0F}, {2, 0x30}}, Z},
    {"not leaves flags", "mov r1, 1\ncmp r1, 2\nnot r0\nnot.b r1", {{0, 0xFFFFFFFF}, {1, 0xFE}},
     C | S},
    {"shl carry from the last bit out", "mov r0, 0x80000001\nshl r0, 1", {{0, 2}}, C},
    {"shl by 0 takes carry from bit 0", "mov r0, 1\nshl r0, 0", {{0, 1}}, C},
    {"shr carry", "mov r0, 3\nshr r0, 1", {{0, 1}}, C},
    {"sar keeps the sign", "mov r0, 0x80000000\nsar r0, 4", {{0, 0xF8000000}}, S},
    {"sar in byte mode zero-extends", "mov r0, 0x80\nsar.b r0, 1", {{0, 0x40}}, 0},
    {"neg sets carry", "mov r0, 5\nneg r0", {{0, 0xFFFFFFFB}}, C | S},
    {"neg of zero", "neg r0", {{0, 0}}, Z},
    {"mul keeps the low half and the flags", "mov r1, 1\ncmp r1, 1\nmov r0, 0x10000\nmul r0, r0",
     {{0, 0}}, Z},
    {"div unsigned", "mov r0, 0xfffffff0\ndiv r0, 16", {{0, 0x0FFFFFFF}}, 0},
    {"division by zero does nothing", "mov r0, 100\ndiv r0, r1", {{0, 100}}, 0},
    {"adc adds the carry", "cmp r2, 1\nmov r0, 5\nadc r0, 0", {{0, 6}}, 0},
    {"adc carry when the sum wraps to a", "cmp r2, 1\nmov r0, 7\nadc r0, 0xffffffff", {{0, 7}}, C},
    {"sbb subtracts the carry", "cmp r2, 1\nmov r0, 5\nsbb r0, 2", {{0, 2}}, 0},
    {"sbb carry when the difference wraps to a", "cmp r2, 1\nmov r0, 7\nsbb r0, 0xffffffff",
     {{0, 7}}, C},
    {"movsx and movzx", "mov.b [r1], 0x80\nmovsx r0, [r1]\nmovzx r2, [r1]",
     {{0, 0xFFFFFF80}, {2, 0x80}}, kAnyFlags},
    {"xchg", "mov r0, 1\nmov r1, 2\nxchg r0, r1", {{0, 2}, {1, 1}}, kAnyFlags},
    {"xchg in byte mode swaps low bytes", "mov r0, 0x1111\nmov r1, 0x2222\nxchg.b r0, r1",
     {{0, 0x1122}, {1, 0x2211}}, kAnyFlags},
    {"push stores the operand after the stack moves", "push 5\npush r7\npop r1\npop r0",
     {{0, 5}, {1, 0x3FFF8}, {7, 0x40000}},
     kAnyFlags},
    {"pushf and popf", "cmp r0, 1\npushf\nmov r1, 0\ncmp r1, 0\npopf", {}, C | S},
    {"pusha then popa restores every register",
     "mov r0, 1\nmov r1, 2\nmov r2, 3\nmov r3, 4\nmov r4, 5\nmov r5, 6\nmov r6, 7\npusha\n"
     "mov r0, 0\nmov r1, 0\nmov r6, 0\nmov r7, 0x100\nmov r7, 0x3ffe0\npopa",
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0x40000}}, kAnyFlags},
    {"call and ret", "call sub\nmov r1, 2\njmp end\nsub: mov r0, 1\nret\nend: print",
     {{0, 1}, {1, 2}, {7, 0x40000}}, kAnyFlags},
    {"memory addresses wrap", "mov r0, 0x40010\nmov [r0], 7\nmov r1, [0x10]\nmov r2, [r0-0x40000]",
     {{1, 7}, {2, 7}}, kAnyFlags},
    {"a 32-bit access at the top of memory spills into the slack",
     "mov [0x3fffe], 0x11223344\nmov r0, [0x3fffe]\nmovzx r1, [0x3ffff]\nmovzx r2, [0]",
     {{0, 0x11223344}, {1, 0x33}, {2, 0}}, kAnyFlags},
    {"a jump past the end ends the program", "jmp @1000\nmov r0, 1", {{0, 0}}, kAnyFlags},
    {"ret with an empty stack ends the program", "ret\nmov r0, 1", {{0, 0}}, kAnyFlags},
    {"ret to an index past the end ends the program", "push 99\nret\nmov r0, 1", {{0, 0}},
     kAnyFlags},
    {"falling through reaches the final ret", "mov r0, 3", {{0, 3}}, kAnyFlags},
};

// A parameterized fixture with no state of its own; each run builds a fresh VmFixture.
class InstructionTest : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionTest, Runs) {
  const InstructionCase& c = GetParam();
  VmFixture f;
  f.assemble(c.source);
  f.program.initRegs[3] = 0;  // programs start from zero registers here
  f.vm.run(f.program);
  // Each failure message names the case and the register, because the suite is instantiated
  // without a name generator.
  for (const auto& [reg, value] : c.registers)
    EXPECT_EQ(f.vm.regs[reg], value) << c.name << ": R" << reg;
  // Cases marked kAnyFlags skip this check, so their final flags are free to differ.
  if (c.flags != kAnyFlags) {
    EXPECT_EQ(f.vm.flags, uint32_t(c.flags)) << c.name;
  }
}

// No name function is passed, so the test names are indices into kCases; the readable case name
// only appears in failure messages.
INSTANTIATE_TEST_SUITE_P(Vm, InstructionTest, ::testing::ValuesIn(kCases));

// Each conditional jump after a comparison: taken or not.
TEST(VmJumps, ConditionsFollowTheFlags) {
  // One comparison followed by one jump; taken tells whether control should reach the taken label.
  struct Case {
    const char* compare;  // sets the flags
    const char* jump;
    bool taken;
  };
  // Registers start at zero except R1, which the prelude sets to 5. cmp r0, 1 therefore computes 0
  // - 1, which borrows and goes negative: carry and sign are set, zero is not. cmp r1, 0 leaves
  // all three flags clear, so jbe is not taken and ja is.
  const Case cases[] = {
      {"cmp r0, 0", "jz", true},     {"cmp r0, 1", "jz", false},   {"cmp r0, 1", "jnz", true},
      {"cmp r0, 1", "js", true},     {"cmp r0, 0", "jns", true},   {"cmp r0, 1", "jb", true},
      {"cmp r0, 0", "jb", false},    {"cmp r0, 0", "jbe", true},   {"cmp r0, 1", "jbe", true},
      {"cmp r1, 0", "jbe", false},   {"cmp r1, 0", "ja", true},    {"cmp r0, 0", "ja", false},
      {"cmp r0, 0", "jae", true},    {"cmp r0, 1", "jae", false},  {"cmp r0, 0", "jmp", true},
  };
  for (const Case& c : cases) {
    VmFixture f;
    // If the jump is not taken, the ret ends the run before the label, so R2 stays 0.
    f.assemble(std::string("mov r1, 5\n") + c.compare + "\n" + c.jump +
               " taken\nret\ntaken: mov r2, 1\n");
    f.vm.run(f.program);
    EXPECT_EQ(f.vm.regs[2], c.taken ? 1u : 0u) << c.compare << " / " << c.jump;
  }
}

// Immediate jump operands are relative to the command unless 256 or more.
TEST(VmJumps, RelativeTargetsBecomeCommandIndices) {
  // The jmp sits at command index 3. @7 gives 3 + 7 = 10 and @8 gives 3 - 8 = 0xFFFFFFFB. @16
  // gives 11, @135 gives 130 and @136 gives 3 - 128. @300 is 256 or more and gives 300 - 256 = 44.
  const std::pair<const char*, uint32_t> cases[] = {
      {"@7", 10}, {"@15", 2}, {"@8", 0xFFFFFFFBu}, {"@300", 44}, {"@16", 11}, {"@135", 130},
      {"@136", 0xFFFFFF83u}, {"@255", 0xFFFFFFFAu}, {"@0", 3},
  };
  for (const auto& [operand, index] : cases) {
    VmFixture f;
    f.assemble(std::string("print\nprint\nprint\njmp ") + operand + "\n");
    // Three prints and the jmp make four commands; the parser appends a closing RET as a fifth.
    ASSERT_GE(f.program.commandCount, 5);
    // The relative operand is already turned into a command index at parse time, so the test reads
    // it from the parsed command rather than from a run.
    EXPECT_EQ(f.program.commands[3].op1.value, index) << operand;
  }
  // A register target is taken as it is.
  VmFixture f;
  // R0 holds 3, the index of the ret, so the jump skips mov r1, 1 and R1 stays 0.
  f.assemble("mov r0, 3\njmp r0\nmov r1, 1\nret\n");
  f.vm.run(f.program);
  EXPECT_EQ(f.vm.regs[1], 0u);
}

TEST(VmJumps, AJumpBeforeTheStartEndsTheProgram) {
  VmFixture f;
  f.assemble("print\nprint\nprint\njmp @8\nmov r0, 1\n");  // target 3 - 8
  f.vm.run(f.program);
  // The mov after the jump never runs, so R0 keeps its starting zero.
  EXPECT_EQ(f.vm.regs[0], 0u);
}

TEST(VmMemory, PushaStoresR0HighestAndTheOldStackPointerLowest) {
  VmFixture f;
  // R7 starts at 0x40000, and pusha writes eight 32-bit words downward to 0x3FFE0.
  f.assemble("mov r0, 0x11\nmov r6, 0x66\npusha\nmov r7, 0x40000\n");
  f.vm.run(f.program);
  EXPECT_EQ(f.vm.read32(0x3FFFC), 0x11u);
  EXPECT_EQ(f.vm.read32(0x3FFE4), 0x66u);
  EXPECT_EQ(f.vm.read32(0x3FFE0), 0x40000u);
}

TEST(VmMemory, GlobalAndStaticDataAreLoadedBeforeTheRun) {
  VmFixture f;
  // [r3+0x1c] reads the header word that writeGlobalHeader fills from its second argument.
  // [r3+0x41] reads the second static byte, because static data is expected right after the
  // 0x40-byte header.
  f.assemble(".static 0xaa, 0xbb, 0xcc\nmov r0, [r3+0x1c]\nmovzx r1, [r3+0x41]\n");
  f.program.initRegs[3] = FilterVm::kGlobalAddress;
  FilterVm::writeGlobalHeader(f.program, 1234, 7);
  f.vm.run(f.program);
  EXPECT_EQ(f.vm.regs[0], 1234u);
  EXPECT_EQ(f.vm.regs[1], 0xBBu);
  // The third argument of writeGlobalHeader lands at header offset 0x2C.
  EXPECT_EQ(f.vm.read32(0x3C02C), 7u);
  EXPECT_EQ(f.bytesAt(0x3C040, 3), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(f.program.staticData.count(), 3u);
}

TEST(VmMemory, AWriteToAnImmediateIsSeenByLaterRuns) {
  VmFixture f;
  f.assemble("xchg r0, 7\n");
  f.program.initRegs[0] = 42;
  f.vm.run(f.program);
  EXPECT_EQ(f.vm.regs[0], 7u);
  // The second run starts with R0 = 42 again and swaps with the stored 42, so R0 ends as 42
  // instead of 7.
  f.vm.run(f.program);
  EXPECT_EQ(f.vm.regs[0], 42u);
}

TEST(VmMemory, LoadBlockJoinsAWrappedBlock) {
  std::vector<uint8_t> ring(1024);
  for (size_t i = 0; i < ring.size(); i++) ring[i] = uint8_t(i * 7 + 1);
  const struct {
    uint32_t start, length;
  } cases[] = {{1000, 100}, {924, 100}, {0, 1024}, {100, 0}, {1023 + 1024, 2}};
  for (const auto& c : cases) {
    VmFixture f;
    f.vm.loadBlock(ring.data(), uint32_t(ring.size()), c.start, c.length);
    std::vector<uint8_t> expect;
    for (uint32_t i = 0; i < c.length; i++) expect.push_back(ring[(c.start + i) % ring.size()]);
    EXPECT_EQ(f.bytesAt(0, c.length), expect) << c.start << "+" << c.length;
  }
  // A source longer than memory is cut at 0x40000 bytes.
  std::vector<uint8_t> big(0x80000, 3);
  VmFixture f;
  // A marker in the slack byte past memory shows whether the cut load writes beyond 0x40000 bytes.
  f.vm.memory[FilterVm::kMemorySize] = 0x77;
  f.vm.loadBlock(big.data(), 0x80000, 0x7FFF0, 0x50000);
  EXPECT_EQ(f.vm.memory[0x3FFFF], 3);
  EXPECT_EQ(f.vm.memory[FilterVm::kMemorySize], 0x77);
}

TEST(VmMemory, GlobalHeaderLayout) {
  FilterProgram p;
  for (int i = 0; i < 7; i++) p.initRegs[i] = 0x11111111u * uint32_t(i + 1);
  p.globalData.setCount(100);  // a longer array is cut to the header
  // Header layout checked below: R0..R6 at 0x00..0x18; the second argument at 0x1C; 0x20 zero;
  // bytes-out at 0x24 (low word) and 0x28 (high word); the third argument at 0x2C; zeros up to
  // 0x40.
  FilterVm::writeGlobalHeader(p, 0x1234, 9);
  // The 64-bit count splits into low word 6 and high word 5.
  FilterVm::setBytesOut(p, 0x0000000500000006ull);
  ASSERT_EQ(p.globalData.count(), 64u);
  auto word = [&](size_t at) {
    uint32_t v;
    memcpy(&v, p.globalData.data() + at, 4);
    return v;
  };
  for (int i = 0; i < 7; i++) EXPECT_EQ(word(4 * size_t(i)), 0x11111111u * uint32_t(i + 1));
  EXPECT_EQ(word(0x1C), 0x1234u);
  EXPECT_EQ(word(0x20), 0u);
  EXPECT_EQ(word(0x24), 6u);
  EXPECT_EQ(word(0x28), 5u);
  EXPECT_EQ(word(0x2C), 9u);
  for (size_t at = 0x30; at < 0x40; at += 4) EXPECT_EQ(word(at), 0u);
  EXPECT_EQ(p.initRegs[6], 6u);  // R6 at run time; the header keeps the record's
}

TEST(VmOutput, ComesFromTheGlobalHeaderAndIsEmptyPastMemory) {
  VmFixture f;
  // The program sets the output start to 0x100 at header offset 0x20 and the output size to R5 at
  // offset 0x1C.
  f.assemble("mov [r3+0x20], 0x100\nmov [r3+0x1c], r5\n");
  f.program.initRegs[3] = FilterVm::kGlobalAddress;
  FilterVm::writeGlobalHeader(f.program, 0, 0);
  f.program.initRegs[5] = 0x20;
  f.vm.run(f.program);
  EXPECT_EQ(f.program.outData, f.vm.memory + 0x100);
  EXPECT_EQ(f.program.outSize, 0x20u);
  f.program.initRegs[5] = 0x3FF00;  // 0x100 + 0x3FF00 reaches 0x40000
  f.vm.run(f.program);
  // When start plus size reaches the end of memory, the size drops to 0 and the pointer goes back
  // to the start of memory.
  EXPECT_EQ(f.program.outSize, 0u);
  EXPECT_EQ(f.program.outData, f.vm.memory);
}

TEST(VmBudget, AnEndlessLoopFailsAndLaterRunsEndAtOnce) {
  VmFixture f;
  // The counter at 0x3D000 shows how many runs reached the first command.
  f.assemble("inc [0x3d000]\nloop: jmp loop\n");
  std::vector<uint8_t> block = {1, 2, 3};
  f.runOver(block);
  EXPECT_EQ(f.vm.read32(0x3D000), 1u);
  // When the budget runs out, the first command is replaced by RET. That is why the second run
  // ends at once and the counter stays 1.
  EXPECT_EQ(f.program.commands[0].opcode, uint32_t(VmRet));
  EXPECT_EQ(f.output(), block);  // the header's position 0 and block length
  f.runOver(block);
  EXPECT_EQ(f.vm.read32(0x3D000), 1u);
}

TEST(VmBudget, TheLastCommandWithinTheBudgetStillRuns) {
  // One MOV, then DEC + taken JNZ per round: the round that would take the
  // 25,000,000th decrement at a taken jump fails.
  VmFixture ok;
  ok.assemble("mov r0, 12500000\nloop: dec r0\njnz loop\nmov r1, 1\n");
  ok.vm.run(ok.program);
  EXPECT_EQ(ok.vm.regs[1], 1u);
  // A run that stays within the budget keeps its first command, which is how these checks tell
  // success from failure.
  EXPECT_EQ(ok.program.commands[0].opcode, uint32_t(VmMov));

  VmFixture over;
  over.assemble("mov r0, 12500001\nloop: dec r0\njnz loop\nmov r1, 1\n");
  over.vm.run(over.program);
  EXPECT_EQ(over.vm.regs[1], 0u);
  EXPECT_EQ(over.program.commands[0].opcode, uint32_t(VmRet));
}

TEST(VmParser, AWrongCheckByteGivesASingleRet) {
  std::vector<uint8_t> code = pack::assembleVmOrDie("mov [r3+0x20], 1\nmov [r3+0x1c], 1\n");
  // Flipping one bit of the check byte makes the parser reject the code.
  code[0] ^= 1;
  VmFixture f;
  f.load(code);
  ASSERT_EQ(f.program.commandCount, 1);
  EXPECT_EQ(f.program.commands[0].opcode, uint32_t(VmRet));
  std::vector<uint8_t> block = {9, 8, 7, 6};
  f.runOver(block);
  // With only a RET, the header still describes the input block, so the output is the block
  // unchanged.
  EXPECT_EQ(f.output(), block);
}

TEST(VmParser, OperandKinds) {
  VmFixture f;
  f.assemble("mov r5, [r2]\nmov [r1+0x1234], 300\nmov.b [0x3c000], 0xfe\n");
  // Zero bits that pad the last byte parse as one more (unreached) command.
  ASSERT_GE(f.program.commandCount, 4);
  const VmCommand* c = f.program.commands.data();
  // Register operands point into vm.regs. A memory operand with a register base points at that
  // register and keeps its displacement in offset.
  EXPECT_EQ(c[0].op1.kind, uint32_t(VmRegister));
  EXPECT_EQ(c[0].op1.ref, &f.vm.regs[5]);
  EXPECT_EQ(c[0].op2.kind, uint32_t(VmMemory));
  EXPECT_EQ(c[0].op2.ref, &f.vm.regs[2]);
  EXPECT_EQ(c[0].op2.offset, 0u);
  EXPECT_EQ(c[1].op1.offset, 0x1234u);
  EXPECT_EQ(c[1].op2.kind, uint32_t(VmImmediate));
  EXPECT_EQ(c[1].op2.value, 300u);
  // Immediates and absolute addresses point at the command's own value field. An absolute address
  // keeps value 0 and puts the address in offset.
  EXPECT_EQ(c[1].op2.ref, &c[1].op2.value);
  EXPECT_TRUE(c[2].byteMode);
  EXPECT_EQ(c[2].op1.value, 0u);
  EXPECT_EQ(c[2].op1.offset, 0x3C000u);
  EXPECT_EQ(c[2].op1.ref, &c[2].op1.value);
  EXPECT_EQ(c[2].op2.value, 0xFEu);
  EXPECT_EQ(c[f.program.commandCount - 1].opcode, uint32_t(VmRet));
}

// Bits for readNumber, most significant first.
std::vector<uint8_t> bitString(const char* bits) {
  // Eight bytes, so reads past the given bits see zeros.
  std::vector<uint8_t> bytes(8, 0);
  for (uint32_t i = 0; bits[i]; i++)
    if (bits[i] == '1') bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
  return bytes;
}

// The two-bit prefix selects the form. 00 takes 4 bits. 01 takes 4 bits and then 8: high nibble 0
// gives 0xFFFFFF00 OR the byte, and nibble 1 with byte 0 gives 16 after 10 bits. 10 takes 16 bits.
// 11 takes two 16-bit halves, high first: 0x0003 and 0x8000 give 0x38000.
TEST(VmParser, ReadNumberForms) {
  const struct {
    const char* bits;
    uint32_t value;
    uint32_t consumed;
  } cases[] = {
      {"00" "1010", 10, 6},
      {"01" "0000" "11111111", 0xFFFFFFFF, 14},
      {"01" "0000" "00000000", 0xFFFFFF00, 14},
      {"01" "0001" "0000", 16, 10},
      {"10" "1000000000000001", 0x8001, 18},
      {"11" "0000000000000011" "1000000000000000", 0x38000, 34},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = bitString(c.bits);
    BoundedBitReader s(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(FilterVm::readNumber(s), c.value) << c.bits;
    EXPECT_EQ(s.bitPosition(), c.consumed) << c.bits;
  }
}

TEST(VmParser, CodeCutOffMidCommandStillParsesAndRuns) {
  std::vector<uint8_t> code = pack::assembleVmOrDie("mov r0, 0x12345678\nmov r1, 0x12345678\n");
  code.resize(5);  // cut inside the first command
  // The check byte is recomputed over the cut code so that the parser accepts it.
  pack::setVmCheckByte(code);
  VmFixture f;
  f.load(code);
  // The first command parses from what is there (bits past the end read as
  // zeros), the second is gone, and the closing RET is added as always.
  ASSERT_EQ(f.program.commandCount, 2);
  EXPECT_EQ(f.program.commands[0].opcode, uint32_t(VmMov));
  EXPECT_EQ(f.program.commands[1].opcode, uint32_t(VmRet));
  // A parse from a truncated stream still gives a program that runs to its closing RET and reports
  // success.
  EXPECT_TRUE(f.vm.run(f.program));
  EXPECT_EQ(f.vm.regs[1], 0u) << "the cut-off command never ran";
}

}  // namespace
}  // namespace qbx
