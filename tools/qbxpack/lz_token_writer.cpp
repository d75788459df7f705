/*
 * Turns LZ tokens into the coded bit stream. It builds length-limited Huffman lengths and
 * canonical codes, codes a block header's 404 lengths through a 20-symbol code-length code, and
 * writes each symbol form with its extra bits, most significant bit first, into a byte buffer. A
 * header must come before any symbol: writeBlockHeader, or writeHeaderStart, writeCodeLengthCode,
 * writeLengthSymbol calls and setTables in that order. Until setTables runs, every length is zero
 * and writeCode throws. lengths_ also serves as the base of the next delta header, and
 * prevLowDistance_ with lowDistRepeat_ carry the low-distance repeat state from one long distance
 * to the next until a header resets them.
 */
#include "qbxpack/lz_token_writer.h"

#include "qbxpack/lz_match_length.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qbx {

// ---- Code lengths -----------------------------------------------------------

void makeCodeLengths(const uint32_t* freq, uint32_t count, uint32_t maxLength, uint8_t* lengths) {
  std::fill(lengths, lengths + count, 0);
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < count; i++) {
    if (freq[i] > 0) used.push_back(i);
  }
  // With no used symbol, every length stays 0. A lone symbol still gets one bit, because writeCode
  // refuses a zero-length code.
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  // Plain Huffman over the used symbols: leaves sorted by weight, merged
  // with a second queue of internal nodes.
  size_t n = used.size();
  // Ties are broken by symbol index, so equal frequencies always give the same lengths.
  std::sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) {
    return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
  });
  std::vector<uint64_t> weight(2 * n);
  std::vector<int32_t> parent(2 * n, -1);
  for (size_t i = 0; i < n; i++) weight[i] = freq[used[i]];
  // Leaves sit in weight[0..n-1] and merged nodes in weight[n..2n-2] in the order they are made.
  // Merged weights never fall, so both queues stay sorted, and pick takes the lighter head,
  // preferring the leaf on a tie.
  size_t leaf = 0, inner = n, next = n;
  auto pick = [&]() -> size_t {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  // n leaves need n - 1 merges, and the last node made, 2n - 2, is the root.
  while (next < 2 * n - 1) {
    size_t a = pick();
    size_t b = pick();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<int32_t>(next);
    next++;
  }
  std::vector<uint32_t> depth(2 * n, 0);
  // A parent always has a higher index than its children, so walking down from index 2n - 3 sets
  // each depth after its parent's. The root keeps depth 0.
  for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = depth[static_cast<size_t>(parent[i])] + 1;

  // Limit the lengths: cut them at maxLength, then lengthen the cheapest
  // short codes until the code fits (Kraft sum at most 2^maxLength), then
  // shorten the most frequent ones while room is left.
  std::vector<uint32_t> len(n);
  for (size_t i = 0; i < n; i++) len[i] = std::min<uint32_t>(depth[i], maxLength);
  // The Kraft sum is kept in units of 2^-maxLength: a code of length L adds 2^(maxLength - L), and
  // the code is complete when the sum equals full. With maxLength 15, full is 32768 and a length-1
  // code adds 16384.
  const uint64_t full = uint64_t(1) << maxLength;
  uint64_t kraft = 0;
  for (size_t i = 0; i < n; i++) kraft += uint64_t(1) << (maxLength - len[i]);
  while (kraft > full) {
    // The longest code still below the limit, least frequent first (leaves
    // are sorted by rising weight, so the first found is the cheapest).
    size_t best = n;
    for (size_t i = 0; i < n; i++) {
      if (len[i] < maxLength && (best == n || len[i] > len[best])) best = i;
    }
    // Going from L to L + 1 halves this code's share, so the sum drops by 2^(maxLength - (L + 1)),
    // which is the term taken with the new length.
    len[best]++;
    kraft -= uint64_t(1) << (maxLength - len[best]);
  }
  // From the heaviest leaf down, each step from L to L - 1 doubles the share and adds 2^(maxLength
  // - L). A step is taken only while the sum stays at or below full.
  for (size_t i = n; i-- > 0;) {
    while (len[i] > 1 && kraft + (uint64_t(1) << (maxLength - len[i])) <= full) {
      kraft += uint64_t(1) << (maxLength - len[i]);
      len[i]--;
    }
  }
  for (size_t i = 0; i < n; i++) lengths[used[i]] = static_cast<uint8_t>(len[i]);
}

void makeCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
  uint32_t lengthCount[16] = {};
  // Lengths are masked to 4 bits, so 15 is the longest code. Length 0 is counted and then dropped,
  // so unused symbols take no code space.
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  // Each length's first code follows the last code of the next shorter length, shifted left.
  // Lengths {2,1,3,3} give next[1] = 0, next[2] = 2 and next[3] = 6, so the symbols get 10, 0, 110
  // and 111.
  for (uint32_t k = 1; k < 16; k++) {
    code = (code + lengthCount[k - 1]) << 1;
    next[k] = code;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t len = lengths[i] & 15;
    codes[i] = len ? next[len]++ : 0;
  }
}

uint32_t distanceSlot(uint32_t distance) {
  // Distance 0 and any distance past the window are rejected before the unchecked fast lookup.
  if (distance == 0 || distance > kLzWindowSize) throw std::invalid_argument("distance out of range");
  return fastDistanceSlot(distance);
}

uint32_t lengthSlot(uint32_t value) {
  if (value > 255) throw std::invalid_argument("length out of range");
  return fastLengthSlot(value);
}

// ---- The writer -------------------------------------------------------------

LzTokenWriter::LzTokenWriter() { resetState(); }

void LzTokenWriter::resetState() {
  // Only the coding state is cleared: bytes_ and the pending bits stay, so output written before a
  // reset is kept.
  memset(lengths_, 0, sizeof(lengths_));
  memset(codes_, 0, sizeof(codes_));
  memset(lengthCodeLengths_, 0, sizeof(lengthCodeLengths_));
  memset(lengthCodeCodes_, 0, sizeof(lengthCodeCodes_));
  tablesValid_ = false;
  expectsHeader_ = true;
  prevLowDistance_ = 0;
  lowDistRepeat_ = 0;
}

void LzTokenWriter::writeBits(uint32_t value, uint32_t count) {
  if (count == 0) return;
  // The mask keeps stray high bits of value out of the pending word. At count 32 the shift would
  // be undefined, so the whole value is used.
  if (count < 32) value &= (uint32_t(1) << count) - 1;
  // pending_ holds at most 7 bits between calls, so 32 new bits always fit in its 64. For example,
  // 5 pending bits plus 12 new ones make 17: two bytes leave from the top and 1 bit stays.
  pending_ = (pending_ << count) | value;
  pendingBits_ += count;
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
  }
  pending_ &= (uint64_t(1) << pendingBits_) - 1;
}

void LzTokenWriter::alignToByte() {
  if (pendingBits_ > 0) writeBits(0, 8 - pendingBits_);
}

std::vector<uint8_t> LzTokenWriter::takeBytes() {
  alignToByte();
  std::vector<uint8_t> out;
  out.swap(bytes_);
  return out;
}

std::vector<LengthOp> LzTokenWriter::lengthOps(const uint8_t* lengths, const uint8_t* base) {
  // The longest run one symbol codes.
  constexpr uint32_t kMaxLengthRun = kLengthRunLongBase + (1u << kLengthRunLongBits) - 1;
  std::vector<LengthOp> ops;
  uint32_t i = 0;
  while (i < kTableLengths) {
    uint32_t len = lengths[i];
    if (len == 0) {
      uint32_t run = 0;
      while (i + run < kTableLengths && run < kMaxLengthRun && lengths[i + run] == 0) run++;
      if (run >= kLengthRunShortBase) {
        if (run < kLengthRunLongBase) {
          ops.push_back({kLengthZerosShort, static_cast<uint8_t>(run - kLengthRunShortBase)});
        } else {
          ops.push_back({kLengthZerosLong, static_cast<uint8_t>(run - kLengthRunLongBase)});
        }
        i += run;
        continue;
      }
    } else if (i > 0 && len == lengths[i - 1]) {
      uint32_t run = 0;
      while (i + run < kTableLengths && run < kMaxLengthRun && lengths[i + run] == len) run++;
      if (run >= kLengthRunShortBase) {
        if (run < kLengthRunLongBase) {
          ops.push_back({kLengthRepeatShort, static_cast<uint8_t>(run - kLengthRunShortBase)});
        } else {
          ops.push_back({kLengthRepeatLong, static_cast<uint8_t>(run - kLengthRunLongBase)});
        }
        i += run;
        continue;
      }
    }
    // Symbols 0..15 carry a single length as its 4-bit difference from base, wrapping mod 16.
    // Length 3 over base 5 gives (3 - 5) & 15 = 14; over the zero base it is the length itself.
    ops.push_back({static_cast<uint8_t>((len - base[i]) & 15), 0});
    i++;
  }
  return ops;
}

