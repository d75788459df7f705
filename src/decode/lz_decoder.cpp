// ---- Design note ----------------------------------------------------------
// The packed data of an entry is a sequence of blocks. An LZ block starts
// with a header of code lengths (absolute, or deltas to the previous set)
// for four canonical Huffman tables, followed by symbols: literals, end of
// block, filter records, and five kinds of match (repeat the last match,
// one of four remembered distances, short matches of length 2, long
// matches). A PPM block hands byte decoding to the PPM model; an escape byte
// inside it leads to the same match, filter and block-switch actions. All
// output goes into a 4 MiB circular window, which is flushed into the data
// pipe when less than one longest match of free space is left and once at
// the end of the entry.
//
// Main loop. Each step of the loop does, in order: mask windowPos; refill
// the input when bytePos has passed refillMark (30 bytes before the end of
// the valid input); flush when fewer than 260 bytes of the window are free
// (and then stop if more than bytesWanted bytes have gone out); decode one
// symbol. decodeLzFast() runs the steps for which the first three actions
// are known to do nothing, without testing for them one by one:
//   - it runs only while bytePos <= refillMark, so a whole symbol with all
//     its extra bits (at most 64 bits) plus the 4-byte look-ahead of the bit
//     reader lies within the valid input and the buffer's padding;
//   - it runs only while windowPos < wEnd, computed once on entry so that
//     more than kFastRoom (260 + 16) bytes stay free ahead of windowPos and
//     windowPos + kFastRoom stays below the window's end. So no flush is
//     due and no write wraps. A match copy works in whole 8- or 16-byte
//     chunks; the last chunk may run up to 16 bytes past the match's end
//     (inside the kFastRoom margin), and the copy puts those bytes back as
//     they were, because the bytes ahead of windowPos are the oldest
//     history, which a match at a distance near the window size still
//     reads. The source of a copy is checked on its own: a source near the
//     window's end takes the masked byte loop.
// Everything else (refills, flushes, the last bytes before the window's
// end, PPM blocks) goes through one checked step at a time, which follows
// the loop's rule literally. The two paths share the symbol code
// (lzSymbol<kChecked>), so they cannot drift apart.
//
// Speed of the fast loop. It is bound by the chain from one code to the
// next (table load, shift, next table load) and by mispredicted branches
// (literal or match, the kind of match, the size of a copy), which throw
// away whatever was started after them. So the loop (a) looks up the next
// symbol's main-table entry as soon as the current symbol's bits are
// consumed, before its copy: the look-up is older than the copy's branches
// and survives their mispredictions; (b) reads extra bits with counts
// carried in the Huffman entries themselves (huffman.h), not loaded from a
// table indexed by the symbol; (c) takes a second literal on the same
// refill; (d) copies a match in whole chunks and puts back the bytes the
// last chunk ran over, rather than branching on the size of the tail (most
// matches are under 16 bytes, and their sizes follow the data); (e) adds
// the long-match length bonus without branches; (f) looks a code up before
// the refill that follows it, since the bits it reads are already loaded,
// which keeps the refills off the chain; (g) runs in a BMI2 form where the
// processor has one (shifts by a register count in one step). What remains
// is that chain itself, a long match taking three dependent look-ups (main,
// distance and low-distance codes), and the branches on what kind of
// symbol comes next. The copies are not the limit: without any copies the
// loop ran 9% faster, and data packed with a 32 KiB window, whose sources
// stay in the caches, decoded slower for having more symbols.
// Decoding a batch of up to 32 symbols ahead of their copies, with a
// prefetch of each source, was measured about 10% slower, with or without
// the near copies done at once; its profile put the time in the loads of
// the bytes past each match, the copies then running back to back.
//
// Full window. A write or copy of n bytes first flushes when output is
// pending and no more than n bytes are free (makeRoom): otherwise a write
// that fills the free space exactly would make flushedPos == windowPos,
// which reads as "nothing pending", and a PPM match (up to 287 bytes) could
// overrun unflushed output. Streams that never meet this corner see the
// loop's flush timing unchanged; the fast path never meets it (it keeps
// more than 276 bytes free).
//
// Input end. Running out of packed data is not an error: the refill then
// adds nothing, decoding goes on over the zeroed padding until bytePos
// passes dataEnd, and the next refill fails and ends the entry. Header
// reading and filter records keep their own smaller margins (25, 5 and 1
// bytes), so no read leaves the buffer's padding.
// ---------------------------------------------------------------------------
#include "decode/lz_decoder.h"

