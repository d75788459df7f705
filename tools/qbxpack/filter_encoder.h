// Encoder side of the byte-transform filters: the forward transforms whose
// inverses are the decoder's native X86Call / X86CallJump and Delta filters,
// and a detector that tells when a block looks like x86 code or clearly
// gains from a delta transform.
//
//   std::vector<uint8_t> block(data, data + n);
//   if (detectX86(block.data(), n).isX86 &&
//       encodeX86Filter(block.data(), n, positionInEntry, /*jumps=*/false)) {
//     // pack `block` and add a filter record for it with the X86Call program
//   }
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::pack {

// Blocks the decoder filters: in-place filters below 0x3C000 bytes, filters
// that write after the block below 0x1E000 bytes.
constexpr size_t kX86FilterMaxBlock = 0x3C000 - 1;
constexpr size_t kDeltaFilterMaxBlock = 0x1E000 - 1;

// Turns relative call (and with jumps, jump) targets after E8 (E9) bytes
// into absolute ones, in place, so that the decoder's filter with R6 =
// fileOffset (the block's position in the entry's output) restores the
// data. The positions visited are exactly the decoder's. False, with data
// unchanged, when the block is too large for the filter or a value has no
// encoding (cannot happen for blocks of files below 2 GiB).
bool encodeX86Filter(uint8_t* data, size_t size, uint32_t fileOffset, bool jumps);

// Forward delta transform: the output (same size) holds, channel after
// channel, for each byte of the channel the previous byte of that channel
// (0 at its start) minus this byte. The decoder's Delta filter with R0 =
// channels restores the input. False for a block too large for the filter
// or channels of 0.
bool encodeDeltaFilter(const uint8_t* in, size_t size, uint32_t channels, uint8_t* out);

struct X86Detection {
  bool isX86 = false;     // enough E8 calls with near targets
  bool useJumps = false;  // E9 jumps are frequent too: use X86CallJump
  size_t calls = 0;       // E8 bytes followed by a target within 4 MiB
  size_t jumps = 0;       // E9 bytes followed by a target within 4 MiB
};

// Counts E8 / E9 bytes whose 32-bit relative target lies within 4 MiB:
// common in machine code, rare in text and compressed data.
X86Detection detectX86(const uint8_t* data, size_t size);

// The channel count (1 to 4) whose delta transform lowers the order-0
// entropy of the data clearly (by over a bit per byte and a fifth of it),
// or 0 when delta does not clearly help.
uint32_t detectDeltaChannels(const uint8_t* data, size_t size);

}  // namespace qbx::pack