namespace {

constexpr uint32_t opExtraBits(uint32_t symbol) {
  return symbol == kLengthRepeatShort || symbol == kLengthZerosShort  ? kLengthRunShortBits
         : symbol == kLengthRepeatLong || symbol == kLengthZerosLong ? kLengthRunLongBits
                                                                      : 0;
}

// Bits of the 20 code-length-code lengths in their 4-bit form.
uint64_t codeLengthCodeCost(const uint8_t* lengths20) {
  // Follows writeCodeLengthCode exactly: a zero run of 3..17 costs an escape nibble plus a count
  // nibble, a length of 15 needs the escape followed by 0, and any other length costs one nibble.
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kLengthCodeSymbols;) {
    if (lengths20[i] == 0) {
      uint32_t run = 0;
      while (i + run < kLengthCodeSymbols && run < 17 && lengths20[i + run] == 0) run++;
      if (run >= 3) {
        bits += 8;
        i += run;
        continue;
      }
    }
    bits += lengths20[i] == 15 ? 8 : 4;
    i++;
  }
  return bits;
}

void opLengths(const std::vector<LengthOp>& ops, uint8_t* lengths20) {
  uint32_t freq[kLengthCodeSymbols] = {};
  for (const LengthOp& op : ops) freq[op.symbol]++;
  // The limit of 15 lets every code-length-code length fit the 4-bit form.
  makeCodeLengths(freq, kLengthCodeSymbols, 15, lengths20);
}

}  // namespace

uint64_t LzTokenWriter::blockHeaderCost(const uint8_t* lengths, bool delta) const {
  static const uint8_t kZero[kTableLengths] = {};
  std::vector<LengthOp> ops = lengthOps(lengths, delta ? lengths_ : kZero);
  uint8_t cl[kLengthCodeSymbols];
  opLengths(ops, cl);
  // The 2 bits are the kind and delta bits of writeHeaderStart. The alignment before them is left
  // out, because it depends on the current bit position.
  uint64_t bits = 2 + codeLengthCodeCost(cl);
  for (const LengthOp& op : ops) bits += cl[op.symbol] + opExtraBits(op.symbol);
  return bits;
}

void LzTokenWriter::writeBlockHeader(const uint8_t* lengths, bool delta) {
  static const uint8_t kZero[kTableLengths] = {};
  // The ops come from the same base and the same code-length code as in blockHeaderCost, so that
  // estimate equals the bits written here after alignment.
  std::vector<LengthOp> ops = lengthOps(lengths, delta ? lengths_ : kZero);
  uint8_t cl[kLengthCodeSymbols];
  opLengths(ops, cl);
  writeHeaderStart(delta);
  writeCodeLengthCode(cl);
  for (const LengthOp& op : ops) writeLengthSymbol(op.symbol, op.extra);
  setTables(lengths);
}

void LzTokenWriter::writeHeaderStart(bool delta) {
  alignToByte();
  // A 2-bit field: the high bit is the LZ kind, 0, and the low bit is the delta flag.
  writeBits(delta ? 1 : 0, 2);
  // An absolute header rebases later deltas on zeros, which is what the decoder then holds.
  if (!delta) memset(lengths_, 0, sizeof(lengths_));
  prevLowDistance_ = 0;
  lowDistRepeat_ = 0;
  expectsHeader_ = false;
}

