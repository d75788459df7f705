// Token-level writer of the LZ stream: raw bits, block headers (absolute or
// delta code lengths), and every symbol form with its extra bits. The LZ
// encoder writes through it, and tests use it to hand-build streams the
// encoder would never produce.
//
// The writer mirrors the decoder state that the coding depends on: the code
// lengths of the active tables (the base of delta headers), whether the
// decoder holds valid tables at the end of an entry, and the low-distance
// repeat state of the current block. Misuse (a symbol without a code, a
// length or distance a form cannot carry) throws std::invalid_argument.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lz_tables.h"

namespace qbx {

// Length-limited Huffman code lengths for count symbols (0 for frequency
// 0). A single used symbol gets length 1.
void makeCodeLengths(const uint32_t* freq, uint32_t count, uint32_t maxLength, uint8_t* lengths);

// Canonical codes for the lengths, as the decoder assigns them (by length,
// then by symbol value). codes[i] holds the lengths[i] low bits.
void makeCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes);

// One symbol of the code-length code and its extra bits.
struct LengthOp {
  uint8_t symbol;  // 0..19
  uint8_t extra;
};

class LzTokenWriter {
 public:
  LzTokenWriter();

  // The state of a fresh stream (a non-solid entry): no tables, previous
  // lengths zero. The output is kept.
  void resetState();

  // ---- Bits -----------------------------------------------------------
  void writeBits(uint32_t value, uint32_t count);  // count 0..32, most significant first
  void alignToByte();
  uint64_t bitCount() const { return bytes_.size() * 8 + pendingBits_; }
  // Pads to a byte and hands over the output written so far; the coding
  // state stays (a solid stream continues with it).
  std::vector<uint8_t> takeBytes();

  // ---- Block headers ------------------------------------------------------
  // A whole LZ block header: the four tables' 404 lengths, coded absolute or
  // as deltas to the active lengths, with a code-length code made to fit.
  void writeBlockHeader(const uint8_t* lengths, bool delta);
  // Bits a writeBlockHeader call would write (without the byte alignment).
  uint64_t blockHeaderCost(const uint8_t* lengths, bool delta) const;

  // Pieces of a header, for odd hand-built ones:
  // aligns, writes the LZ kind bit (0) and the delta bit, and resets the
  // low-distance state as the decoder does; without delta the lengths the
  // next deltas refer to become zeros.
  void writeHeaderStart(bool delta);
  // The 20 code-length-code lengths in their 4-bit form (zero runs of 3 or
  // more use the escape); makes that code the active code-length code.
  void writeCodeLengthCode(const uint8_t* lengths20);
  // One code-length symbol (0..19) and, for 16..19, its extra bits.
  void writeLengthSymbol(uint32_t symbol, uint32_t extra);
  // Makes the lengths the active tables (as a completed header does).
  void setTables(const uint8_t* lengths);
  // The code-length symbols for lengths against base (zeros for absolute).
  static std::vector<LengthOp> lengthOps(const uint8_t* lengths, const uint8_t* base);

  // ---- Symbols --------------------------------------------------------------
  void writeMainSymbol(uint32_t symbol);
  void writeLiteral(uint8_t value) { writeMainSymbol(value); }
  void writeRepeatLast();                                    // 258
  void writeRepeatMatch(uint32_t index, uint32_t length);    // 259..262, length 2..257
  void writeShortMatch(uint32_t distance);                   // 263..270, length 2, distance 1..256
  // A long match (271..298): the coded length is length less the distance
  // bonus (1 from 0x2000, 2 from 0x40000) and less 3. lowMark writes the
  // low-distance repeat mark (the distance's low 4 bits must then equal the
  // previous low value); while a mark is active the low part is not written.
  void writeLongMatch(uint32_t length, uint32_t distance, bool lowMark = false);
  // The same with the coded length given directly (0..255).
  void writeLongMatchCoded(uint32_t codedLength, uint32_t distance, bool lowMark = false);
  // Symbol 256. newTables: a '1' bit (a block header follows at once).
  // Otherwise the entry ends: '0' and then '1' when the next solid entry
  // must start with a header (keepTables false), '0' when it reuses these.
  void writeEndOfBlock(bool newTables, bool keepTables = true);
  // Symbol 257 and a filter record coded in bits (flags' low 3 bits are set
  // from the body length).
  void writeFilterRecord(uint8_t flags, const uint8_t* body, uint32_t length);
  // Symbol 257 and a whole record (header byte, length, body) as made by
  // the filter record writer, 8 bits per byte.
  void writeFilterRecordBytes(const uint8_t* record, size_t size);

  // The decoder will read a block header next (another coder's entry came
  // in between): the tables are no longer usable, the delta base stays.
  void requireHeader() {
    tablesValid_ = false;
    expectsHeader_ = true;
  }

  // ---- Mirrored decoder state ---------------------------------------------
  const uint8_t* tableLengths() const { return lengths_; }
  bool tablesValid() const { return tablesValid_; }
  // True after an end-of-block code that asks for new tables, and in a
  // fresh stream: the next thing written must be a block header.
  bool expectsHeader() const { return expectsHeader_; }
  uint32_t prevLowDistance() const { return prevLowDistance_; }
  int32_t lowDistRepeat() const { return lowDistRepeat_; }
  // Bits the active tables spend on a symbol (0: it has no code).
  uint32_t mainLength(uint32_t symbol) const { return lengths_[symbol]; }

 private:
  void writeCode(const uint32_t* codes, const uint8_t* lengths, uint32_t symbol, const char* table);
  void writeDistance(uint32_t distance, bool lowMark);

  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // bits not yet in bytes_, right-aligned
  uint32_t pendingBits_ = 0;

  uint8_t lengths_[kTableLengths];
  uint32_t codes_[kTableLengths];
  uint8_t lengthCodeLengths_[kLengthCodeSymbols];
  uint32_t lengthCodeCodes_[kLengthCodeSymbols];
  bool tablesValid_ = false;
  bool expectsHeader_ = true;
  uint32_t prevLowDistance_ = 0;
  int32_t lowDistRepeat_ = 0;
};

// Distance slot of a distance (1..4194304).
uint32_t distanceSlot(uint32_t distance);
// Length slot of a value 0..255 (coded long-match length, or rep length - 2).
uint32_t lengthSlot(uint32_t value);

}  // namespace qbx