#include <cassert>
#include <cstring>
#include <new>

#include "base/error_state.h"
#include "platform/memory.h"

#if QBX_LZ_BMI2
#include <cpuid.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QBX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QBX_ALWAYS_INLINE inline
#endif

namespace qbx {

namespace {

constexpr int32_t kInputSize = BitReader::kBufferSize;
constexpr int32_t kRefillMargin = 30;
// Free window space the fast path keeps: one longest match plus 16 bytes,
// which also keeps a chunked copy's source reads inside the window.
constexpr uint32_t kFastRoom = kLzMaxMatch + 16;
// The part of a filter record kept for parsing.
constexpr uint32_t kFilterBodyMax = 0x8000;

// The fast path's refill budgets (see lzSymbol), checked against the
// format's tables: one refill covers a main code with its length bits, and
// the next one a distance code, the distance bits read at once (all but the
// four low bits, which have a code of their own) and the low-distance code,
// with the next look-up's bits still loaded after them.
constexpr uint32_t kLongestCode = 15;
constexpr uint32_t largestOf(const uint8_t* values, uint32_t n) {
  uint32_t most = 0;
  for (uint32_t i = 0; i < n; i++) most = values[i] > most ? values[i] : most;
  return most;
}
constexpr uint32_t kLongestLengthBits = largestOf(LengthExtraBits, kRepLengthSymbols);
constexpr uint32_t kLongestDirectDistanceBits = largestOf(kDistanceTables.extraBits, kDistSymbols) - 4;
static_assert(kLongestCode + kLongestLengthBits == 20 && 2 * kLongestCode + kLongestDirectDistanceBits == 44,
              "the budgets lzSymbol's comment states");
static_assert(kLongestCode + kLongestLengthBits <= FastBits::kRefillBits,
              "a main code and its length bits fit one refill");
static_assert(kLongestCode + kLongestDirectDistanceBits + kLongestCode + kHuffmanFastBits <= FastBits::kRefillBits,
              "after the longest distance the next look-up's bits are still loaded");

#if QBX_LZ_BMI2
// BMI1 and BMI2 (CPUID leaf 7: EBX bits 3 and 8).
bool processorHasBmi2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 3) & 1) &&
         ((b >> 8) & 1);
}
#endif

// A match copy in the fast path: the destination lies at least kFastRoom
// bytes before the window's end and that much space ahead of it is free.
//
// Every copy leaves the bytes past its end as they were: they are not free
// space. Once the window has wrapped they are the oldest history, and a
// following match at a distance near the window size reads them.
QBX_ALWAYS_INLINE void copyFast(uint8_t* win, uint32_t dst, uint32_t length, uint32_t distance) {
  assert(length <= kLzMaxMatch && dst + length <= kLzWindowSize - 16);
  uint32_t src = (dst - distance) & kLzWindowMask;
  uint8_t* d = win + dst;
  if (src <= kLzWindowSize - kFastRoom) {
    const uint8_t* s = win + src;
    if (distance >= 8) {
      // Whole chunks (16 bytes when the source is 16 or more behind, else
      // 8), the last one running up to a chunk past the match's end; the
      // bytes it overwrites there were loaded before the copy and are put
      // back after it, so the copy leaves them as they were (they may be
      // history a later match reads) without branching on the tail's size.
      // Each chunk reads only bytes that are final: a chunk or more behind
      // it, or (a source ahead of the destination after wrapping) bytes no
      // store of this copy has reached yet. The saved bytes are loaded
      // before the first store, so they are the old ones.
      if (distance >= 16) {
        uint64_t keep0, keep1;
        memcpy(&keep0, d + length, 8);
        memcpy(&keep1, d + length + 8, 8);
        uint32_t n = 0;
        do {
          uint64_t a, b;
          memcpy(&a, s + n, 8);
          memcpy(&b, s + n + 8, 8);
          memcpy(d + n, &a, 8);
          memcpy(d + n + 8, &b, 8);
          n += 16;
        } while (n < length);
        memcpy(d + length, &keep0, 8);
        memcpy(d + length + 8, &keep1, 8);
      } else {
        uint64_t keep;
        memcpy(&keep, d + length, 8);
        uint32_t n = 0;
        do {
          uint64_t chunk;
          memcpy(&chunk, s + n, 8);
          memcpy(d + n, &chunk, 8);
          n += 8;
        } while (n < length);
        memcpy(d + length, &keep, 8);
      }
    } else if (distance == 1) {
      memset(d, s[0], length);
    } else {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    }
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    d[i] = win[src];
    src = (src + 1) & kLzWindowMask;
  }
}

