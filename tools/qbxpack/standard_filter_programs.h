// The bytecode of the seven standard filters, as the packer writes it into
// filter records: each program has exactly the code size and CRC-32 of the
// standard-filter table and a correct check byte, so every decoder
// recognises it and runs its native filter.
//
// Where the filter fits its size as a real VM program (x86 calls, x86 calls
// and jumps, IA-64 branches, RGB images), the bytecode is that program:
// interpreted, it gives the same output as the native filter for the
// registers the decoder sets (R3 = 0x3C000 unless a record overrides it,
// R4 = block length, R6 = output position) and sensible parameters (RGB: a
// stride R0 of at least 3, R1 below the block length). The others (delta,
// audio, case) do not fit their sizes here and are a program that returns
// at once. Either way the bytes after
// the program's last command are dead padding, and some of them are solved
// so that the CRC-32 comes out right (CRC-32 is affine over GF(2) in the
// message bits, and the check byte is linear in them too).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::pack {

// Bytecode of standard filter `number` (1..7, StandardFilterNumber); an
// empty vector for any other number.
const std::vector<uint8_t>& standardFilterProgram(uint32_t number);

// True when the bytecode of that filter is a working VM program.
bool isGenuineStandardProgram(uint32_t number);

// The assembly source the program is built from.
const char* standardFilterSource(uint32_t number);

// Flips some of the bits listed in freeBits (bit i = byte i / 8, mask
// 0x80 >> i % 8; never in byte 0) so that, with byte 0 recomputed as the XOR
// of all other bytes, the CRC-32 (start 0xFFFFFFFF, complemented) of code
// becomes targetCrc. False when the free bits cannot reach it.
bool solveVmCodeCrc(std::vector<uint8_t>& code, const std::vector<size_t>& freeBits,
                    uint32_t targetCrc);

}  // namespace qbx::pack
