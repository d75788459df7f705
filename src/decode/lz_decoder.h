// The LZ decoder of unpack versions 29 and 36: Huffman-coded LZ blocks over
// a 4 MiB circular window, PPM blocks in the same stream, filter records,
// and the window flush into the data pipe. One decoder serves a whole
// extraction run so that solid entries continue from their predecessors.
//
// Use:
//   LzDecoder decoder(&pipe);       // the pipe is not owned
//   decoder.setWindow();            // once; allocates the window
//   decoder.setBudget(&runBudget);  // optional: the run's VmBudget, shared
//   for each entry:
//     decoder.bytesWanted = unpackedSize;
//     DecodeOutcome how = decoder.decodeEntry(unpackVersion, solid);
// The decoder reports nothing itself: damage shows in what reached the pipe,
// and the outcome says how the entry's packed data ended.
//
// Filter records are read in both block kinds (readFilterFromBits,
// readFilterFromPpm) and handed to addFilter; addFilter, dropFilters and
// the filtering flush are in lz_window_output.cpp, the slots, pending
// filters and the VM in FilterState (filter_state.h).
#pragma once
#include <cstdint>

// The BMI2 form of the LZ fast loop: x86 with GCC or clang.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QBX_LZ_BMI2 1
#else
#define QBX_LZ_BMI2 0
#endif

#include "decode/bit_reader.h"
#include "decode/byte_input.h"
#include "decode/data_pipe.h"
#include "decode/filter_state.h"
#include "decode/huffman.h"
#include "decode/lz_tables.h"
#include "decode/ppm_decoder.h"

namespace qbx {

// How an entry's packed data ended, as the decoder saw it. The extraction
// still judges an entry by its CRC; the outcome tells why a damaged one
// failed.
enum class DecodeOutcome : int32_t {
  // The declared size was produced and nothing invalid was met.
  Complete,
  // The packed data ran out (or could not be read) before the declared size
  // was produced; whatever the decoder met after reading past its end is
  // put down to that.
  InputEnded,
  // Something invalid within the packed data: a table header, a filter
  // record, a PPM symbol, a filter program over its instruction budget; or
  // the stream ended before the declared size.
  CorruptData,
};

class LzDecoder : public ByteInput {
 public:
  explicit LzDecoder(DataPipe* source);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (zero-filled; out of memory is fatal) and resets.
  void setWindow();
  // Decodes one entry's packed data and says how it ended. Versions other
  // than 29 and 36 produce nothing (CorruptData).
  DecodeOutcome decodeEntry(int32_t version, bool solid);
  void decodeBlocks(bool solid);
  void resetState(bool solid);

  // Refills the packed-input buffer from the pipe. False on a read error or
  // when the reader has already run past the valid data.
  bool fillInput();
  // How the entry decoded last ended (decodeEntry's result).
  DecodeOutcome outcome() const;

  // ByteInput, for the PPM model: the next whole byte of the packed input,
  // refilling when the read position passes 0x7FE2. Past the end of the
  // buffer (the refill failed) it answers 0 without advancing.
  uint8_t nextByte() override;

  // Set by the caller before each entry: the entry's unpacked size. Plain
  // output beyond it is cut off (filtered output is not).
  int64_t bytesWanted = 0;
  // Bytes passed to the output for this entry so far (whole writes counted).
  int64_t bytesOut = 0;

  // Whether the fast loop runs in its BMI2 form (lz_decoder.cpp): set when
  // the processor has BMI2; tests clear it to hold the plain form against
  // the checked step too.
  bool useBmi2 = false;

  // Tests only: every symbol goes through the checked step, so that a test
  // can hold the fast loop's window against its plain twin on the same
  // stream. Read once per pass of the main loop, never inside the fast loop.
  bool checkedOnly = false;
  // The window itself (kLzWindowSize bytes), for those tests.
  const uint8_t* windowBytes() const { return window; }
  // Tests only: when nonzero, the window is flushed as soon as this many
  // bytes wait for output, as if it were that small (it must exceed the
  // largest filter block). Every flush is then a point where a fast and a
  // checked decoder of the same stream stand at the same symbol, so a test
  // can compare their whole windows often, not only at an entry's end.
  uint32_t flushSpan = 0;

  // The filter programs, pending filters and their VM (tests and fuzz
  // drivers lower the VM's instruction budget through it).
  FilterState& filterState() { return filters; }

