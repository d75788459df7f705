// Building the standard programs: assemble, pad to the table's size with
// zero bits, then solve the padding bits after the last command for the
// table's CRC-32. The padding is parsed as further commands that are never
// reached: every program ends in an unconditional RET or jump before it.
#include "qbxpack/standard_filter_programs.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "crypto/crc32.h"
#include "decode/standard_filters.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::pack {
namespace {

// R3 = 0x3C000 (the global area, as every record sets it), R4 = block size,
// R6 = the block's position in the entry's output. R7 is free: neither
// program uses the stack, and RET with R7 >= 0x40000 ends the program.
const char* const kX86CallSource = R"(
        cmp r4, r3          ; blocks of 0x3C000 bytes or more stay as they are
        jb start
done:   ret
start:  sub r4, 5           ; last position of an opcode; borrow below 5 bytes
        jb done
        shl r7, 6           ; r7 = 0x1000000
        sub r0, r0
loop:   cmp.b [r0], 0xe8
        jz found
        inc r0
check:  cmp r4, r0
        jae loop
        ret
found:  inc r0
        mov r2, r0
        add r2, r6          ; offset of the address in the output
        cmp [r0], r7
        jb small            ; 0 <= addr < 0x1000000: back to relative
        test [r0], [r0]
        jns next
        add r2, [r0]
        js next             ; negative addr with addr + offset < 0: kept
        add [r0], r7
        jmp next
small:  sub [r0], r2
next:   add r0, 4
        jmp check
)";

const char* const kX86CallJumpSource = R"(
        cmp r4, r3
        jb start
done:   ret
start:  sub r4, 5
        jb done
        shl r7, 6
        sub r0, r0
loop:   cmp.b [r0], 0xe8
        jz found
        cmp.b [r0], 0xe9
        jz found
        inc r0
check:  cmp r4, r0
        jae loop
        ret
found:  inc r0
        mov r2, r0
        add r2, r6
        cmp [r0], r7
        jb small
        test [r0], [r0]
        jns next
        add r2, [r0]
        js next
        add [r0], r7
        jmp next
small:  sub [r0], r2
next:   add r0, 4
        jmp check
)";

// Branch slots of 16-byte bundles. Slot s has its opcode field at bit
// 41 s + 42 and its target field 24 bits lower, so both are read from the
// same shift: bytes 5/2, 10/7, 15/12 with shifts 2, 3, 4. The slot mask of
// template t (t = 0..15, pairs share a mask) comes from the nibble
// (t AND 0xE) * 2 of 0x04047064.
const char* const kIa64Source = R"(
        cmp r4, r3          ; blocks of 0x3C000 bytes or more stay as they are
        jae done
        sub r4, 22          ; last bundle start; borrow below 22 bytes
        jb done
        shr r6, 4           ; bundle number
        sub r0, r0
bundle: movzx r5, [r0]
        test r5, 0x10
        jz next
        and r5, 0xe
        shl r5, 1
        mov r1, 0x04047064
        shr r1, r5
        mov r5, r1          ; slot mask in bits 0..2
        mov r2, r0
        add r2, 5           ; opcode field of slot 0
        mov r3, 2           ; its shift
slot:   test r5, 1
        jz nextslot
        mov r1, [r2]
        shr r1, r3
        and r1, 15
        cmp r1, 5
        jnz nextslot
        mov r1, [r2-3]      ; the 20-bit target field, same shift
        shr r1, r3
        mov r7, r1
        sub r7, r6
        xor r7, r1          ; bits that change
        shl r7, 12
        shr r7, 12
        shl r7, r3
        xor [r2-3], r7
nextslot: add r2, 5
        inc r3
        shr r5, 1
        cmp r3, 5
        jb slot
next:   add r0, 16
        inc r6
        cmp r4, r0
        jae bundle
done:   jmp @65535          ; past the end (R7 is a work register here)
)";

// Colour prediction, channel by channel, from the byte before (a), the byte
// above (b, at out + i - R0 + 3) and above-left (c). The Paeth choice
// compares squares: |x| <= |y| exactly when x*x <= y*y, and the squares of
// these byte differences fit 32 bits. The 20 bytes after the output are
// scratch: c, s = b - c, t = a - c, the start of the R/B correction (R1)
// and the channel's first output byte. R7 holds a, so the program ends by
// jumping past its end.
const char* const kRgbSource = R"(
        mov [r3+0x20], r4   ; output position = size
        shr r3, 1
        cmp r4, r3          ; blocks of 0x1E000 bytes or more: nothing more
        jae done
        mov r6, r4
        add r6, r4          ; end of the output
        mov [r6+4], r1      ; scratch after the output: start of R/B correction
        sub r5, r5          ; source
        mov r2, r4          ; output position of channel 0
        mov [r6+8], r2
chan:   sub r7, r7          ; prev
pix:    cmp r2, r6
        jae nextc
        mov r3, r2
        sub r3, r0          ; the byte above-left
        mov r1, r3
        sub r1, r4
        js join             ; no row above: predict prev
        movzx r1, [r3+3]    ; b, above
        movzx r3, [r3]      ; c, above-left
        mov [r6], r3
        sub r1, r3          ; s = b - c
        sub r7, r3          ; t = a - c
        mov [r6+12], r1
        mov [r6+16], r7
        mov r3, r1
        add r3, r7
        mul r3, r3          ; pc^2
        mul r1, r1          ; pa^2
        mul r7, r7          ; pb^2
        cmp r1, r7
        ja nota
        cmp r1, r3
        ja nota
        mov r7, [r6+16]     ; a = c + t
        jmp addc
nota:   cmp r7, r3
        ja predc
        mov r7, [r6+12]     ; b = c + s
        jmp addc