void LzTokenWriter::writeCodeLengthCode(const uint8_t* lengths20) {
  for (uint32_t i = 0; i < kLengthCodeSymbols;) {
    uint32_t len = lengths20[i];
    if (len > 15) throw std::invalid_argument("code length above 15");
    if (len == 0) {
      uint32_t run = 0;
      while (i + run < kLengthCodeSymbols && run < 17 && lengths20[i + run] == 0) run++;
      if (run >= 3) {
        // 15 is the escape nibble. A count of run - 2 (1..15) after it marks a zero run of 3..17,
        // and a count of 0 marks a literal length of 15.
        writeBits(15, 4);
        writeBits(run - 2, 4);
        i += run;
        continue;
      }
    }
    if (len == 15) {
      writeBits(15, 4);
      writeBits(0, 4);
    } else {
      writeBits(len, 4);
    }
    i++;
  }
  // The code-length code becomes active only here, so writeLengthSymbol must follow this call.
  memcpy(lengthCodeLengths_, lengths20, kLengthCodeSymbols);
  makeCanonicalCodes(lengthCodeLengths_, kLengthCodeSymbols, lengthCodeCodes_);
}

void LzTokenWriter::writeLengthSymbol(uint32_t symbol, uint32_t extra) {
  if (symbol >= kLengthCodeSymbols) throw std::invalid_argument("code-length symbol out of range");
  writeCode(lengthCodeCodes_, lengthCodeLengths_, symbol, "code-length");
  writeBits(extra, opExtraBits(symbol));
}

void LzTokenWriter::setTables(const uint8_t* lengths) {
  memcpy(lengths_, lengths, kTableLengths);
  // The four tables lie back to back in lengths_ (main, distance, low-distance, repeat-length).
  // Each gets its own canonical code from its own slice.
  const uint8_t* l = lengths_;
  uint32_t* c = codes_;
  makeCanonicalCodes(l, kMainSymbols, c);
  makeCanonicalCodes(l + kMainSymbols, kDistSymbols, c + kMainSymbols);
  makeCanonicalCodes(l + kMainSymbols + kDistSymbols, kLowDistSymbols, c + kMainSymbols + kDistSymbols);
  makeCanonicalCodes(l + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLengthSymbols,
                     c + kMainSymbols + kDistSymbols + kLowDistSymbols);
  tablesValid_ = true;
  expectsHeader_ = false;
}

void LzTokenWriter::writeCode(const uint32_t* codes, const uint8_t* lengths, uint32_t symbol, const char* table) {
  if (lengths[symbol] == 0) {
    throw std::invalid_argument(std::string("no code for symbol ") + std::to_string(symbol) + " of the " + table +
                                " table");
  }
  writeBits(codes[symbol], lengths[symbol]);
}

void LzTokenWriter::writeMainSymbol(uint32_t symbol) {
  if (symbol >= kMainSymbols) throw std::invalid_argument("main symbol out of range");
  writeCode(codes_, lengths_, symbol, "main");
}

void LzTokenWriter::writeRepeatLast() { writeMainSymbol(kSymRepeatLast); }

void LzTokenWriter::writeRepeatMatch(uint32_t index, uint32_t length) {
  // length - 2 must fit lengthSlot's 0..255. Its code comes from the repeat-length table, not from
  // the main table.
  if (index > 3 || length < 2 || length > 257) throw std::invalid_argument("bad repeated-distance match");
  writeMainSymbol(kSymRepeatDistance + index);
  uint32_t slot = lengthSlot(length - 2);
  const uint32_t off = kMainSymbols + kDistSymbols + kLowDistSymbols;
  writeCode(codes_ + off, lengths_ + off, slot, "repeat-length");
  writeBits(length - 2 - LengthBase[slot], LengthExtraBits[slot]);
}

void LzTokenWriter::writeShortMatch(uint32_t distance) {
  if (distance < 1 || distance > 256) throw std::invalid_argument("bad short-match distance");
  // Distance 1..256 is coded as d = distance - 1 in 0..255. The short slot picks one of the main
  // symbols starting at kSymShortMatch, and the rest of d goes out as raw extra bits.
  uint32_t d = distance - 1;
  uint32_t i = fastShortDistanceSlot(d);
  writeMainSymbol(kSymShortMatch + i);
  writeBits(d - ShortDistBase[i], ShortDistExtraBits[i]);
}

void LzTokenWriter::writeLongMatch(uint32_t length, uint32_t distance, bool lowMark) {
  // A distance from kLongMatchBonus1 implies one more length, and one from kLongMatchBonus2 two
  // more, so the bonus is subtracted before coding.
  uint32_t bonus = (distance >= kLongMatchBonus1 ? 1 : 0) + (distance >= kLongMatchBonus2 ? 1 : 0);
  // Testing length < 3 + bonus first keeps the unsigned subtraction from wrapping. For a distance
  // past kLongMatchBonus2 the shortest length is 5, coded as 0.
  if (length < 3 + bonus || length - 3 - bonus > 255) throw std::invalid_argument("bad long-match length");
  writeLongMatchCoded(length - 3 - bonus, distance, lowMark);
}