  // The instruction budget of interpreted filter programs, shared by every
  // decoder of one extraction run and owned by whoever runs it (it must
  // outlive the decoder's use of it). Every packed byte the decoder reads
  // earns it its allowance. Without one (null) the decoder keeps its own
  // for its lifetime.
  void setBudget(VmBudget* budget) { filters.setBudget(budget); }

 private:
  enum BlockKind : int32_t { kBlockLz = 0, kBlockPpm = 1 };
  enum class FastExit { Checked, Leave };
  // The match history. The fast loop keeps a copy in registers (a window
  // store through a byte pointer could alias any member, so members would
  // be reloaded after every write) and stores it back when it leaves.
  struct MatchHistory {
    uint32_t oldDistances[4] = {};
    uint32_t lastDistance = 0;
    uint32_t lastLength = 0;
    int32_t lowDistRepeat = 0;
    uint32_t prevLowDistance = 0;
  };

  // Notes corrupt data met in the packed input, unless the reader has already
  // run past the end of that input (then its end explains it); returns false
  // to stop the entry.
  bool badData();
  bool readPastInput() const;

  // Block structure.
  bool readCodeLengths();
  bool readBlockEnd();
  // What a symbol leaves the loop to do: go on, go on after a record or
  // block end (which may have moved the input or changed the block kind),
  // or stop decoding the entry.
  enum class SymbolEnd { Next, Reload, Leave };
  template <bool kChecked, class Bits>
  SymbolEnd lzSymbol(Bits& in, MatchHistory& h, uint8_t* win, uint32_t& wpos, uint32_t entry, uint32_t& nextEntry);
  FastExit decodeLzFast();
  FastExit fastLoop();
  FastExit fastLoopPlain();
#if QBX_LZ_BMI2
  FastExit fastLoopBmi2();
#endif
  bool decodeLzStep();
  template <class Bits>
  uint32_t readLongDistance(Bits& in, MatchHistory& h, uint32_t peeked);

  // PPM blocks.
  bool startPpmBlock() { return ppm.startBlock(*this, escapeByte); }
  int32_t ppmDecodeChar() { return ppm.decodeChar(); }
  bool decodePpmStep();

  // Filter records (lz_decoder.cpp) and window output (lz_window_output.cpp).
  bool readFilterFromBits();
  bool readFilterFromPpm();
  bool addFilter(uint32_t flags, const uint8_t* bytes, uint32_t length);
  void dropFilters();
  void flushWindow();
  void writeRange(uint32_t start, uint32_t end);
  void emit(const uint8_t* data, uint32_t size);

  // Window writes of the checked path; both keep unflushed output safe.
  void putByte(uint8_t value);
  void copyMatch(uint32_t length, uint32_t distance);
  void makeRoom(uint32_t size);
  // Free space ahead of windowPos before the next flush is due.
  uint32_t roomAhead() const;

  DataPipe* source;  // not owned
  BitReader input;
  int32_t dataEnd = 0;
  int32_t refillMark = 0;

  PpmDecoder ppm;  // its model and memory live as long as the decoder
  int32_t escapeByte = 2;
  bool tablesValid = false;
  HuffmanTable mainCodes;
  HuffmanTable distCodes;
  HuffmanTable lowDistCodes;
  HuffmanTable repLengthCodes;
  HuffmanTable lengthCodes;
  MatchHistory history;
  // What the Huffman entries of mainCodes, repLengthCodes and distCodes
  // carry besides the symbol (see lz_decoder.cpp).
  struct EntryInfo {
    uint16_t main[kMainSymbols];
    uint16_t repLength[kRepLengthSymbols];
    uint16_t dist[kDistSymbols];
    void fill();
  };
  EntryInfo entryInfo;
  uint8_t prevLengths[kTableLengths] = {};
  int32_t blockKind = kBlockLz;
  uint8_t* window = nullptr;  // kLzWindowSize bytes, owned
  uint32_t windowPos = 0;
  uint32_t flushedPos = 0;
  bool ppmFailed = false;

  // Set when a flush made inside a step (to free room for a write) leaves
  // bytesOut above bytesWanted: the entry then ends like after the main
  // loop's own flush.
  bool outputComplete = false;
  // The pipe has no more packed data for this entry (or failed to read it).
  bool sourceEnded = false;
  bool readFailed = false;  // the pipe failed to read
  // Invalid data was met before the reader ran past the end of the input.
  bool corrupt = false;
  uint8_t* filterBody = nullptr;  // a record's bytes, kFilterBodyMax, owned
  FilterState filters;            // slots, pending filters, the VM
};

}  // namespace qbx
