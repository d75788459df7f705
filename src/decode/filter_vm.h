// The filter virtual machine: a small 32-bit register machine that runs the
// filter programs carried inside the packed stream over a block of decoded
// data.
//
// Design
// ------
// A program's bytecode is parsed once (per program slot of the LZ decoder)
// into a list of VmCommand with pre-resolved operand references, so that
// execution never decodes bits. Seven well-known programs are recognised by
// size and CRC-32 while parsing and become a single STDFILTER command that
// runs native code (standard_filters.h).
//
// Memory is 0x40000 bytes plus 4 bytes of slack: every address is taken
// modulo 0x40000, and the slack only absorbs the tail of a 32-bit access at
// 0x3FFFD..0x3FFFF. Nothing a program or a filter record asks for can reach
// outside that block.
//
// Memory layout used by the decoder and the programs:
//   0x00000  the block to filter (loaded by the decoder, loadBlock/setMemory)
//   0x3C000  global area: 64-byte global header, the record's extra data, the
//            program's static data (at most 0x2000 bytes copied in)
//   0x3C01C  after a run: output size;  0x3C020: output position
//   0x40000  initial stack pointer R7; the stack grows downward
//
// Using the machine from the LZ decoder (the filter-record side):
//   vm.ensureMemory();                          // before the first record
//   vm.prepare(code, size, slot.program);       // once per new program slot
//   FilterProgram& p = pending.program;
//   p.runCommands = slot.program.commands.data();
//   p.commandCount = slot.program.commandCount;
//   p.staticData.append(...slot's static data...);  // when 0 < size < 0x2000
//   p.initRegs[3] = FilterVm::kGlobalAddress;   // R4 = block length, R5 =
//   p.initRegs[4] = blockLength; ...            // use count, then the mask
//   FilterVm::writeGlobalHeader(p, blockLength, useCount);
//   p.globalData.append(extra, extraSize);      // the record's extra data
//   ... when the block is complete:
//   vm.loadBlock(window, kWindowSize, blockStart, blockLength);
//   FilterVm::setBytesOut(p, bytesOut);
//   vm.run(p);                                  // sets p.outData / p.outSize
//   vm.setMemory(0, p.outData, p.outSize);      // a chained filter's input
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/bounded_bit_reader.h"
#include "platform/grow_array.h"

namespace qbx {

// Opcode numbers of the instruction set.
enum VmOpcode : uint32_t {
  VmMov = 0, VmCmp = 1, VmAdd = 2, VmSub = 3, VmJz = 4, VmJnz = 5, VmInc = 6,
  VmDec = 7, VmJmp = 8, VmXor = 9, VmAnd = 10, VmOr = 11, VmTest = 12,
  VmJs = 13, VmJns = 14, VmJb = 15, VmJbe = 16, VmJa = 17, VmJae = 18,
  VmPush = 19, VmPop = 20, VmCall = 21, VmRet = 22, VmNot = 23, VmShl = 24,
  VmShr = 25, VmSar = 26, VmNeg = 27, VmPusha = 28, VmPopa = 29, VmPushf = 30,
  VmPopf = 31, VmMovzx = 32, VmMovsx = 33, VmXchg = 34, VmMul = 35,
  VmDiv = 36, VmAdc = 37, VmSbb = 38, VmPrint = 39,
  // Internal: never decoded from bytecode; op1.value is the standard filter.
  VmStdFilter = 40,
};

constexpr uint32_t kVmOpcodeCount = 40;  // opcodes that bytecode can hold

// Per-opcode coding facts (bytecode opcodes 0..39).
enum : uint8_t {
  VmFlagOperandMask = 3,  // number of operands: 0, 1 or 2
  VmFlagByteMode = 4,     // a byte-mode bit follows the opcode
  VmFlagRelative = 8,     // an immediate first operand is a command index
};
extern const uint8_t kVmCommandFlags[kVmOpcodeCount];

enum VmOperandKind : uint32_t {
  VmRegister = 0,
  VmImmediate = 1,
  VmMemory = 2,
  VmNone = 3,
};

struct VmOperand {
  uint32_t kind = VmNone;
  // Register number (register and register-based memory operands) or the
  // immediate value; 0 for an absolute memory operand.
  uint32_t value = 0;
  // Memory operands: displacement added to the base.
  uint32_t offset = 0;
  // Register operands and register-based memory: the register. Immediate,
  // absolute memory and absent operands: this operand's own `value`.
  uint32_t* ref = nullptr;
};

struct VmCommand {
  uint32_t opcode = VmRet;
  bool byteMode = false;
  VmOperand op1;
  VmOperand op2;
};

// A parsed program and what one run of it needs and leaves. A program slot
// owns `commands`; a pending filter points `runCommands` at its slot's list.
// The commands refer to their own `value` fields (immediates), so a command
// list must stay where prepare() built it: never copy or grow it afterwards.
struct FilterProgram {
  GrowArray<VmCommand> commands;
  VmCommand* runCommands = nullptr;  // not owned; null: run `commands`
  int32_t commandCount = 0;
  GrowArray<uint8_t> globalData;  // 64-byte global header + extra data
  GrowArray<uint8_t> staticData;  // the program's data section
  // Not owned; null: run with `staticData`. A pending filter points it at
  // its slot's static data instead of copying it (slots outlive them).
  const GrowArray<uint8_t>* runStaticData = nullptr;
  uint32_t initRegs[7] = {};
  uint8_t* outData = nullptr;  // into the machine's memory, set by run()
  uint32_t outSize = 0;
};

class FilterVm {
 public:
  static constexpr uint32_t kMemorySize = 0x40000;
  static constexpr uint32_t kMemoryMask = kMemorySize - 1;
  static constexpr uint32_t kGlobalAddress = 0x3C000;
  static constexpr uint32_t kGlobalAreaSize = 0x2000;
  static constexpr uint32_t kGlobalHeaderSize = 64;
  static constexpr uint32_t kOutSizeAddress = 0x3C01C;
  static constexpr uint32_t kOutPosAddress = 0x3C020;
  static constexpr int32_t kInstructionBudget = 25000000;
  static constexpr uint32_t kMaxParsedCode = 0x8000;