// What the Huffman entries carry besides the symbol (bits 16..31 of an
// entry; see huffman.h), so that the bits after a code are read without
// first loading a per-symbol table:
//   mainCodes, long match i:  LengthBase[i] + 3 in bits 16..23, the count of
//                             length extra bits in bits 24..31
//   mainCodes, short match i: ShortDistBase[i] + 1 and its extra-bit count,
//                             in the same places
//   repLengthCodes, slot i:   LengthBase[i] + 2 and its extra-bit count
//   distCodes, slot i:        bits 16..19 the extra bits read at once (all
//                             of them up to slot 9, width - 4 from slot 10
//                             on) and bit 24 set from slot 10 on, where the
//                             low four bits follow as a lowDistCodes symbol
//                             (the bits read at once then go above them)
constexpr uint32_t kFirstLowSlot = 10;
static_assert(DistExtraBits[kFirstLowSlot] >= 4 && DistExtraBits[kFirstLowSlot - 1] < 4);
static_assert(LengthBase[27] + 3 < 256 && ShortDistBase[7] + 1 < 256);

constexpr uint16_t baseAndBits(uint32_t base, uint32_t bits) { return static_cast<uint16_t>(base | bits << 8); }

// The value and extra bits an entry carries (bits 16..23 and 24..31).
QBX_ALWAYS_INLINE uint32_t entryBase(uint32_t entry) { return (entry >> 16) & 0xFF; }
QBX_ALWAYS_INLINE uint32_t entryBits(uint32_t entry) { return entry >> 24; }

}  // namespace

// Filled at run time: a loop is smaller in the module than the table.
void LzDecoder::EntryInfo::fill() {
  for (uint32_t i = 0; i < kMainSymbols; i++) main[i] = 0;
  for (uint32_t i = 0; i < kRepLengthSymbols; i++) {
    main[kSymLongMatch + i] = baseAndBits(LengthBase[i] + 3u, LengthExtraBits[i]);
    repLength[i] = baseAndBits(LengthBase[i] + 2u, LengthExtraBits[i]);
  }
  for (uint32_t i = 0; i < 8; i++) main[kSymShortMatch + i] = baseAndBits(ShortDistBase[i] + 1u, ShortDistExtraBits[i]);
  for (uint32_t i = 0; i < kDistSymbols; i++) {
    bool low = i >= kFirstLowSlot;
    dist[i] = static_cast<uint16_t>((low ? DistExtraBits[i] - 4u : DistExtraBits[i]) | (low ? 0x100u : 0u));
  }
}

LzDecoder::LzDecoder(DataPipe* source) : source(source) {
#if QBX_LZ_BMI2
  useBmi2 = processorHasBmi2();
#endif
  entryInfo.fill();
  uint8_t zero[kMainSymbols] = {};
  buildHuffmanTable(mainCodes, zero, kMainSymbols, entryInfo.main);
  buildHuffmanTable(distCodes, zero, kDistSymbols, entryInfo.dist);
  buildHuffmanTable(lowDistCodes, zero, kLowDistSymbols);
  buildHuffmanTable(repLengthCodes, zero, kRepLengthSymbols, entryInfo.repLength);
  buildHuffmanTable(lengthCodes, zero, kLengthCodeSymbols);
}

LzDecoder::~LzDecoder() {
  dropFilters();
  release(window);
  delete[] filterBody;
}

void LzDecoder::setWindow() {
  if (window == nullptr) {
    // In huge pages where the system has them: the window is written all
    // over at once, and two page faults cost far less than a thousand.
    window = static_cast<uint8_t*>(allocateLarge(kLzWindowSize));
    if (window == nullptr) fatalOutOfMemory();
  }
  memset(window, 0, kLzWindowSize);
  resetState(false);
}

