// The filter virtual machine: bytecode parser and interpreter.
//
// Parsing reads the bytecode most significant bit first through a
// BoundedBitReader over the parsed part of the code: reads beyond it see
// zero bits, so a command cut off at the end of the code is completed with
// zeros and the parse still ends (every command consumes bits).
//
// Execution resolves both operand locations before a command changes
// anything (memory addresses use the register values from before the
// command), then applies the command. Locations are byte pointers: a
// register, the command's own immediate field, or memory at
// ((base + offset) AND 0x3FFFF); a 32-bit access at the top of memory spills
// into the 4 slack bytes. The budget is decremented once per executed
// command and checked only when a jump, call or return is taken, so
// straight-line code pays nothing for it.
#include "decode/filter_vm.h"

#include <cstring>
#include <new>

#include "base/error_state.h"
#include "decode/standard_filters.h"

namespace qbx {

// Byte-mode operands reach a register through its first byte, which is the low byte only on
// little-endian machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "registers are addressed as little-endian bytes");

namespace {

// O1 and O2 are operand counts, read back through VmFlagOperandMask; B marks a command with a
// byte-mode bit, R one whose immediate first operand is a relative jump target.
constexpr uint8_t O1 = 1, O2 = 2, B = VmFlagByteMode, R = VmFlagRelative;

}  // namespace

// Indexed by opcode; the parser yields 0 to 7 from four bits and 8 to 39 from six, all inside the
// table.
const uint8_t kVmCommandFlags[kVmOpcodeCount] = {
    O2 | B,  // MOV
    O2 | B,  // CMP
    O2 | B,  // ADD
    O2 | B,  // SUB
    O1 | R,  // JZ
    O1 | R,  // JNZ
    O1 | B,  // INC
    O1 | B,  // DEC
    O1 | R,  // JMP
    O2 | B,  // XOR
    O2 | B,  // AND
    O2 | B,  // OR
    O2 | B,  // TEST
    O1 | R,  // JS
    O1 | R,  // JNS
    O1 | R,  // JB
    O1 | R,  // JBE
    O1 | R,  // JA
    O1 | R,  // JAE
    O1,      // PUSH
    O1,      // POP
    O1 | R,  // CALL
    0,       // RET
    O1 | B,  // NOT
    O2 | B,  // SHL
    O2 | B,  // SHR
    O2 | B,  // SAR
    O1 | B,  // NEG
    0,       // PUSHA
    0,       // POPA
    0,       // PUSHF
    0,       // POPF
    O2,      // MOVZX
    O2,      // MOVSX
    O2 | B,  // XCHG
    O2 | B,  // MUL
    O2 | B,  // DIV
    O2 | B,  // ADC
    O2 | B,  // SBB
    0,       // PRINT
};

namespace {

// Operands may sit at any byte, so 32-bit values go through memcpy, which permits unaligned
// addresses.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

inline uint32_t getValue(const uint8_t* p, bool byteMode) {
  return byteMode ? *p : load32(p);
}

inline void setValue(uint8_t* p, bool byteMode, uint32_t v) {
  if (byteMode)
    *p = uint8_t(v);
  else
    store32(p, v);
}

// Flags from a 32-bit result with the carry value the rule gives.
inline uint32_t flagsOf(uint32_t r, uint32_t carry) {
  // A zero result gives the zero flag alone, dropping the carry; otherwise the carry plus the
  // result's bit at the sign flag's position, judged on 32 bits even in byte mode.
  return r == 0 ? FilterVm::kFlagZero : (carry | (r & FilterVm::kFlagSign));
}

// Decodes one operand. Register-based operands refer to the register at
// once; the others are left without a reference until the list is final.
void decodeOperand(BoundedBitReader& reader, VmOperand& op, bool byteMode, uint32_t* regs) {
  // Leading bits pick the kind: 1 register, 00 immediate, 01 memory; 0xB000 (1011...) is register
  // 3 and consumes four bits.
  uint32_t data = reader.getBits();
  if (data & 0x8000) {
    op.kind = VmRegister;
    op.value = (data >> 12) & 7;
    op.ref = &regs[op.value];
    reader.addBits(4);
  } else if ((data & 0xC000) == 0) {
    op.kind = VmImmediate;
    if (byteMode) {
      op.value = (data >> 6) & 0xFF;
      reader.addBits(10);
    } else {
      reader.addBits(2);
      op.value = FilterVm::readNumber(reader);
    }
  } else {
    op.kind = VmMemory;
    if ((data & 0x2000) == 0) {
      op.value = (data >> 10) & 7;
      op.ref = &regs[op.value];
      op.offset = 0;
      reader.addBits(6);
    } else if ((data & 0x1000) == 0) {
      op.value = (data >> 9) & 7;
      op.ref = &regs[op.value];
      reader.addBits(7);
      op.offset = FilterVm::readNumber(reader);
    } else {
      op.value = 0;
      reader.addBits(4);
      op.offset = FilterVm::readNumber(reader);
    }
  }
}

// A relative jump operand n becomes an absolute command index.
uint32_t absoluteTarget(uint32_t n, uint32_t commandNumber) {
  // From 256 on the value is absolute (300 gives 44); below that it is an offset: 0 to 7 as is, 8
  // to 15 become -8 to -1, 16 to 135 become 8 to 127, 136 to 255 become -128 to -9.
  if (n >= 256) return n - 256;
  int32_t d;
  if (n >= 136)
    d = int32_t(n) - 264;
  else if (n >= 16)
    d = int32_t(n) - 8;
  else if (n >= 8)
    d = int32_t(n) - 16;
  else
    d = int32_t(n);
  // A target before command 0 wraps to a huge index, which execution treats as leaving the list.
  return uint32_t(d) + commandNumber;
}

// Register and immediate operands yield the stored value's address, so writing to an immediate
// changes the command's own field for later executions.
inline uint8_t* locate(uint8_t* mem, const VmOperand& op) {
  if (op.kind == VmMemory) return mem + ((*op.ref + op.offset) & FilterVm::kMemoryMask);
  return reinterpret_cast<uint8_t*>(op.ref);
}

}  // namespace

FilterVm::~FilterVm() { delete[] memory; }

// Allocated and zeroed on the first run only; later runs find whatever earlier ones left outside
// the areas they copy in.
void FilterVm::ensureMemory() {
  if (memory != nullptr) return;
  memory = new (std::nothrow) uint8_t[kMemorySize + 4];
  if (memory == nullptr) fatalOutOfMemory();
  memset(memory, 0, kMemorySize + 4);
}

uint32_t FilterVm::read32(uint32_t address) const {
  return load32(memory + (address & kMemoryMask));
}

void FilterVm::write32(uint32_t address, uint32_t value) {
  store32(memory + (address & kMemoryMask), value);
}

size_t FilterVm::heldBytes(const FilterProgram& program) {
  // Capacities, not counts: storage that is reserved but unfilled counts against the bound too.
  return program.commands.capacity() * sizeof(VmCommand) + program.staticData.capacity();
}

bool FilterVm::prepare(const uint8_t* code, uint32_t size, FilterProgram& program,
                       bool recogniseStandard, size_t maxHeld) {
  GrowArray<VmCommand>& list = program.commands;
  list.setCount(0);
  program.staticData.setCount(0);
  program.runCommands = nullptr;
  // Whether the storage taken so far fits maxHeld (checked after every
  // step that may grow it, so a program that does not fit is dropped as
  // soon as it passes the bound).
  auto withinBound = [&] { return heldBytes(program) <= maxHeld; };
  bool kept = true;

  // Only this many bytes become commands; the check byte and standard-filter recognition still see
  // all size bytes.
  uint32_t parsed = size < kMaxParsedCode ? size : kMaxParsedCode;
  BoundedBitReader reader(code, parsed);

  // The first byte must equal the XOR of the rest: for 03 01 02, 01 XOR 02 is 03. Empty or
  // mismatching code becomes a single RET.
  uint8_t check = 0;
  for (uint32_t i = 1; i < size; i++) check ^= code[i];

  if (size > 0 && code[0] == check) {
    reader.addBits(8);
    uint32_t filter = recogniseStandard ? StandardFilters::identify(code, size) : 0;
    if (filter != 0) {
      VmCommand command;
      command.opcode = VmStdFilter;
      command.op1.value = filter;
      list.push(command);
      // Setting parsed to 0 skips static data and commands, leaving STDFILTER and the RET appended
      // below.
      parsed = 0;
    }
    if (parsed > 0 && (reader.getBits() & 0x8000) != 0) {
      reader.addBits(1);
      // The number is the byte count less one; the loop also stops at the parsed end, cutting an
      // oversized count short.
      uint32_t n = readNumber(reader) + 1;
      for (; n > 0 && reader.bytePos() < parsed; n--) {
        program.staticData.push(uint8_t(reader.getBits() >> 8));
        reader.addBits(8);
      }
      kept = withinBound();
    } else if (parsed > 0) {
      reader.addBits(1);
    }
    while (kept && reader.bytePos() < parsed) {
      VmCommand command;
      uint32_t data = reader.getBits();
      // A leading 0 gives a four-bit opcode; otherwise six bits (32 to 63) less 24 give 8 to 39:
      // 100001 is 33, so 9, XOR.
      if ((data & 0x8000) == 0) {
        command.opcode = data >> 12;
        reader.addBits(4);
      } else {
        command.opcode = (data >> 10) - 24;
        reader.addBits(6);
      }
      uint8_t info = kVmCommandFlags[command.opcode];
      if (info & VmFlagByteMode) {
        command.byteMode = (reader.getBits() & 0x8000) != 0;
        reader.addBits(1);
      }
      uint32_t operands = info & VmFlagOperandMask;
      if (operands >= 1) decodeOperand(reader, command.op1, command.byteMode, regs);
      if (operands == 2) decodeOperand(reader, command.op2, command.byteMode, regs);
      // The list's count is this command's index. Jump operands in a register or memory stay
      // unconverted and are used as absolute indexes.
      if ((info & VmFlagRelative) && command.op1.kind == VmImmediate)
        command.op1.value = absoluteTarget(command.op1.value, uint32_t(list.count()));
      list.push(command);
      kept = withinBound();
    }
  }

  VmCommand ret;
  ret.opcode = VmRet;
  if (kept) {
    list.push(ret);
    kept = withinBound();
  }
  if (!kept) {
    // Too large to keep: nothing of it stays, and it runs as a single RET.
    list.clear();
    program.staticData.clear();
    list.push(ret);
  }
  // The list is final: operands without a register refer to their own value.
  for (size_t i = 0; i < list.count(); i++) {
    // Own-field refs are taken only now because pushing may move elements, so the list must not
    // grow afterwards; register refs tie the program to this machine's regs.
    VmCommand& c = list[i];
    if (c.op1.ref == nullptr) c.op1.ref = &c.op1.value;
    if (c.op2.ref == nullptr) c.op2.ref = &c.op2.value;
  }
  program.commandCount = int32_t(list.count());
  return kept;
}

void FilterVm::setMemory(uint32_t address, const uint8_t* data, uint32_t size) {
  // Addresses past memory are ignored, a source already in place is not copied, the size is
  // clipped at memory's end, and memmove tolerates overlap within VM memory.
  if (address >= kMemorySize || data == memory + address) return;
  uint32_t n = kMemorySize - address;
  if (size < n) n = size;
  if (n > 0) memmove(memory + address, data, n);
}

void FilterVm::loadBlock(const uint8_t* ring, uint32_t ringSize, uint32_t start, uint32_t length) {
  // The mask needs a power-of-two ringSize. With ringSize 0x400000, start 0x3FFF00 and length
  // 0x300, 0x100 bytes go to address 0 and the ring's first 0x200 go to 0x100.
  start &= ringSize - 1;
  uint32_t first = ringSize - start;
  if (length < first) first = length;
  setMemory(0, ring + start, first);
  if (length > first && first < kMemorySize) {
    uint32_t rest = length - first;
    if (rest > ringSize) rest = ringSize;
    setMemory(first, ring, rest);
  }
}

void FilterVm::writeGlobalHeader(FilterProgram& program, uint32_t blockLength, uint32_t useCount) {
  // R0 to R6 at 0x00 to 0x18, block length at 0x1C, output count at 0x24 and 0x28 (setBytesOut),
  // use count at 0x2C; the rest zero.
  GrowArray<uint8_t>& g = program.globalData;
  g.setCount(kGlobalHeaderSize);
  uint8_t* p = g.data();
  memset(p, 0, kGlobalHeaderSize);
  for (int i = 0; i < 7; i++) store32(p + 4 * i, program.initRegs[i]);
  store32(p + 0x1C, blockLength);
  store32(p + 0x20, 0);
  store32(p + 0x2C, useCount);
}

void FilterVm::setBytesOut(FilterProgram& program, uint64_t bytesOut) {
  // The header words are set only once a header of 0x2C bytes or more exists, and they matter only
  // if set before run() copies it.
  program.initRegs[6] = uint32_t(bytesOut);
  if (program.globalData.count() >= 0x2C) {
    store32(program.globalData.data() + 0x24, uint32_t(bytesOut));
    store32(program.globalData.data() + 0x28, uint32_t(bytesOut >> 32));
  }
}

bool FilterVm::run(FilterProgram& program) {
  ensureMemory();
  for (int i = 0; i < 7; i++) regs[i] = program.initRegs[i];
  uint32_t g = uint32_t(program.globalData.count());
  // Global data is clipped to the global area; static data follows it there, taken from the slot
  // via runStaticData when set, and clipped to the room left.
  if (g > kGlobalAreaSize) g = kGlobalAreaSize;
  if (g > 0) memcpy(memory + kGlobalAddress, program.globalData.data(), g);
  const GrowArray<uint8_t>& staticData =
      program.runStaticData != nullptr ? *program.runStaticData : program.staticData;
  uint32_t s = uint32_t(staticData.count());
  if (s > kGlobalAreaSize - g) s = kGlobalAreaSize - g;
  if (s > 0) memcpy(memory + kGlobalAddress + g, staticData.data(), s);
  // R7 is the stack pointer; kMemorySize marks the empty stack at which RET ends the program.
  regs[7] = kMemorySize;
  flags = 0;

  VmCommand* list = program.runCommands != nullptr ? program.runCommands : program.commands.data();
  int32_t count = program.commandCount;
  bool ended = list == nullptr || count <= 0 || execute(list, count);
  // A run that ran out of budget turns the first command into RET, so later runs of this list,
  // such as other pending filters of the same slot, end at that first command.
  if (!ended) list[0].opcode = VmRet;

  // Both words are masked, so their sum cannot wrap; if it reaches kMemorySize the output is
  // empty, e.g. position 0x3FF00 with size 0x200.
  uint32_t pos = read32(kOutPosAddress) & kMemoryMask;
  uint32_t len = read32(kOutSizeAddress) & kMemoryMask;
  if (pos + len >= kMemorySize) pos = len = 0;
  program.outData = memory + pos;
  program.outSize = len;
  return ended;
}

bool FilterVm::execute(VmCommand* commands, int32_t count) {
  if (count <= 0) return true;
  if (instructionBudget <= 0) return false;
  int32_t budget = instructionBudget;
  bool ok = executeList(commands, uint32_t(count), budget);
  instructionBudget = budget;
  return ok;
}

bool FilterVm::executeList(VmCommand* commands, uint32_t n, int32_t& budgetLeft) {
  uint8_t* const mem = memory;
  int32_t budget = budgetLeft;
  // Every exit hands the rest of the budget back.
  auto leave = [&](bool ended) {
    budgetLeft = budget;
    return ended;
  };
  uint32_t ip = 0;

  for (;;) {
    VmCommand& c = commands[ip];
    uint8_t* p1 = locate(mem, c.op1);
    uint8_t* p2 = locate(mem, c.op2);
    const bool bm = c.byteMode;
    bool jump = false;
    uint32_t target = 0;

    switch (c.opcode) {
      case VmMov:
        if (bm)
          *p1 = *p2;
        else
          store32(p1, load32(p2));
        break;
      // Carry marks a borrow, seen as a result above a: 3 - 5 gives 0xFFFFFFFE, above 3, so carry
      // is set.
      case VmCmp: {
        uint32_t a = getValue(p1, bm), r = a - getValue(p2, bm);
        flags = flagsOf(r, r > a ? kFlagCarry : 0);
        break;
      }
      case VmAdd: {
        uint32_t a = getValue(p1, bm), r = a + getValue(p2, bm);
        flags = flagsOf(r, r < a ? kFlagCarry : 0);
        setValue(p1, bm, r);
        break;
      }
      case VmSub: {
        uint32_t a = getValue(p1, bm), r = a - getValue(p2, bm);
        flags = flagsOf(r, r > a ? kFlagCarry : 0);
        setValue(p1, bm, r);
        break;
      }
      case VmJz:
        jump = (flags & kFlagZero) != 0;
        break;
      case VmJnz:
        jump = (flags & kFlagZero) == 0;
        break;
      case VmInc: {
        uint32_t r = getValue(p1, bm) + 1;
        setValue(p1, bm, r);
        flags = flagsOf(r, 0);
        break;
      }
      case VmDec: {
        uint32_t r = getValue(p1, bm) - 1;
        setValue(p1, bm, r);
        flags = flagsOf(r, 0);
        break;
      }
      case VmJmp:
        jump = true;
        break;
      case VmXor: {
        uint32_t r = getValue(p1, bm) ^ getValue(p2, bm);
        flags = flagsOf(r, 0);
        setValue(p1, bm, r);
        break;
      }
      case VmAnd: {
        uint32_t r = getValue(p1, bm) & getValue(p2, bm);
        flags = flagsOf(r, 0);
        setValue(p1, bm, r);
        break;
      }
      case VmOr: {
        uint32_t r = getValue(p1, bm) | getValue(p2, bm);
        flags = flagsOf(r, 0);
        setValue(p1, bm, r);
        break;
      }
      case VmTest:
        flags = flagsOf(getValue(p1, bm) & getValue(p2, bm), 0);
        break;
      case VmJs:
        jump = (flags & kFlagSign) != 0;
        break;
      case VmJns:
        jump = (flags & kFlagSign) == 0;
        break;
      case VmJb:
        jump = (flags & kFlagCarry) != 0;
        break;
      case VmJbe:
        jump = (flags & (kFlagCarry | kFlagZero)) != 0;
        break;
      case VmJa:
        jump = (flags & (kFlagCarry | kFlagZero)) == 0;
        break;
      case VmJae:
        jump = (flags & kFlagCarry) == 0;
        break;
      case VmPush:
        // Stack words are 32-bit at masked addresses, so the stack wraps within memory; PUSH
        // lowers R7 first.
        regs[7] -= 4;
        store32(mem + (regs[7] & kMemoryMask), load32(p1));
        break;
      case VmPop:
        store32(p1, load32(mem + (regs[7] & kMemoryMask)));
        regs[7] += 4;
        break;
      case VmCall:
        regs[7] -= 4;
        store32(mem + (regs[7] & kMemoryMask), ip + 1);
        jump = true;
        break;
      case VmRet:
        // An empty stack, or a return index past the list, ends the program normally.
        if (regs[7] >= kMemorySize) return leave(true);
        target = load32(mem + (regs[7] & kMemoryMask));
        if (target >= n) return leave(true);
        if (--budget <= 0) return leave(false);
        regs[7] += 4;
        ip = target;
        continue;
      case VmNot:
        setValue(p1, bm, ~getValue(p1, bm));
        break;
      case VmShl: {
        uint32_t a = getValue(p1, bm), b = getValue(p2, bm);
        // The count is taken mod 32; carry is the top bit of a << (count - 1), the last bit out:
        // 0x80000001 << 1 gives 2 with carry 1. A count of 0 takes a's lowest bit.
        uint32_t r = a << (b & 31);
        uint32_t carry = ((a << ((b - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0;
        flags = flagsOf(r, carry);
        setValue(p1, bm, r);
        break;
      }
      case VmShr: {
        uint32_t a = getValue(p1, bm), b = getValue(p2, bm);
        // Carry is bit count - 1 of a: 6 >> 2 gives 1 with carry 1.
        uint32_t r = a >> (b & 31);
        uint32_t carry = (a >> ((b - 1) & 31)) & 1;
        flags = flagsOf(r, carry);
        setValue(p1, bm, r);
        break;
      }
      case VmSar: {
        uint32_t a = getValue(p1, bm), b = getValue(p2, bm);
        // The sign is bit 31, so in byte mode, with a zero-extended, 0x80 shifted by 1 gives 0x40.
        uint32_t r = uint32_t(int32_t(a) >> (b & 31));
        uint32_t carry = (a >> ((b - 1) & 31)) & 1;
        flags = flagsOf(r, carry);
        setValue(p1, bm, r);
        break;
      }
      case VmNeg: {
        uint32_t r = 0 - getValue(p1, bm);
        flags = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
        setValue(p1, bm, r);
        break;
      }
      case VmPusha: {
        // R0 goes to sp - 4, R1 to sp - 8 and so on, and R7 (the old sp) to sp - 32, where R7 then
        // points.
        uint32_t sp = regs[7];
        for (uint32_t i = 0; i < 8; i++)
          store32(mem + ((sp - 4 - 4 * i) & kMemoryMask), regs[i]);
        regs[7] = sp - 32;
        break;
      }
      case VmPopa: {
        uint32_t sp = regs[7];
        // Reverse of PUSHA: R7 comes from sp, which holds the earlier stack pointer, down to R0
        // from sp + 28.
        for (uint32_t i = 0; i < 8; i++) regs[7 - i] = load32(mem + ((sp + 4 * i) & kMemoryMask));
        break;
      }
      case VmPushf:
        regs[7] -= 4;
        store32(mem + (regs[7] & kMemoryMask), flags);
        break;
      case VmPopf:
        flags = load32(mem + (regs[7] & kMemoryMask));
        regs[7] += 4;
        break;
      case VmMovzx:
        store32(p1, *p2);
        break;
      case VmMovsx:
        store32(p1, uint32_t(int32_t(int8_t(*p2))));
        break;
      case VmXchg:
        if (bm) {
          uint8_t t = *p1;
          *p1 = *p2;
          *p2 = t;
        } else {
          uint32_t a = load32(p1), b = load32(p2);
          store32(p1, b);
          store32(p2, a);
        }
        break;
      case VmMul:
        setValue(p1, bm, getValue(p1, bm) * getValue(p2, bm));
        break;
      case VmDiv: {
        uint32_t b = getValue(p2, bm);
        // Unsigned; a zero divisor leaves the destination and flags unchanged.
        if (b != 0) setValue(p1, bm, getValue(p1, bm) / b);
        break;
      }
      case VmAdc: {
        uint32_t carryIn = flags & kFlagCarry;
        // With carry in, r equal to a means a full wrap: 5 + 0xFFFFFFFF + 1 gives 5 with carry
        // set; SBB does likewise for a borrow.
        uint32_t a = getValue(p1, bm), r = a + getValue(p2, bm) + carryIn;
        flags = flagsOf(r, (r < a || (r == a && carryIn)) ? kFlagCarry : 0);
        setValue(p1, bm, r);
        break;
      }
      case VmSbb: {
        uint32_t carryIn = flags & kFlagCarry;
        uint32_t a = getValue(p1, bm), r = a - getValue(p2, bm) - carryIn;
        flags = flagsOf(r, (r > a || (r == a && carryIn)) ? kFlagCarry : 0);
        setValue(p1, bm, r);
        break;
      }
      case VmStdFilter:
        StandardFilters::run(*this, c.op1.value);
        break;
      default:  // PRINT and unknown numbers do nothing
        break;
    }

    if (jump) {
      // An immediate holds the index fixed at parse time; a register or memory operand supplies
      // one at run time. A target past the list ends normally.
      target = load32(p1);
      if (target >= n) return leave(true);
      if (--budget <= 0) return leave(false);
      ip = target;
    } else {
      // Straight-line code may drive the budget to zero or below; the next taken jump, call or
      // return then stops the run.
      budget--;
      if (++ip >= n) return leave(true);
    }
  }
}

}  // namespace qbx