void LzTokenWriter::writeLongMatchCoded(uint32_t codedLength, uint32_t distance, bool lowMark) {
  uint32_t slot = lengthSlot(codedLength);
  writeMainSymbol(kSymLongMatch + slot);
  writeBits(codedLength - LengthBase[slot], LengthExtraBits[slot]);
  writeDistance(distance, lowMark);
}

void LzTokenWriter::writeDistance(uint32_t distance, bool lowMark) {
  uint32_t slot = distanceSlot(distance);
  writeCode(codes_ + kMainSymbols, lengths_ + kMainSymbols, slot, "distance");
  uint32_t extra = distance - 1 - DistBase[slot];
  uint32_t width = DistExtraBits[slot];
  if (width == 0) return;
  // Slots up to 9 send every extra bit raw. Higher slots send the bits above the low 4 raw, and
  // the low 4 bits through the low-distance table, as LzPrices::distancePrice counts them.
  if (slot <= 9) {
    writeBits(extra, width);
    return;
  }
  if (width > 4) writeBits(extra >> 4, width - 4);
  uint32_t low = extra & 15;
  // While a mark is active the low part is not written at all. It must equal the marked value, and
  // each distance of slot 10 or above uses up one of the count.
  if (lowDistRepeat_ > 0) {
    if (low != prevLowDistance_) throw std::invalid_argument("low distance differs from the repeated one");
    lowDistRepeat_--;
    return;
  }
  const uint32_t off = kMainSymbols + kDistSymbols;
  // The mark replaces this distance's low part, which equals the previous one, and lets the next
  // 15 distances of slot 10 or above drop theirs too. prevLowDistance_ stays unchanged.
  if (lowMark) {
    if (low != prevLowDistance_) throw std::invalid_argument("low-distance mark on a different low value");
    writeCode(codes_ + off, lengths_ + off, kLowDistRepeatMark, "low-distance");
    lowDistRepeat_ = 15;
    return;
  }
  writeCode(codes_ + off, lengths_ + off, low, "low-distance");
  // Only a low value written in full becomes the base of a later mark.
  prevLowDistance_ = low;
}

void LzTokenWriter::writeEndOfBlock(bool newTables, bool keepTables) {
  writeMainSymbol(kSymEndOfBlock);
  // A '1' bit: the decoder reads a new header right after, so the tables stay unusable until then.
  if (newTables) {
    writeBits(1, 1);
    tablesValid_ = false;
    expectsHeader_ = true;
    return;
  }
  // Two bits: '00' keeps the tables for the next solid entry, and '01' makes that entry start with
  // a header.
  writeBits(keepTables ? 0 : 1, 2);
  tablesValid_ = keepTables;
  expectsHeader_ = !keepTables;
}

void LzTokenWriter::writeFilterRecord(uint8_t flags, const uint8_t* body, uint32_t length) {
  if (length == 0 || length > 0xFFFF) throw std::invalid_argument("bad filter record length");
  writeMainSymbol(kSymFilter);
  // The low 3 bits of the first byte code the length. Values 0..5 stand for lengths 1..6; 6 adds a
  // byte holding length - 7 (lengths 7..262); 7 adds the whole length in 16 bits. So 100 gives 6
  // and then 93, and 300 gives 7 and then 300.
  if (length <= 6) {
    writeBits((flags & 0xF8) | (length - 1), 8);
  } else if (length <= 7 + 255) {
    writeBits((flags & 0xF8) | 6, 8);
    writeBits(length - 7, 8);
  } else {
    writeBits((flags & 0xF8) | 7, 8);
    writeBits(length, 16);
  }
  for (uint32_t i = 0; i < length; i++) writeBits(body[i], 8);
}

void LzTokenWriter::writeFilterRecordBytes(const uint8_t* record, size_t size) {
  if (size == 0) throw std::invalid_argument("empty filter record");
  writeMainSymbol(kSymFilter);
  // The record is copied byte for byte; its header and length are not checked here.
  for (size_t i = 0; i < size; i++) writeBits(record[i], 8);
}

}  // namespace qbx
