// The seven standard filters: well-known filter programs recognised by the
// size and CRC-32 of their bytecode and run as native code over the block
// at VM address 0 (size in R4, parameters in R0, R1, R6).
#pragma once
#include <cstdint>

namespace qbx {

class FilterVm;

enum StandardFilterNumber : uint32_t {
  NoStandardFilter = 0,
  X86Call = 1,
  X86CallJump = 2,
  Ia64Branch = 3,
  RgbImage = 4,
  Audio = 5,
  Delta = 6,
  CaseRestore = 7,
};

struct StandardFilterInfo {
  uint32_t codeSize;  // bytes of bytecode
  uint32_t crc;       // CRC-32 of the whole bytecode (complemented form)
  uint32_t number;
};

constexpr int kStandardFilterCount = 7;
extern const StandardFilterInfo StandardFilterTable[kStandardFilterCount];

// Bundle template (minus 16) to the mask of branch slots of an IA-64 bundle.
extern const uint8_t Ia64SlotMask[16];

struct StandardFilters {
  // The filter number of bytecode of this size and CRC-32, or 0.
  static uint32_t identify(const uint8_t* code, uint32_t size);
  // Runs the filter with that number over the machine's memory; any other
  // number does nothing. Never touches anything outside the VM memory.
  static void run(FilterVm& vm, uint32_t number);
};

}  // namespace qbx