DecodeOutcome LzDecoder::decodeEntry(int32_t version, bool solid) {
  assert(window != nullptr);
  if (version != 29 && version != 36) return DecodeOutcome::CorruptData;
  decodeBlocks(solid);
  return outcome();
}

DecodeOutcome LzDecoder::outcome() const {
  // A filter program that ran out of instructions left its block unfiltered.
  if (corrupt || filters.ranOutOfBudget()) return DecodeOutcome::CorruptData;
  if (bytesOut >= bytesWanted) return DecodeOutcome::Complete;
  return readFailed || readPastInput() ? DecodeOutcome::InputEnded : DecodeOutcome::CorruptData;
}

bool LzDecoder::readPastInput() const {
  return sourceEnded && (input.bytePos > dataEnd || (input.bytePos == dataEnd && input.bitPos > 0));
}

bool LzDecoder::badData() {
  if (!readPastInput()) corrupt = true;
  return false;
}

void LzDecoder::resetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    history.oldDistances[0] = history.oldDistances[1] = history.oldDistances[2] = history.oldDistances[3] = 0;
    history.lastDistance = 0;
    history.lastLength = 0;
    memset(prevLengths, 0, sizeof(prevLengths));
    windowPos = 0;
    flushedPos = 0;
    escapeByte = 2;
    dropFilters();
  }
  filters.startEntry();
  input.bytePos = 0;
  input.bitPos = 0;
  ppmFailed = false;
  bytesOut = 0;
  dataEnd = 0;
  refillMark = 0;
  outputComplete = false;
  sourceEnded = false;
  readFailed = false;
  corrupt = false;
}

bool LzDecoder::fillInput() {
  int32_t remaining = dataEnd - input.bytePos;
  if (remaining < 0) return false;
  if (input.bytePos > 0x4000) {
    if (remaining > 0) memmove(input.buffer, input.buffer + input.bytePos, static_cast<size_t>(remaining));
    input.bytePos = 0;
    dataEnd = remaining;
  }
  int32_t want = (kInputSize - dataEnd) & ~15;
  int32_t got = source->readPacked(input.buffer + dataEnd, want);
  assert(got <= want);
  if (got > 0) {
    dataEnd += got;
    filters.runBudget().earn(got);
  }
  if (got == -1) readFailed = true;
  if (got == -1 || (got == 0 && want > 0)) sourceEnded = true;
  refillMark = dataEnd - kRefillMargin;
  // The look-ahead past the valid data sees zeros, never leftovers.
  memset(input.buffer + dataEnd, 0, BitReader::kPadding);
  return got != -1;
}

uint8_t LzDecoder::nextByte() {
  if (input.bytePos > 0x7FE2) fillInput();
  if (input.bytePos >= kInputSize) return 0;
  return input.buffer[input.bytePos++];
}

// ---- Block headers --------------------------------------------------------