  static constexpr uint32_t kFlagCarry = 1;
  static constexpr uint32_t kFlagZero = 2;
  static constexpr uint32_t kFlagSign = 0x80000000u;

  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory (zero-filled) if it does not exist yet; running out
  // of memory is fatal.
  void ensureMemory();

  // Reads one variable-length number of bytecode or a filter record. A
  // 2-bit prefix selects 4, 8 (or a small negative number), 16 or 32 value
  // bits.
  static uint32_t readNumber(BoundedBitReader& reader);

  // Parses bytecode into program.commands and program.staticData and sets
  // program.commandCount (runCommands becomes null: run the own list).
  // A wrong check byte gives a program that is a single RET; a standard
  // filter gives STDFILTER + RET. Only the first kMaxParsedCode bytes are
  // parsed. Needs no memory. recogniseStandard = false parses even a
  // standard program's bytecode as commands (the packer checks its own
  // standard programs against the native filters that way).
  // maxHeld bounds what the parsed program may hold (heldBytes): a program
  // that would hold more is not kept (its storage is freed and it becomes a
  // single RET) and the answer is false.
  bool prepare(const uint8_t* code, uint32_t size, FilterProgram& program,
               bool recogniseStandard = true, size_t maxHeld = SIZE_MAX);

  // Bytes a parsed program holds: its command list and its static data.
  static size_t heldBytes(const FilterProgram& program);

  // Copies min(size, 0x40000 - address) bytes to memory at address when the
  // address is inside memory and the source is not that very location
  // (overlap allowed). Requires ensureMemory().
  void setMemory(uint32_t address, const uint8_t* data, uint32_t size);

  // Loads length bytes of a circular buffer (power-of-two size), starting at
  // start, to memory address 0 as one contiguous block: in one piece when it
  // does not wrap (or ends exactly at the buffer's end), else the part up to
  // the buffer's end followed by the part from its start.
  void loadBlock(const uint8_t* ring, uint32_t ringSize, uint32_t start, uint32_t length);

  // Executes a program: loads R0..R6 from initRegs, the global data and the
  // static data (runStaticData, or staticData) into the global area, R7 =
  // 0x40000, flags = 0; runs runCommands (or commands); a run that exhausts
  // the budget turns the list's first command into RET for later runs. Then
  // sets outData/outSize from the words at 0x3C020 / 0x3C01C (empty when
  // they reach past memory). False when the run exhausted the budget.
  bool run(FilterProgram& program);

  // Record-side helpers for the global data of a pending filter.
  // Makes globalData exactly 64 bytes and fills the header: R0..R6 from
  // initRegs, block length at 0x1C, 0 at 0x20, useCount at 0x2C, zeros
  // elsewhere (0x24/0x28 are filled by setBytesOut). A record's extra data
  // is appended after this call, from offset 64.
  static void writeGlobalHeader(FilterProgram& program, uint32_t blockLength, uint32_t useCount);
  // Before a run: R6 = low 32 bits of the entry's output count so far, and
  // the count's low/high words at 0x24/0x28 of the global header (when the
  // header exists).
  static void setBytesOut(FilterProgram& program, uint64_t bytesOut);

  // Little-endian access to memory (address taken modulo 0x40000).
  uint32_t read32(uint32_t address) const;
  void write32(uint32_t address, uint32_t value);

  // Executes a command list: true when it ends normally (RET with an empty
  // stack, a jump or return past the end), false when the budget runs out
  // (or had run out before). Spends instructionBudget.
  bool execute(VmCommand* commands, int32_t count);

  // Commands left to execute, shared by every run until its owner sets it
  // again (the LZ decoder grants each interpreted run its share of the
  // run-wide VmBudget); tests and fuzzers lower it to keep endless programs
  // short.
  int32_t instructionBudget = kInstructionBudget;

  uint8_t* memory = nullptr;  // kMemorySize + 4 bytes
  uint32_t regs[8] = {};      // R7 is the stack pointer
  uint32_t flags = 0;         // carry 1, zero 2, sign 0x80000000

 private:
  // The interpreter loop; spends budgetLeft (written back on every exit).
  bool executeList(VmCommand* commands, uint32_t n, int32_t& budgetLeft);
};

inline uint32_t FilterVm::readNumber(BoundedBitReader& reader) {
  uint32_t data = reader.getBits() & 0xFFFF;
  switch (data & 0xC000) {
    case 0:
      reader.addBits(6);
      return (data >> 10) & 0x0F;
    case 0x4000:
      if ((data & 0x3C00) == 0) {
        reader.addBits(14);
        return 0xFFFFFF00u | ((data >> 2) & 0xFF);
      }
      reader.addBits(10);
      return (data >> 6) & 0xFF;
    case 0x8000: {
      reader.addBits(2);
      uint32_t value = reader.getBits() & 0xFFFF;
      reader.addBits(16);
      return value;
    }
    default: {
      reader.addBits(2);
      uint32_t value = (reader.getBits() & 0xFFFF) << 16;
      reader.addBits(16);
      value |= reader.getBits() & 0xFFFF;
      reader.addBits(16);
      return value;
    }
  }
}

}  // namespace qbx
