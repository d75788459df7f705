// Random programs, registers, global data and blocks (fixed seeds) through
// the fuzz target's exercise: under the sanitizer build any access outside
// the VM memory fails the run; here the output descriptions are checked too.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../../../fuzz/filter_vm_exercise.h"
#include "decode/standard_filters.h"
#include "qbxpack/standard_filter_programs.h"
#include "qbxpack/vm_assembler.h"

namespace qbx {
namespace {

using Bytes = std::vector<uint8_t>;

// Picks one of three cases by r % 3: a listed edge value, a small value below 4096, or a full
// random 32-bit word.
uint32_t interestingValue(std::mt19937& rng) {
  static const uint32_t values[] = {0,          1,          3,          4,          5,
                                    21,         22,         0x1DFFF,    0x1E000,    0x3BFFF,
                                    0x3C000,    0x3FFFC,    0x3FFFF,    0x40000,    0x40004,
                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF, 0x1000000};
  uint32_t r = rng();
  // Example: r = 0x300 gives r % 3 = 0 and (0x300 >> 8) % 20 = 3, so the value returned is
  // values[3] = 4.
  if (r % 3 == 0) return values[(r >> 8) % (sizeof values / sizeof values[0])];
  if (r % 3 == 1) return rng() % 4096;
  return rng();
}

// Builds the byte layout the fuzz target reads: byte 0 holds the options, bytes 1 to 28 hold seven
// 32-bit values in little-endian order, bytes 29 to 30 hold extra and bytes 31 to 32 hold the code
// length, each as 16 bits. The code and then the block follow.
Bytes makeInput(std::mt19937& rng, uint8_t options, const Bytes& code, size_t blockSize) {
  Bytes in(33);
  in[0] = options;
  for (int i = 0; i < 7; i++) {
    uint32_t v = interestingValue(rng);
    // Half the time the fifth value equals the block length, so inputs whose length field matches
    // the block are common, not just mismatched ones.
    if (i == 4 && rng() % 2) v = uint32_t(blockSize);  // usually the real length
    // Example: v = 0x1E000 is stored as the bytes 00 E0 01 00.
    for (int k = 0; k < 4; k++) in[size_t(1 + 4 * i + k)] = uint8_t(v >> (8 * k));
  }
  // Usually below 64; one time in four it is anything below 0x4000. Only the low 16 bits are
  // stored.
  uint32_t extra = rng() % 4 == 0 ? rng() % 0x4000 : rng() % 64;
  in[29] = uint8_t(extra);
  in[30] = uint8_t(extra >> 8);
  in[31] = uint8_t(code.size());
  in[32] = uint8_t(code.size() >> 8);
  in.insert(in.end(), code.begin(), code.end());
  // One block byte in four is forced to 0xE8, so that value occurs densely.
  for (size_t i = 0; i < blockSize; i++) in.push_back(uint8_t(rng() % 4 == 0 ? 0xE8 : rng()));
  return in;
}

// One time in ten the size is in [0x3C000, 0x40000), one in ten it is 0x1DFF8 to 0x1E007, and
// otherwise it is below 3000.
size_t randomBlockSize(std::mt19937& rng) {
  uint32_t r = rng() % 10;
  if (r == 0) return 0x3C000 + rng() % 0x4000;
  if (r == 1) return 0x1E000 + rng() % 16 - 8;
  return rng() % 3000;
}

// A random command line for the assembler: every mnemonic, byte mode,
// every operand form, offsets near the memory's ends, stack commands.
std::string randomCommand(std::mt19937& rng, int commandCount) {
  // Three parallel tables of 40 entries, indexed by op: each mnemonic's operand count and whether
  // ".b" may be appended.
  static const char* const mnemonics[] = {
      "mov", "cmp", "add",  "sub",   "jz",    "jnz",   "inc",   "dec",   "jmp",   "xor",
      "and", "or",  "test", "js",    "jns",   "jb",    "jbe",   "ja",    "jae",   "push",
      "pop", "call", "ret", "not",   "shl",   "shr",   "sar",   "neg",   "pusha", "popa",
      "pushf", "popf", "movzx", "movsx", "xchg", "mul", "div", "adc", "sbb", "print"};
  static const int operandCounts[] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                      1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  static const bool byteModes[] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
  int op = int(rng() % 40);
  // Covers jz, jnz, jmp, js through jae, and call. In most cases their first operand is a command
  // index that may be up to two past the last command.
  bool relative = (op >= 4 && op <= 5) || op == 8 || (op >= 13 && op <= 18) || op == 21;
  bool byteMode = byteModes[op] && rng() % 3 == 0;
  std::string text = std::string(mnemonics[op]) + (byteMode ? ".b" : "");
  for (int k = 0; k < operandCounts[op]; k++) {
    std::string operand;
    uint32_t kind = rng() % 5;
    if (k == 0 && relative && kind < 3) {
      operand = std::to_string(rng() % uint32_t(commandCount + 2));
    } else if (kind == 0) {
      operand = "r" + std::to_string(rng() % 8);
    } else if (kind == 1) {
      // Byte-mode immediates stay below 256.
      uint32_t v = byteMode ? rng() % 256 : interestingValue(rng);
      operand = std::to_string(v);
    } else if (kind == 2) {
      operand = "[r" + std::to_string(rng() % 8) + "]";
    } else if (kind == 3) {
      operand = "[r" + std::to_string(rng() % 8) + "+" + std::to_string(interestingValue(rng)) + "]";
    } else {
      operand = "[" + std::to_string(interestingValue(rng)) + "]";
    }
    text += (k == 0 ? " " : ", ") + operand;
  }
  return text;
}

TEST(VmSafety, RandomBytecodeRegistersAndBlocks) {
  std::mt19937 rng(20240601);
  FilterVm vm;
  for (int round = 0; round < 800; round++) {
    // Random code under 3000 bytes one time in four, otherwise under 200 bytes.
    Bytes code(rng() % 4 == 0 ? rng() % 3000 : rng() % 200);
    for (uint8_t& b : code) b = uint8_t(rng());
    // High nibble is 0 to 7 and the low bit is set seven times in eight. For example, 3 << 4 | 1
    // gives 0x31.
    uint8_t options = uint8_t((rng() % 8) << 4 | (rng() % 8 != 0 ? 1 : 0));
    Bytes input = makeInput(rng, options, code, randomBlockSize(rng));
    // The seed is fixed, so the round number alone is enough to reproduce a failing input.
    ASSERT_TRUE(fuzz::exerciseFilterVm(vm, input.data(), input.size())) << "round " << round;
  }
}

TEST(VmSafety, RandomAssembledPrograms) {
  std::mt19937 rng(77);
  FilterVm vm;
  for (int round = 0; round < 600; round++) {
    int count = 1 + int(rng() % 40);
    std::string source;
    for (int i = 0; i < count; i++) source += randomCommand(rng, count) + "\n";
    pack::VmAsmOutput out;
    // Every generated command must assemble. On failure the assembler error and the source are
    // printed.
    ASSERT_TRUE(pack::assembleVm(source, out)) << out.error << "\n" << source;
    Bytes input = makeInput(rng, uint8_t((rng() % 8) << 4 | 1), out.code, randomBlockSize(rng));
    ASSERT_TRUE(fuzz::exerciseFilterVm(vm, input.data(), input.size())) << source;
  }
}

TEST(VmSafety, StandardFiltersWithAnyRegisters) {
  std::mt19937 rng(5);
  FilterVm vm;
  for (int round = 0; round < 300; round++) {
    // The same number, 1 to 7, selects the program and fills the options' high nibble.
    uint32_t number = 1 + rng() % 7;
    const Bytes& code = pack::standardFilterProgram(number);
    Bytes input = makeInput(rng, uint8_t(number << 4 | 1), code, randomBlockSize(rng));
    ASSERT_TRUE(fuzz::exerciseFilterVm(vm, input.data(), input.size())) << "round " << round;
  }
}

// Sizes 0 to 39, all 0xFF, cover inputs shorter than the 33-byte header and a few just past it.
TEST(VmSafety, ShortAndEmptyInputs) {
  FilterVm vm;
  for (size_t size = 0; size < 40; size++) {
    Bytes input(size, 0xFF);
    EXPECT_TRUE(fuzz::exerciseFilterVm(vm, input.data(), input.size()));
  }
}

}  // namespace
}  // namespace qbx
