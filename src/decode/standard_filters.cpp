// Native code for the seven standard filters.
//
// Every filter works on the block at VM address 0 with size = R4 taken as a
// signed number. The in-place filters (x86, IA-64) only run on blocks below
// 0x3C000 bytes; the filters that write their output right after the block
// (delta, RGB, audio, case) only on blocks below 0x1E000 bytes, so input and
// output both lie below 0x3C000. Positions are computed in 64 bits, so odd
// channel counts, widths or start positions in the registers can never make
// an index leave the VM memory; the one index that depends on a register
// in a way that can point anywhere (the RGB row above) wraps like every VM
// address does.
#include "decode/standard_filters.h"

#include <cstring>

#include "crypto/crc32.h"
#include "decode/filter_vm.h"

namespace qbx {

const StandardFilterInfo StandardFilterTable[kStandardFilterCount] = {
    {53, 0xAD576887u, X86Call},  {57, 0x3CD7E57Eu, X86CallJump}, {120, 0x3769893Fu, Ia64Branch},
    {29, 0x0E06077Du, Delta},    {149, 0x1C2C5DC8u, RgbImage},   {216, 0xBC85E701u, Audio},
    {40, 0x46B9C560u, CaseRestore},
};

const uint8_t Ia64SlotMask[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

namespace {

constexpr int32_t kInPlaceLimit = 0x3C000;
constexpr int32_t kOutputAfterLimit = 0x1E000;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

inline int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

// The first i in [from, limit) with data[i] 0xE8 or 0xE9, else limit. Eight
// bytes a step: a byte b is one of them when (b & 0xFE) ^ 0xE8 is zero, and
// the lowest zero byte of a word is found exactly by the borrow test (a
// false mark can only sit above a true one).
inline int32_t findCallOrJump(const uint8_t* data, int32_t from, int32_t limit) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  int32_t i = from;
  for (; limit - i >= 8; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    uint64_t x = (word & (0xFE * kOnes)) ^ (0xE8 * kOnes);
    uint64_t marks = (x - kOnes) & ~x & (0x80 * kOnes);
    if (marks != 0) return i + __builtin_ctzll(marks) / 8;  // little-endian, as load32
  }
  while (i < limit && (data[i] & 0xFE) != 0xE8) i++;
  return i;
}

// Converts call (and jump) targets back from absolute to relative form.
void runX86(uint8_t* data, int32_t size, uint32_t fileOffset, bool jumps) {
  if (size >= kInPlaceLimit || size < 5) return;
  const int32_t limit = size - 4;  // an opcode byte must lie below this
  int32_t i = 0;
  while (i < limit) {
    if (!jumps) {
      const void* hit = memchr(data + i, 0xE8, size_t(limit - i));
      if (hit == nullptr) return;
      i = int32_t(static_cast<const uint8_t*>(hit) - data) + 1;
    } else {
      i = findCallOrJump(data, i, limit);
      if (i >= limit) return;
      i++;
    }
    uint32_t offset = uint32_t(i) + fileOffset;
    int32_t addr = int32_t(load32(data + i));
    if (addr < 0) {
      if (int32_t(uint32_t(addr) + offset) >= 0) store32(data + i, uint32_t(addr) + 0x1000000u);
    } else if (addr < 0x1000000) {
      store32(data + i, uint32_t(addr) - offset);
    }
    i += 4;
  }
}

inline uint32_t bundleField(const uint8_t* bundle, uint32_t bit, uint32_t bits) {
  return (load32(bundle + bit / 8) >> (bit & 7)) & ((1u << bits) - 1);
}

inline void setBundleField(uint8_t* bundle, uint32_t bit, uint32_t bits, uint32_t value) {
  uint32_t mask = ((1u << bits) - 1) << (bit & 7);
  uint32_t word = load32(bundle + bit / 8);
  store32(bundle + bit / 8, (word & ~mask) | ((value << (bit & 7)) & mask));
}

void runIa64(uint8_t* data, int32_t size, uint32_t fileOffset) {
  if (size >= kInPlaceLimit || size < 22) return;
  uint32_t bundle = fileOffset >> 4;
  for (int32_t i = 0; i < size - 21; i += 16, bundle++) {
    uint8_t* b = data + i;
    int32_t t = int32_t(b[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t mask = Ia64SlotMask[t];
    for (uint32_t s = 0; s < 3; s++) {
      if ((mask & (1u << s)) == 0) continue;
      uint32_t p = 41 * s + 5;
      if (bundleField(b, p + 37, 4) != 5) continue;
      uint32_t v = bundleField(b, p + 13, 20);
      setBundleField(b, p + 13, 20, (v - bundle) & 0xFFFFF);
    }
  }
}

void runDelta(uint8_t* data, int32_t size, int32_t channels) {
  if (size <= 0 || channels <= 0) return;
  const uint8_t* src = data;
  const int64_t end = 2 * int64_t(size);
  for (int32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (int64_t d = int64_t(size) + c; d < end; d += channels) {
      prev = uint8_t(prev - *src++);
      data[d] = prev;
    }
  }
}

void runRgb(uint8_t* mem, int32_t size, uint32_t r0, uint32_t posR) {
  if (size <= 0) return;
  const int64_t width = int32_t(r0 - 3);
  uint8_t* out = mem + size;
  const uint8_t* src = mem;
  for (int32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (int64_t i = c; i < size; i += 3) {
      int64_t u = i - width;
      uint32_t pred = prev;
      if (u >= 3) {
        uint32_t at = uint32_t(int64_t(size) + u);
        uint32_t up = mem[at & FilterVm::kMemoryMask];
        uint32_t upLeft = mem[(at - 3) & FilterVm::kMemoryMask];
        int32_t guess = int32_t(prev + up) - int32_t(upLeft);
        int32_t pa = absolute(guess - int32_t(prev));
        int32_t pb = absolute(guess - int32_t(up));
        int32_t pc = absolute(guess - int32_t(upLeft));
        if (pa <= pb && pa <= pc)
          pred = prev;
        else if (pb <= pc)
          pred = up;
        else
          pred = upLeft;
      }
      prev = (pred - *src++) & 0xFF;
      out[i] = uint8_t(prev);
    }
  }
  // The start position is unsigned: a huge R1 simply skips this step.
  for (int64_t i = posR; i < int64_t(size) - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void runAudio(uint8_t* mem, int32_t size, int32_t channels) {
  if (size <= 0 || channels <= 0) return;
  uint8_t* out = mem + size;
  const uint8_t* src = mem;
  for (int32_t c = 0; c < channels && c < size; c++) {
    uint32_t prev = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t n = 0;
    for (int64_t i = c; i < size; i += channels, n++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t sum = 8 * prev + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
      uint32_t pred = (sum >> 3) & 0xFF;
      uint32_t b = *src++;
      uint32_t v = pred - b;
      out[i] = uint8_t(v);
      prevDelta = int8_t(uint8_t(v - prev));
      prev = v & 0xFF;
      int32_t d = int32_t(int8_t(uint8_t(b))) * 8;
      dif[0] += uint32_t(absolute(d));
      dif[1] += uint32_t(absolute(d - d1));
      dif[2] += uint32_t(absolute(d + d1));
      dif[3] += uint32_t(absolute(d - d2));
      dif[4] += uint32_t(absolute(d + d2));
      dif[5] += uint32_t(absolute(d - d3));
      dif[6] += uint32_t(absolute(d + d3));
      if ((n & 31) == 0) {
        uint32_t m = 0, min = dif[0];
        dif[0] = 0;
        for (uint32_t j = 1; j < 7; j++) {
          if (dif[j] < min) {
            min = dif[j];
            m = j;
          }
          dif[j] = 0;
        }
        switch (m) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
}

void runCaseRestore(FilterVm& vm, int32_t size) {
  uint8_t* data = vm.memory;
  int32_t src = 0, dst = size;
  while (src < size) {
    uint8_t b = data[src++];
    if (b == 2) {
      b = data[src++];
      if (b != 2) b = uint8_t(b - 32);
    }
    data[dst++] = b;
  }
  vm.write32(FilterVm::kOutSizeAddress, uint32_t(dst - size));
  vm.write32(FilterVm::kOutPosAddress, uint32_t(size));
}

}  // namespace

uint32_t StandardFilters::identify(const uint8_t* code, uint32_t size) {
  uint32_t crc = ~Crc32::update(0xFFFFFFFFu, code, size);
  for (const StandardFilterInfo& info : StandardFilterTable)
    if (info.codeSize == size && info.crc == crc) return info.number;
  return NoStandardFilter;
}

void StandardFilters::run(FilterVm& vm, uint32_t number) {
  uint8_t* data = vm.memory;
  const int32_t size = int32_t(vm.regs[4]);
  switch (number) {
    case X86Call:
    case X86CallJump:
      runX86(data, size, vm.regs[6], number == X86CallJump);
      break;
    case Ia64Branch:
      runIa64(data, size, vm.regs[6]);
      break;
    case Delta:
      vm.write32(FilterVm::kOutPosAddress, uint32_t(size));
      if (size < kOutputAfterLimit) runDelta(data, size, int32_t(vm.regs[0]));
      break;
    case RgbImage:
      vm.write32(FilterVm::kOutPosAddress, uint32_t(size));
      if (size < kOutputAfterLimit) runRgb(data, size, vm.regs[0], vm.regs[1]);
      break;
    case Audio:
      vm.write32(FilterVm::kOutPosAddress, uint32_t(size));
      if (size < kOutputAfterLimit) runAudio(data, size, int32_t(vm.regs[0]));
      break;
    case CaseRestore:
      if (size < kOutputAfterLimit) runCaseRestore(vm, size);
      break;
    default:
      break;
  }
}

}  // namespace qbx
