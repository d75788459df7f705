// Huffman tables and the bit reader: the table-driven decode against a
// plain implementation of the decoding rule, over every 16-bit input and
// random length sets (complete, incomplete, over-full, all zero); and the
// packer's canonical codes against the decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/bit_reader.h"
#include "decode/huffman.h"
#include "qbxpack/lz_token_writer.h"

namespace qbx {
namespace {

// The decoding rule written out plainly: limits from the lengths, a linear
// search for the length, the index, the out-of-range fallback.
struct PlainTable {
  uint32_t limits[16];
  uint32_t firstIndex[16];
  std::vector<uint32_t> symbols;
};

PlainTable plainBuild(const std::vector<uint8_t>& lengths) {
  PlainTable t;
  uint32_t count[16] = {};
  for (uint8_t l : lengths) count[l & 15]++;
  count[0] = 0;
  t.limits[0] = 0;
  t.firstIndex[0] = 0;
  uint64_t code = 0;
  for (int k = 1; k < 16; k++) {
    code = 2 * (code + count[k]);
    uint64_t limit = code << (15 - k);
    t.limits[k] = limit > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(limit);
    t.firstIndex[k] = t.firstIndex[k - 1] + count[k - 1];
  }
  t.symbols.assign(lengths.size(), 0);
  uint32_t next[16];
  for (int k = 0; k < 16; k++) next[k] = t.firstIndex[k];
  for (size_t i = 0; i < lengths.size(); i++) {
    if (lengths[i] & 15) t.symbols[next[lengths[i] & 15]++] = static_cast<uint32_t>(i);
  }
  return t;
}

void plainDecode(const PlainTable& t, uint32_t peek16, uint32_t* symbol, uint32_t* length) {
  uint32_t field = peek16 & 0xFFFE;
  uint32_t k = 15;
  for (uint32_t j = 1; j <= 14; j++) {
    if (field < t.limits[j]) {
      k = j;
      break;
    }
  }
  uint32_t index = ((field - t.limits[k - 1]) >> (16 - k)) + t.firstIndex[k];
  if (index >= t.symbols.size()) index = 0;
  *symbol = t.symbols[index];
  *length = k;
}

// Every 16-bit input decodes as the rule says, with and without per-symbol
// info in the entries; an entry carries its symbol's info, also for codes
// beyond the fast table.
void expectSameDecode(const std::vector<uint8_t>& lengths, const char* what) {
  const uint32_t n = static_cast<uint32_t>(lengths.size());
  std::vector<uint16_t> info(n);
  for (uint32_t i = 0; i < n; i++) info[i] = static_cast<uint16_t>(i * 40503u + 17);
  HuffmanTable table, withInfo;
  buildHuffmanTable(table, lengths.data(), n);
  buildHuffmanTable(withInfo, lengths.data(), n, info.data());
  PlainTable plain = plainBuild(lengths);
  uint8_t bytes[8] = {};
  for (uint32_t peek = 0; peek < 0x10000; peek++) {
    bytes[0] = static_cast<uint8_t>(peek >> 8);
    bytes[1] = static_cast<uint8_t>(peek);
    BitCursor in{bytes, 0};
    uint32_t got = decodeSymbol(table, in);
    uint32_t want, wantLength;
    plainDecode(plain, peek, &want, &wantLength);
    if (got != want || in.bitIndex != wantLength) {
      FAIL() << what << ": input " << peek << " decodes as " << got << "/" << in.bitIndex << " bits, rule says "
             << want << "/" << wantLength;
    }
    in = BitCursor{bytes, 0};
    uint32_t entry = takeEntry(withInfo, in);
    uint32_t wantEntry = uint32_t(info[want]) << 16 | want << 4 | wantLength;
    if (entry != wantEntry || in.bitIndex != wantLength) {
      FAIL() << what << ": input " << peek << " gives entry " << entry << ", want " << wantEntry;
    }
  }
}

TEST(Huffman, FastDecodeFollowsTheRuleForEveryInput) {
  std::mt19937 rng(20240601);
  const uint32_t sizes[] = {17, 20, 28, 60, 299};
  for (int round = 0; round < 12; round++) {
    for (uint32_t n : sizes) {
      std::vector<uint8_t> lengths(n);
      // Random lengths: mostly over-full.
      for (auto& l : lengths) l = static_cast<uint8_t>(rng() % 16);
      expectSameDecode(lengths, "random");
      // Sparse long codes: incomplete, with lengths above the fast bits.
      for (auto& l : lengths) l = rng() % 4 == 0 ? static_cast<uint8_t>(9 + rng() % 7) : 0;
      expectSameDecode(lengths, "sparse");
      // A real code from random frequencies (complete, limited to 15).
      std::vector<uint32_t> freq(n);
      for (auto& f : freq) f = rng() % 3 == 0 ? 0 : 1 + (rng() % (1u << (rng() % 20)));
      makeCodeLengths(freq.data(), n, 15, lengths.data());
      expectSameDecode(lengths, "complete");
      // Stray high bits in the length bytes are ignored.
      for (auto& l : lengths) l = static_cast<uint8_t>(l | ((rng() % 16) << 4));
      expectSameDecode(lengths, "high bits");
    }
  }
  // Sets that break the code space at one length: over-full (one code too
  // many), and incomplete (one code short), with the rest spread over the
  // other lengths, so the runs of the fast table start and end off the
  // usual places.
  for (uint32_t k = 1; k <= 15; k++) {
    for (int extra : {1, -1}) {
      std::vector<uint8_t> lengths(299, 0);
      uint32_t codes = (k < 8 ? (1u << k) : 256) + extra;
      for (uint32_t i = 0; i < codes && i < lengths.size(); i++) lengths[(i * 7) % 299] = static_cast<uint8_t>(k);
      for (uint32_t i = 0; i < lengths.size(); i++) {
        if (lengths[i] == 0 && rng() % 3 == 0) lengths[i] = static_cast<uint8_t>(1 + rng() % 15);
      }
      expectSameDecode(lengths, extra > 0 ? "over-full at one length" : "short at one length");
    }
  }
  expectSameDecode(std::vector<uint8_t>(299, 0), "all zero");
  std::vector<uint8_t> two(20, 0);
  two[3] = two[11] = 1;
  expectSameDecode(two, "two of length 1");
}

TEST(Huffman, CornerTables) {
  uint8_t bytes[8] = {0xA5, 0x5A, 0xFF, 0x00};
  // All lengths zero: everything is symbol 0 and takes 15 bits.
  HuffmanTable table;
  std::vector<uint8_t> zero(299, 0);
  buildHuffmanTable(table, zero.data(), 299);
  BitCursor in{bytes, 0};
  EXPECT_EQ(decodeSymbol(table, in), 0u);
  EXPECT_EQ(in.bitIndex, 15u);
  // Two symbols of length 1: a 0 bit is the smaller one, a 1 bit the larger.
  std::vector<uint8_t> two(20, 0);
  two[4] = two[9] = 1;
  buildHuffmanTable(table, two.data(), 20);
  const uint8_t bits[8] = {0x40};  // 0 1 0 0 ...
  in = BitCursor{bits, 0};
  EXPECT_EQ(decodeSymbol(table, in), 4u);
  EXPECT_EQ(decodeSymbol(table, in), 9u);
  EXPECT_EQ(decodeSymbol(table, in), 4u);
  EXPECT_EQ(in.bitIndex, 3u);
}

TEST(Huffman, PackerCodesDecodeToTheirSymbols) {
  std::mt19937 rng(7);
  for (uint32_t n : {20u, 60u, 299u}) {
    // Fibonacci-like frequencies force a deep tree that must be limited.
    std::vector<uint32_t> freq(n);
    uint64_t a = 1, b = 1;
    for (uint32_t i = 0; i < n; i++) {
      freq[i] = static_cast<uint32_t>(std::min<uint64_t>(a, 1u << 30));
      uint64_t c = a + b;
      a = b;
      b = c;
    }
    std::shuffle(freq.begin(), freq.end(), rng);
    std::vector<uint8_t> lengths(n);
    makeCodeLengths(freq.data(), n, 15, lengths.data());
    uint64_t kraft = 0;
    for (uint8_t l : lengths) {
      ASSERT_GE(l, 1);
      ASSERT_LE(l, 15);
      kraft += uint64_t(1) << (15 - l);
    }
    EXPECT_LE(kraft, uint64_t(1) << 15);
    std::vector<uint32_t> codes(n);
    makeCanonicalCodes(lengths.data(), n, codes.data());
    HuffmanTable table;
    buildHuffmanTable(table, lengths.data(), n);
    for (uint32_t s = 0; s < n; s++) {
      uint32_t left = codes[s] << (32 - lengths[s]);
      uint8_t bytes[8] = {static_cast<uint8_t>(left >> 24), static_cast<uint8_t>(left >> 16),
                          static_cast<uint8_t>(left >> 8), static_cast<uint8_t>(left)};
      BitCursor in{bytes, 0};
      ASSERT_EQ(decodeSymbol(table, in), s);
      ASSERT_EQ(in.bitIndex, lengths[s]);
    }
  }
}

TEST(BitReader, PeekAndConsume) {
  BitReader r;
  r.buffer[0] = 0x81;
  r.buffer[1] = 0xC3;
  r.buffer[2] = 0x5A;
  r.buffer[3] = 0xFF;
  r.bitPos = 7;
  // Bit 0 of byte 0, all of byte 1, the top 7 bits of byte 2.
  EXPECT_EQ(r.getBits(), (1u << 15) | (0xC3u << 7) | (0x5Au >> 1));
  r.addBits(0);
  EXPECT_EQ(r.bytePos, 0);
  EXPECT_EQ(r.bitPos, 7);
  r.bitPos = 5;
  r.addBits(16);
  EXPECT_EQ(r.bytePos, 2);
  EXPECT_EQ(r.bitPos, 5);
  r.bytePos = 0;
  r.bitPos = 0;
  EXPECT_EQ(r.readBits(3), 4u);
  EXPECT_EQ(r.readBits(16), 0x0E1Au);
  r.alignToByte();
  EXPECT_EQ(r.bytePos, 3);
  EXPECT_EQ(r.bitPos, 0);
}

}  // namespace
}  // namespace qbx
