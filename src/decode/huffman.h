// Canonical Huffman decode tables of the LZ decoder.
//
// A table is built from one code length (0..15, 0 = unused) per symbol.
// Codes are canonical: ordered by length, then by symbol value. Decoding
// peeks 16 bits, clears the lowest one, and finds the code length as the
// smallest k in 1..14 whose left-aligned end value limits[k] lies above the
// peeked field (15 when there is none); the symbol index is then the field's
// offset from limits[k-1], shifted down to k bits, plus firstIndex[k]. An
// index outside the alphabet decodes as symbols[0]. Over-full and
// incomplete length sets are not rejected: limits saturate at 0xFFFF and
// every input still decodes to some symbol, exactly as that rule says.
//
// Fast path. limits[k] is a multiple of 2^(16-k) (or saturated), so for
// every k <= kHuffmanFastBits the comparison "field < limits[k]" and the
// index of a length-k code depend only on the top kHuffmanFastBits bits of
// the field. `fast` caches the rule's answer for each such prefix:
//
//   fast[prefix], 32 bits:
//     bits 0..3   code length 1..kHuffmanFastBits, or 0 when the length is
//                 longer (the decoder then searches limits[kHuffmanFastBits+1
//                 .. 14] with the whole field)
//     bits 4..12  the decoded symbol (0..298), when the length is not 0
//     bits 16..31 info[symbol], when the table has an info array: what the
//                 decoder needs next for that symbol (a length base, a
//                 count of extra bits), so that it does not wait for a
//                 second table load on the way to the next code
//
// takeEntry returns an entry of the same form for long codes too.
//
// The fast answer is the rule's answer for every table, including corrupt
// ones; the unit tests compare both over random length sets.
#pragma once
#include <cassert>
#include <cstdint>

#include "decode/bit_reader.h"

namespace qbx {

constexpr uint32_t kHuffmanMaxSymbols = 299;  // the largest alphabet (mainCodes)
constexpr uint32_t kHuffmanFastBits = 11;

struct HuffmanTable {
  uint32_t symbolCount;
  const uint16_t* info;  // one value per symbol, or null; not owned
  uint32_t limits[16];
  uint32_t firstIndex[16];
  uint16_t symbols[kHuffmanMaxSymbols];
  uint32_t fast[1u << kHuffmanFastBits];
};

// lengths: count bytes (count <= kHuffmanMaxSymbols), low 4 bits used.
// info: count values that entries carry in their top 16 bits, or null (0).
void buildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, uint32_t count, const uint16_t* info = nullptr);

// The entry of a decoded symbol (layout above).
inline uint32_t huffmanEntry(const HuffmanTable& table, uint32_t symbol, uint32_t length) {
  uint32_t info = table.info != nullptr ? table.info[symbol] : 0;
  return info << 16 | symbol << 4 | length;
}
inline uint32_t entrySymbol(uint32_t entry) { return (entry >> 4) & 0x1FF; }

// The slow tail of the decode, for codes longer than kHuffmanFastBits.
// field: the peeked 16 bits with the lowest one cleared.
inline uint32_t decodeLongSymbol(const HuffmanTable& table, uint32_t field, uint32_t* length) {
  uint32_t k = kHuffmanFastBits + 1;
  while (k < 15 && field >= table.limits[k]) k++;
  uint32_t index = ((field - table.limits[k - 1]) >> (16 - k)) + table.firstIndex[k];
  if (index >= table.symbolCount) index = 0;
  *length = k;
  return table.symbols[index];
}

// The fast-table entry for the code at the cursor (a BitCursor or
// FastBits), not consumed. A decoding loop looks up the next symbol's entry
// early, while the current symbol's work is still in flight.
template <class Bits>
inline uint32_t peekEntry(const HuffmanTable& table, const Bits& in) {
  assert(in.holds(kHuffmanFastBits));
  return table.fast[in.peek16() >> (16 - kHuffmanFastBits)];
}

// Decodes the symbol whose entry was peeked at the cursor, consumes its
// code, and returns its entry.
template <class Bits>
inline uint32_t takeEntry(const HuffmanTable& table, Bits& in, uint32_t entry) {
  if (entry & 15) {
    in.skip(entry & 15);
    return entry;
  }
  assert(in.holds(15));
  uint32_t length;
  uint32_t symbol = decodeLongSymbol(table, in.peek16() & 0xFFFE, &length);
  in.skip(length);
  return huffmanEntry(table, symbol, length);
}

template <class Bits>
inline uint32_t takeEntry(const HuffmanTable& table, Bits& in) {
  return takeEntry(table, in, peekEntry(table, in));
}

// Decodes one symbol at the cursor and consumes its code.
template <class Bits>
inline uint32_t decodeSymbol(const HuffmanTable& table, Bits& in) {
  return entrySymbol(takeEntry(table, in));
}

inline uint32_t decodeSymbol(const HuffmanTable& table, BitReader& reader) {
  BitCursor in = reader.cursor();
  uint32_t symbol = decodeSymbol(table, in);
  reader.store(in);
  return symbol;
}

}  // namespace qbx