predc:  sub r7, r7          ; c
addc:   add r7, [r6]
join:   sub.b r7, [r5]
        inc r5
        mov.b [r2], r7
        add r2, 3
        jmp pix
nextc:  mov r2, [r6+8]
        inc r2
        mov [r6+8], r2
        mov r3, r4
        add r3, 3
        cmp r2, r3
        jb chan
        mov r2, [r6+4]
        add r2, r4          ; first byte to correct
        sub r6, 2
        jb done
fin:    cmp r2, r6
        jae done
        movzx r1, [r2+1]    ; G
        add.b [r2], r1
        add.b [r2+2], r1
        add r2, 3
        jmp fin
done:   jmp @65535
)";

// Filters that do not fit their size as a VM program: recognised by every
// decoder all the same; interpreted, they leave the block unchanged.
const char* const kReturnSource = "ret\n";

struct Built {
  bool done = false;
  std::vector<uint8_t> code;
};

const StandardFilterInfo* infoFor(uint32_t number) {
  for (const StandardFilterInfo& info : StandardFilterTable)
    if (info.number == number) return &info;
  return nullptr;
}

uint32_t finishedCrc(std::vector<uint8_t>& code) {
  setVmCheckByte(code);
  return ~Crc32::update(0xFFFFFFFFu, code.data(), code.size());
}

std::vector<uint8_t> build(uint32_t number) {
  const StandardFilterInfo* info = infoFor(number);
  VmAsmOutput out;
  if (!assembleVm(standardFilterSource(number), out)) {
    fprintf(stderr, "standard program %u: %s\n", number, out.error.c_str());
    abort();
  }
  const size_t totalBits = size_t(info->codeSize) * 8;
  if (out.bitLength + 32 > totalBits) {
    fprintf(stderr, "standard program %u: %zu bits do not fit %u bytes\n", number,
            out.bitLength, info->codeSize);
    abort();
  }
  std::vector<uint8_t> code = out.code;
  code.resize(info->codeSize, 0);
  // The last (at most) 64 padding bits are enough to solve the 32 CRC bits.
  std::vector<size_t> freeBits;
  size_t first = totalBits - out.bitLength > 64 ? totalBits - 64 : out.bitLength;
  for (size_t bit = first; bit < totalBits; bit++) freeBits.push_back(bit);
  if (!solveVmCodeCrc(code, freeBits, info->crc)) {
    fprintf(stderr, "standard program %u: CRC cannot be solved\n", number);
    abort();
  }
  return code;
}

}  // namespace

const char* standardFilterSource(uint32_t number) {
  switch (number) {
    case X86Call: return kX86CallSource;
    case X86CallJump: return kX86CallJumpSource;
    case Ia64Branch: return kIa64Source;
    case RgbImage: return kRgbSource;
    default: return kReturnSource;
  }
}

bool isGenuineStandardProgram(uint32_t number) {
  return number == X86Call || number == X86CallJump || number == Ia64Branch ||
         number == RgbImage;
}

const std::vector<uint8_t>& standardFilterProgram(uint32_t number) {
  static std::array<Built, kStandardFilterCount + 1> cache;
  static const std::vector<uint8_t> none;
  if (infoFor(number) == nullptr) return none;
  Built& b = cache[number];
  if (!b.done) {
    b.code = build(number);
    b.done = true;
  }
  return b.code;
}

bool solveVmCodeCrc(std::vector<uint8_t>& code, const std::vector<size_t>& freeBits,
                    uint32_t targetCrc) {
  auto flip = [](std::vector<uint8_t>& v, size_t bit) { v[bit / 8] ^= uint8_t(0x80 >> (bit % 8)); };
  const uint32_t base = finishedCrc(code);
  // Column j: how flipping free bit j (and, through the check byte, the
  // same bit of byte 0) changes the CRC. The map is affine, so the change
  // does not depend on the other bits.
  std::vector<uint32_t> columns;
  for (size_t bit : freeBits) {
    if (bit < 8 || bit / 8 >= code.size()) return false;
    std::vector<uint8_t> probe = code;
    flip(probe, bit);
    columns.push_back(finishedCrc(probe) ^ base);
  }
  // Gaussian elimination over GF(2): rows are the 32 CRC bits; each column
  // carries the set of free bits whose flips make it up.
  const size_t n = columns.size();
  std::vector<std::vector<bool>> combo(n, std::vector<bool>(n, false));
  for (size_t j = 0; j < n; j++) combo[j][j] = true;
  std::vector<size_t> pivotColumn(32, SIZE_MAX);
  std::vector<uint32_t> reduced = columns;
  for (size_t j = 0; j < n; j++) {
    for (int row = 31; row >= 0; row--) {
      if (!((reduced[j] >> row) & 1)) continue;
      size_t p = pivotColumn[size_t(row)];
      if (p == SIZE_MAX) {
        pivotColumn[size_t(row)] = j;
        break;
      }
      reduced[j] ^= reduced[p];
      for (size_t k = 0; k < n; k++) combo[j][k] = combo[j][k] != combo[p][k];
    }
  }
  uint32_t want = base ^ targetCrc;
  std::vector<bool> chosen(n, false);
  for (int row = 31; row >= 0; row--) {
    if (!((want >> row) & 1)) continue;
    size_t p = pivotColumn[size_t(row)];
    if (p == SIZE_MAX) return false;
    want ^= reduced[p];
    for (size_t k = 0; k < n; k++) chosen[k] = chosen[k] != combo[p][k];
  }
  for (size_t k = 0; k < n; k++)
    if (chosen[k]) flip(code, freeBits[k]);
  return finishedCrc(code) == targetCrc;
}

}  // namespace qbx::pack
