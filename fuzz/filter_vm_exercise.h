// What the filter VM's fuzz target and its replay test run on one input:
// parse the input's bytecode, run it twice over a block with the input's
// registers and global data, and run one standard filter natively with the
// input's registers. Returns false when an output description points outside
// the VM memory; reads and writes outside it are the sanitizers' to report.
//
// Input layout (missing bytes read as zero):
//   0        options: bit 0 = set a correct check byte; bits 4..6 = the
//            standard filter (0..7) run natively afterwards
//   1..28    R0..R6 (32-bit little-endian each)
//   29..30   extra global data size (little-endian, taken modulo 0x4000)
//   31..32   code size (little-endian)
//   33..     the code, then the block (whatever remains, at most 0x40000)
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"

namespace qbx::fuzz {

// Endless programs stop after this many commands instead of 25,000,000.
constexpr int32_t kFuzzVmBudget = 20000;

inline bool outputInside(const FilterVm& vm, const FilterProgram& program) {
  return program.outData >= vm.memory &&
         program.outData + program.outSize <= vm.memory + FilterVm::kMemorySize;
}

inline bool exerciseFilterVm(FilterVm& vm, const uint8_t* data, size_t size) {
  auto byteAt = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  auto word = [&](size_t i) {
    return uint32_t(byteAt(i)) | uint32_t(byteAt(i + 1)) << 8 | uint32_t(byteAt(i + 2)) << 16 |
           uint32_t(byteAt(i + 3)) << 24;
  };
  const uint8_t options = byteAt(0);
  uint32_t regs[7];
  for (int i = 0; i < 7; i++) regs[i] = word(1 + 4 * size_t(i));
  const uint32_t extra = (uint32_t(byteAt(29)) | uint32_t(byteAt(30)) << 8) & 0x3FFF;
  const size_t codeStart = size < 33 ? size : 33;
  size_t codeSize = uint32_t(byteAt(31)) | uint32_t(byteAt(32)) << 8;
  if (codeSize > size - codeStart) codeSize = size - codeStart;
  std::vector<uint8_t> code(data + codeStart, data + codeStart + codeSize);
  if ((options & 1) && !code.empty()) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
  }
  const size_t blockStart = codeStart + codeSize;
  std::vector<uint8_t> block;
  if (blockStart < size) block.assign(data + blockStart, data + size);
  if (block.size() > FilterVm::kMemorySize) block.resize(FilterVm::kMemorySize);

  vm.ensureMemory();
  vm.instructionBudget = kFuzzVmBudget;
  FilterProgram program;
  vm.prepare(code.data(), uint32_t(code.size()), program);
  for (int i = 0; i < 7; i++) program.initRegs[i] = regs[i];
  for (int run = 0; run < 2; run++) {
    vm.setMemory(0, block.data(), uint32_t(block.size()));
    FilterVm::writeGlobalHeader(program, uint32_t(block.size()), uint32_t(run));
    program.globalData.setCount(FilterVm::kGlobalHeaderSize + extra);
    memset(program.globalData.data() + FilterVm::kGlobalHeaderSize, 0x5A, extra);
    FilterVm::setBytesOut(program, uint64_t(regs[6]) << 3);
    vm.run(program);
    if (!outputInside(vm, program)) return false;
    // Chained filters load the output back to address 0.
    vm.setMemory(0, program.outData, program.outSize);
  }

  const uint32_t filter = (options >> 4) & 7;
  if (filter != 0) {
    for (int i = 0; i < 7; i++) vm.regs[i] = regs[i];
    vm.write32(FilterVm::kOutSizeAddress, regs[4]);
    vm.write32(FilterVm::kOutPosAddress, 0);
    StandardFilters::run(vm, filter);
  }
  return true;
}

}  // namespace qbx::fuzz
