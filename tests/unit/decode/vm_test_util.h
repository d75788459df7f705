// Running assembled programs in a FilterVm for the VM and filter tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/filter_vm.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::test {

struct VmFixture {
  FilterVm vm;
  FilterProgram program;

  VmFixture() { vm.ensureMemory(); }

  void load(const std::vector<uint8_t>& code, bool recogniseStandard = true) {
    vm.prepare(code.data(), uint32_t(code.size()), program, recogniseStandard);
  }
  void assemble(const std::string& source) { load(pack::assembleVmOrDie(source)); }

  // Loads a block at address 0, sets the record-time registers and header
  // the way the decoder does, and runs.
  void runOver(const std::vector<uint8_t>& block, uint32_t fileOffset = 0) {
    vm.setMemory(0, block.data(), uint32_t(block.size()));
    program.initRegs[3] = FilterVm::kGlobalAddress;
    program.initRegs[4] = uint32_t(block.size());
    FilterVm::writeGlobalHeader(program, uint32_t(block.size()), 0);
    FilterVm::setBytesOut(program, fileOffset);
    vm.run(program);
  }
  std::vector<uint8_t> output() const {
    return std::vector<uint8_t>(program.outData, program.outData + program.outSize);
  }
  std::vector<uint8_t> bytesAt(uint32_t address, uint32_t n) const {
    return std::vector<uint8_t>(vm.memory + address, vm.memory + address + n);
  }
};

}  // namespace qbx::test
