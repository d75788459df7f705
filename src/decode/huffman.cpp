#include "decode/huffman.h"

#include <cassert>

namespace qbx {

void buildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, uint32_t count) {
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

  // The fast table. As the prefix grows, the smallest matching length can
  // only grow (limits never decrease), so one pass with a rising k covers
  // every prefix.
  constexpr uint32_t kShift = 16 - kHuffmanFastBits;
  uint32_t k = 1;
  for (uint32_t prefix = 0; prefix < (1u << kHuffmanFastBits); prefix++) {
    uint32_t field = prefix << kShift;
    while (k <= kHuffmanFastBits && field >= table.limits[k]) k++;
    if (k > kHuffmanFastBits) {
      table.fast[prefix] = 0;
      continue;
    }
    uint32_t index = ((field - table.limits[k - 1]) >> (16 - k)) + table.firstIndex[k];
    if (index >= count) index = 0;
    table.fast[prefix] = static_cast<uint16_t>((table.symbols[index] << 4) | k);
  }
}

}  // namespace qbx