bool LzDecoder::readCodeLengths() {
  if (input.bytePos > dataEnd - 25 && !fillInput()) return false;
  input.alignToByte();
  uint32_t bits = input.getBits();
  if (bits & 0x8000) {
    blockKind = kBlockPpm;
    return startPpmBlock() || badData();
  }
  blockKind = kBlockLz;
  history.prevLowDistance = 0;
  history.lowDistRepeat = 0;
  if ((bits & 0x4000) == 0) memset(prevLengths, 0, sizeof(prevLengths));
  input.addBits(2);

  uint8_t codeLengths[kLengthCodeSymbols];
  for (uint32_t i = 0; i < kLengthCodeSymbols;) {
    uint32_t v = input.readBits(4);
    if (v == 15) {
      uint32_t zeros = input.readBits(4);
      if (zeros == 0) {
        codeLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kLengthCodeSymbols; zeros--) codeLengths[i++] = 0;
      }
    } else {
      codeLengths[i++] = static_cast<uint8_t>(v);
    }
  }
  buildHuffmanTable(lengthCodes, codeLengths, kLengthCodeSymbols);

  uint8_t lengths[kTableLengths];
  for (uint32_t i = 0; i < kTableLengths;) {
    if (input.bytePos > dataEnd - 5 && !fillInput()) return false;
    uint32_t v = decodeSymbol(lengthCodes, input);
    if (v < kLengthRepeatShort) {
      lengths[i] = static_cast<uint8_t>((v + prevLengths[i]) & 15);
      i++;
      continue;
    }
    const bool shortRun = v == kLengthRepeatShort || v == kLengthZerosShort;
    uint32_t n = shortRun ? kLengthRunShortBase + input.readBits(kLengthRunShortBits)
                          : kLengthRunLongBase + input.readBits(kLengthRunLongBits);
    if (v <= kLengthRepeatLong) {
      // A repeat with nothing before it: the header is corrupt.
      if (i == 0) return badData();
      for (; n > 0 && i < kTableLengths; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (input.bytePos > dataEnd) return false;

  const uint8_t* p = lengths;
  buildHuffmanTable(mainCodes, p, kMainSymbols, entryInfo.main);
  p += kMainSymbols;
  buildHuffmanTable(distCodes, p, kDistSymbols, entryInfo.dist);
  p += kDistSymbols;
  buildHuffmanTable(lowDistCodes, p, kLowDistSymbols);
  p += kLowDistSymbols;
  buildHuffmanTable(repLengthCodes, p, kRepLengthSymbols, entryInfo.repLength);
  memcpy(prevLengths, lengths, sizeof(prevLengths));
  return true;
}

bool LzDecoder::readBlockEnd() {
  uint32_t bits = input.getBits();
  if (bits & 0x8000) {
    input.addBits(1);
    tablesValid = false;
    return readCodeLengths();
  }
  input.addBits(2);
  tablesValid = (bits & 0x4000) == 0;
  return false;
}

// ---- LZ symbols -----------------------------------------------------------

namespace {

QBX_ALWAYS_INLINE void pushDistance(uint32_t* old, uint32_t distance) {
  old[3] = old[2];
  old[2] = old[1];
  old[1] = old[0];
  old[0] = distance;
}

}  // namespace

template <class Bits>
QBX_ALWAYS_INLINE uint32_t LzDecoder::readLongDistance(Bits& in, MatchHistory& h, uint32_t peeked) {
  // One branch (low bits or not, which follows the size of the distance)
  // in place of branches on the slot and its width.
  uint32_t entry = takeEntry(distCodes, in, peeked);
  uint32_t distance = DistBase[entrySymbol(entry)] + 1;
  uint32_t low4 = (entry >> 24) & 1;
  distance += in.take((entry >> 16) & 15) << (low4 << 2);
  if (low4 == 0) return distance;
  if (h.lowDistRepeat > 0) {
    h.lowDistRepeat--;
    return distance + h.prevLowDistance;
  }
  uint32_t low = decodeSymbol(lowDistCodes, in);
  if (low == kLowDistRepeatMark) {
    h.lowDistRepeat = 15;
    return distance + h.prevLowDistance;
  }
  h.prevLowDistance = low;
  return distance + low;
}

// One LZ symbol, whose main code has been consumed (its entry is given). kChecked selects the
// window writes of the checked step (room for pending output, wrap at the
// window's end); the fast path relies on the margins of decodeLzFast().
// wpos is windowPos itself in the checked step and a register copy in the
// fast path. The input is a BitCursor in the checked step and FastBits in
// the fast path; refill() is a no-op for the cursor and tops FastBits up to
// 56 bits, which covers the longest symbol: main code and length bits (20),
// then after a refill distance code, distance bits and low-distance code
// (44).
//
// The fast path also looks up the next symbol's main-table entry (into
// nextEntry) as soon as this symbol's bits are consumed, before the copy:
// the look-up then runs while the copy's branches resolve, rather than
// after them. It returns Next with nextEntry set; after Reload the caller
// looks the entry up again (the tables may be new).
//
// A look-up reads only the top kHuffmanFastBits bits, so it comes before
// the refill that follows it: the bits left from the last refill still hold
// them (12 or more after the longest symbol, 56 - 44; 36 or more before a
// long match's distance code), and the refill's load and shifts then run
// beside the chain of dependent look-ups, not in it. A code longer than
// the fast table is decoded by takeEntry after the refill.
template <bool kChecked, class Bits>
QBX_ALWAYS_INLINE LzDecoder::SymbolEnd LzDecoder::lzSymbol(Bits& in, MatchHistory& h, uint8_t* win,
                                                            uint32_t& wpos, uint32_t entry, uint32_t& nextEntry) {
  uint32_t s = entrySymbol(entry);
  if (s < 256) {
    if constexpr (kChecked) {
      putByte(static_cast<uint8_t>(s));
    } else {
      win[wpos++] = static_cast<uint8_t>(s);
      // Literals come in runs: a second one whose code is in the fast table
      // is taken on the same refill (one code of at most 15 bits is gone
      // from the 56 or more the refill left).
      uint32_t second = peekEntry(mainCodes, in);
      if ((second & 15) != 0 && entrySymbol(second) < 256) {
        in.skip(second & 15);
        win[wpos++] = static_cast<uint8_t>(entrySymbol(second));
      }
      nextEntry = peekEntry(mainCodes, in);
      in.refill();
    }
    return SymbolEnd::Next;
  }
  uint32_t length;
  uint32_t distance;
  if (s >= kSymLongMatch) {
    length = entryBase(entry) + in.take(entryBits(entry));
    uint32_t distEntry = peekEntry(distCodes, in);
    in.refill();
    distance = readLongDistance(in, h, distEntry);
    // Without branches: whether a distance is past either bound follows
    // the data, not a pattern the branch predictor could learn.
    length += static_cast<uint32_t>(distance >= kLongMatchBonus1) + static_cast<uint32_t>(distance >= kLongMatchBonus2);
    pushDistance(h.oldDistances, distance);
    h.lastDistance = distance;
    h.lastLength = length;
  } else if (s >= kSymShortMatch) {
    distance = entryBase(entry) + in.take(entryBits(entry));
    length = 2;
    pushDistance(h.oldDistances, distance);
    h.lastDistance = distance;
    h.lastLength = 2;
  } else if (s >= kSymRepeatDistance) {
    // Distance i moves to the front; those before it move back one place
    // (written out: a loop here becomes a call to memmove).
    uint32_t i = s - kSymRepeatDistance;
    uint32_t* old = h.oldDistances;
    uint32_t d0 = old[0], d1 = old[1], d2 = old[2], d3 = old[3];
    distance = i == 0 ? d0 : i == 1 ? d1 : i == 2 ? d2 : d3;
    old[3] = i >= 3 ? d2 : d3;
    old[2] = i >= 2 ? d1 : d2;
    old[1] = i >= 1 ? d0 : d1;
    old[0] = distance;
    uint32_t lengthEntry = takeEntry(repLengthCodes, in);
    length = entryBase(lengthEntry) + in.take(entryBits(lengthEntry));
    h.lastDistance = distance;
    h.lastLength = length;
  } else if (s == kSymRepeatLast) {
    if (h.lastLength == 0) {
      if constexpr (!kChecked) {
        nextEntry = peekEntry(mainCodes, in);
        in.refill();
      }
      return SymbolEnd::Next;
    }
    length = h.lastLength;
    distance = h.lastDistance;
  } else {
    // End of block or filter record: both work on the reader itself.
    input.store(in.position());
    windowPos = wpos;
    history = h;
    bool ok = s == kSymEndOfBlock ? readBlockEnd() : readFilterFromBits();
    in.moveTo(input.cursor());
    wpos = windowPos;
    h = history;
    return ok ? SymbolEnd::Reload : SymbolEnd::Leave;
  }
  if constexpr (kChecked) {
    copyMatch(length, distance);
  } else {
    nextEntry = peekEntry(mainCodes, in);
    in.refill();
    copyFast(win, wpos, length, distance);
    wpos += length;
  }
  return SymbolEnd::Next;
}

QBX_ALWAYS_INLINE LzDecoder::FastExit LzDecoder::fastLoop() {
  uint32_t wpos = windowPos & kLzWindowMask;
  uint32_t room = roomAhead();
  if (room <= kFastRoom) return FastExit::Checked;
  uint32_t wEnd = wpos + (room - kFastRoom);
  if (wEnd > kLzWindowSize - kFastRoom) wEnd = kLzWindowSize - kFastRoom;

  // next stays at or before refillMark: a symbol moves it by at most 14
  // bytes (two refills, the second of which also serves the next symbol's
  // look-up) and loads 8 bytes from there, all within the valid input.
  uint8_t* const win = window;
  FastBits in(input.cursor());  // refilled
  MatchHistory h = history;
  uint32_t entry = peekEntry(mainCodes, in);
  const uint8_t* inEnd = input.buffer + refillMark;
  FastExit exit = FastExit::Checked;
  while (wpos < wEnd && in.next <= inEnd) {
    SymbolEnd end = lzSymbol<false>(in, h, win, wpos, takeEntry(mainCodes, in, entry), entry);
    // The margins held: one symbol stayed within the valid input's padding
    // and within the free space ahead of the window position.
    assert(in.position().bytePos() <= dataEnd + BitReader::kPadding - 4);
    assert(wpos <= kLzWindowSize - 16 && (flushedPos == wpos || ((flushedPos - wpos) & kLzWindowMask) >= 16));
    if (end == SymbolEnd::Next) continue;
    if (end == SymbolEnd::Leave) {
      exit = FastExit::Leave;
      break;
    }
    if (blockKind != kBlockLz) break;
    inEnd = input.buffer + refillMark;
    entry = peekEntry(mainCodes, in);  // moveTo refilled
  }
  input.store(in.position());
  windowPos = wpos;
  history = h;
  return exit;
}

// The fast loop is built twice: for any processor, and for one with BMI2,
// whose shifts by a register count (shlx, shrx) take one step where the
// plain ones take two. Most of the loop's time is a chain of such shifts
// and table loads, one code to the next, so the second form is some 7%
// faster. The two are the same source and give the same result.
LzDecoder::FastExit LzDecoder::fastLoopPlain() { return fastLoop(); }

#if QBX_LZ_BMI2
__attribute__((target("bmi,bmi2"))) LzDecoder::FastExit LzDecoder::fastLoopBmi2() { return fastLoop(); }
#endif

LzDecoder::FastExit LzDecoder::decodeLzFast() {
#if QBX_LZ_BMI2
  if (useBmi2) return fastLoopBmi2();
#endif
  return fastLoopPlain();
}

bool LzDecoder::decodeLzStep() {
  BitCursor in = input.cursor();
  uint32_t unused;
  SymbolEnd end = lzSymbol<true>(in, history, window, windowPos, takeEntry(mainCodes, in), unused);
  input.store(in);
  return end != SymbolEnd::Leave;
}

// ---- The main loop --------------------------------------------------------

void LzDecoder::decodeBlocks(bool solid) {
  resetState(solid);
  if (!fillInput()) return;
  if ((!solid || !tablesValid) && !readCodeLengths()) return;
  for (;;) {
    if (blockKind == kBlockLz && !checkedOnly && decodeLzFast() == FastExit::Leave) break;
    // One checked step.
    windowPos &= kLzWindowMask;
    if (input.bytePos > refillMark && !fillInput()) break;
    if (roomAhead() < kLzMaxMatch) {
      flushWindow();
      if (bytesOut > bytesWanted) return;
    }
    bool go = blockKind == kBlockPpm ? decodePpmStep() : decodeLzStep();
    if (!go) break;
    if (outputComplete) return;
  }
  flushWindow();
}

// ---- Window writes of the checked path -------------------------------------

uint32_t LzDecoder::roomAhead() const {
  uint32_t pos = windowPos & kLzWindowMask;
  uint32_t room = flushedPos != pos ? ((flushedPos - pos) & kLzWindowMask) : kLzWindowSize;
  if (flushSpan != 0) {
    uint32_t waiting = kLzWindowSize - room;
    room = waiting < flushSpan ? flushSpan - waiting : 0;
  }
  return room;
}

void LzDecoder::makeRoom(uint32_t size) {
  uint32_t pos = windowPos & kLzWindowMask;
  if (flushedPos != pos && ((flushedPos - pos) & kLzWindowMask) <= size) {
    flushWindow();
    if (bytesOut > bytesWanted) outputComplete = true;
  }
}

void LzDecoder::putByte(uint8_t value) {
  makeRoom(1);
  uint32_t pos = windowPos & kLzWindowMask;
  window[pos] = value;
  windowPos = pos + 1;
}

void LzDecoder::copyMatch(uint32_t length, uint32_t distance) {
  makeRoom(length);
  uint32_t dst = windowPos & kLzWindowMask;
  uint32_t src = (dst - distance) & kLzWindowMask;
  if (src + length <= kLzWindowSize && dst + length <= kLzWindowSize) {
    uint8_t* d = window + dst;
    const uint8_t* s = window + src;
    for (uint32_t i = 0; i < length; i++) d[i] = s[i];
  } else {
    for (uint32_t i = 0; i < length; i++) {
      window[dst] = window[src];
      dst = (dst + 1) & kLzWindowMask;
      src = (src + 1) & kLzWindowMask;
    }
  }
  windowPos = (windowPos + length) & kLzWindowMask;
}

// ---- PPM blocks -----------------------------------------------------------

// One PPM step: a byte, or after the escape byte one of the control codes.
// PPM matches and runs leave the LZ distance history alone.
bool LzDecoder::decodePpmStep() {
  int32_t c = ppmDecodeChar();
  if (c == -1) {
    ppmFailed = true;
    return badData();
  }
  if (c != escapeByte) {
    putByte(static_cast<uint8_t>(c));
    return true;
  }
  int32_t d = ppmDecodeChar();
  switch (d) {
    case kPpmEndOfBlock:
      return readCodeLengths();
    case kPpmEndOfData:
      return false;
    case -1:
      return badData();
    case kPpmFilter:
      return readFilterFromPpm();
    case kPpmMatch: {
      uint32_t distance = 0;
      for (int n = 0; n < 3; n++) {
        int32_t v = ppmDecodeChar();
        if (v == -1) return badData();
        distance = (distance << 8) | static_cast<uint32_t>(v);
      }
      int32_t k = ppmDecodeChar();
      if (k == -1) return badData();
      copyMatch(static_cast<uint32_t>(k) + 32, distance + 2);
      return true;
    }
    case kPpmRun: {
      int32_t k = ppmDecodeChar();
      if (k == -1) return badData();
      copyMatch(static_cast<uint32_t>(k) + 4, 1);
      return true;
    }
    default:
      putByte(static_cast<uint8_t>(escapeByte));
      return true;
  }
}

// ---- Filter records -------------------------------------------------------

static uint8_t* allocateFilterBody() {
  uint8_t* body = new (std::nothrow) uint8_t[kFilterBodyMax];
  if (body == nullptr) fatalOutOfMemory();
  return body;
}

bool LzDecoder::readFilterFromBits() {
  uint32_t flags = input.readBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7) {
    length = 7 + input.readBits(8);
  } else if (length == 8) {
    length = input.readBits(16);
  }
  if (filterBody == nullptr) filterBody = allocateFilterBody();
  for (uint32_t i = 0; i < length; i++) {
    if (input.bytePos >= dataEnd - 1 && !fillInput() && i < length - 1) return false;
    uint8_t b = static_cast<uint8_t>(input.readBits(8));
    if (i < kFilterBodyMax) filterBody[i] = b;
  }
  return addFilter(flags, filterBody, length < kFilterBodyMax ? length : kFilterBodyMax) || badData();
}

bool LzDecoder::readFilterFromPpm() {
  int32_t flags = ppmDecodeChar();
  if (flags == -1) return badData();
  uint32_t length = (static_cast<uint32_t>(flags) & 7) + 1;
  if (length == 7) {
    int32_t v = ppmDecodeChar();
    if (v == -1) return badData();
    length = 7 + static_cast<uint32_t>(v);
  } else if (length == 8) {
    int32_t high = ppmDecodeChar();
    if (high == -1) return badData();
    int32_t low = ppmDecodeChar();
    if (low == -1) return badData();
    length = static_cast<uint32_t>(high) * 256 + static_cast<uint32_t>(low);
  }
  if (filterBody == nullptr) filterBody = allocateFilterBody();
  for (uint32_t i = 0; i < length; i++) {
    int32_t v = ppmDecodeChar();
    if (v == -1) return badData();
    if (i < kFilterBodyMax) filterBody[i] = static_cast<uint8_t>(v);
  }
  return addFilter(static_cast<uint32_t>(flags), filterBody, length < kFilterBodyMax ? length : kFilterBodyMax) ||
         badData();
}

}  // namespace qbx
