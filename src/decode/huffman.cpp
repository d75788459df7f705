#include "decode/huffman.h"

#include <cassert>

namespace qbx {

void buildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, uint32_t count, const uint16_t* info) {
  assert(count <= kHuffmanMaxSymbols);
  uint32_t lengthCount[16] = {};
  uint32_t nextIndex[16];
  for (uint32_t i = 0; i < count; i++) {
    table.symbols[i] = 0;
    lengthCount[lengths[i] & 15]++;
  }
  lengthCount[0] = 0;
  table.limits[0] = 0;
  table.firstIndex[0] = 0;
  nextIndex[0] = 0;
  uint32_t code = 0;
  for (uint32_t k = 1; k < 16; k++) {
    code = 2 * (code + lengthCount[k]);
    uint32_t limit = code << (15 - k);
    table.limits[k] = limit > 0xFFFF ? 0xFFFF : limit;
    table.firstIndex[k] = table.firstIndex[k - 1] + lengthCount[k - 1];
    nextIndex[k] = table.firstIndex[k];
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t len = lengths[i] & 15;
    if (len != 0) table.symbols[nextIndex[len]++] = static_cast<uint16_t>(i);
  }
  table.symbolCount = count;
  table.info = info;

  // The fast table, filled a run at a time. The prefixes whose smallest
  // matching length is k are those whose field lies in [limits[k-1],
  // limits[k]): limits never decrease, and each one is a multiple of
  // 2^(16-k) or saturated at 0xFFFF (which no prefix reaches), so the range
  // starts and ends on whole prefixes, and each run of 2^(kHuffmanFastBits-k)
  // prefixes within it is one code. Prefixes above limits[kHuffmanFastBits]
  // hold longer codes (entry 0).
  constexpr uint32_t kShift = 16 - kHuffmanFastBits;
  constexpr uint32_t kPrefixes = 1u << kHuffmanFastBits;
  uint32_t prefix = 0;
  for (uint32_t k = 1; k <= kHuffmanFastBits; k++) {
    uint32_t end = (table.limits[k] + (1u << kShift) - 1) >> kShift;
    if (end > kPrefixes) end = kPrefixes;
    if (prefix >= end) continue;
    const uint32_t run = 1u << (kHuffmanFastBits - k);
    uint32_t index = (((prefix << kShift) - table.limits[k - 1]) >> (16 - k)) + table.firstIndex[k];
    for (; prefix < end; prefix += run, index++) {
      uint32_t entry = huffmanEntry(table, table.symbols[index < count ? index : 0], k);
      for (uint32_t j = 0; j < run; j++) table.fast[prefix + j] = entry;
    }
  }
  for (; prefix < kPrefixes; prefix++) table.fast[prefix] = 0;
}

}  // namespace qbx
