// A small assembler for the filter virtual machine: mnemonics in, bytecode
// out (check byte, optional static data, commands, padded to whole bytes).
//
// Source syntax, one command per line, ';' starts a comment:
//   label:                      a command index for jumps and calls
//   .static 1, 2, 0x10          static data bytes (before the first command)
//   mov r0, [r3+0x20]           mnemonic, then up to two operands
//   add.b [r1], 1               ".b" selects byte mode (where coded)
//   jnz loop                    jump targets: a label or a command index,
//                               coded in the shortest relative or absolute form
//   jmp @300                    "@n": the raw operand value n, coded as is
// Operands: r0..r7; numbers (decimal, 0x hex, negative); [rN], [rN+d],
// [rN-d], [address]; a label name (its command index) anywhere a number
// fits. Mnemonics: mov cmp add sub jz jnz inc dec jmp xor and or test js
// jns jb jbe ja jae push pop call ret not shl shr sar neg pusha popa pushf
// popf movzx movsx xchg mul div adc sbb print.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

struct VmAsmOutput {
  std::vector<uint8_t> code;  // byte 0 is the XOR check of the others
  size_t bitLength = 0;       // bits used, check byte included
  size_t commandCount = 0;    // commands in the source
  std::string error;          // "line N: ..." when assembling failed
};

// Assembles source; false (with out.error) on a syntax error, an unknown
// label or mnemonic, or an operand that does not fit.
bool assembleVm(const std::string& source, VmAsmOutput& out);

// Assembles or aborts the process with the error (for tests and for the
// packer's built-in programs, whose sources are fixed).
std::vector<uint8_t> assembleVmOrDie(const std::string& source);

// Writes a variable-length VM number (the shortest of the four forms) into
// a bit list, most significant bit first; used by the filter record writer.
void appendVmNumber(std::vector<bool>& bits, uint32_t value);
// Appends n low bits of value, most significant first.
void appendBits(std::vector<bool>& bits, uint32_t value, int n);
// Packs bits into bytes, the last byte padded with zero bits.
std::vector<uint8_t> packBits(const std::vector<bool>& bits);

// Sets byte 0 to the XOR of all other bytes.
void setVmCheckByte(std::vector<uint8_t>& code);

}  // namespace qbx::pack
