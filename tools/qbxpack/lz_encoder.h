// The LZ encoder of the packer: turns an entry's bytes into the packed
// stream that LzDecoder reads (unpack version 29).
//
//   LzEncoder encoder(level);                       // level 1 (fast) .. 5 (best)
//   std::vector<uint8_t> packed = encoder.encodeEntry(data, size, solid);
//
// One encoder serves a whole archive. With solid = false the entry starts
// from a fresh state (the decoder's non-solid reset); with solid = true it
// continues the previous entry's state exactly as the decoder does: the
// window history, the four remembered distances, the last match, the code
// lengths (the base of delta headers) and the tables themselves (an entry
// ends with tables left valid, so a following solid entry may go on with
// them without a header).
//
// Mixing coders in one solid stream (e.g. PPM entries between LZ entries):
// an LZ entry followed by a solid entry of another coder ends with
// nextNeedsHeader set (the decoder then reads that entry's block header
// instead of going on with the LZ tables), and the other coder's decoded
// bytes are handed to addForeignEntry so that the window history and the
// decoder state stay in step.
//
// Match finding: the last positions of each 4-byte prefix's hash across the
// 4 MiB window (hash rows up to level 3, see lz_hash_rows.h; hash chains
// at level 4; a binary tree at level 5), a table of the last 3-byte and
// 2-byte occurrences for short distances,
// and the four repeated distances plus the repeat-last form at every
// position; level 2 and above evaluate lazily (one position ahead). Tokens
// wait in a buffer until LzBlockSplitter has chosen where the statistics
// change; each block gets its own tables, written absolute or as deltas,
// whichever is smaller. The low-distance repeat mark is used
// when 16 large distances in a row of a block share their low 4 bits.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qbxpack/lz_block_splitter.h"
#include "qbxpack/lz_hash_rows.h"
#include "qbxpack/lz_optimal_parser.h"
#include "qbxpack/lz_table_memory.h"
#include "qbxpack/lz_token_writer.h"

namespace qbx {

// A filter record to be placed in the stream: symbol 257 and the record's
// bytes (header byte, length, body, as the filter record writer makes them)
// are written before the entry's byte at `offset` (offset == size: after
// the last byte). No match spans that point, so the record's block start,
// counted from the window position at the record, is exact.
struct LzFilterRecord {
  size_t offset;
  std::vector<uint8_t> bytes;
};

class LzEncoder {
 public:
  static constexpr int kMinLevel = 1;
  static constexpr int kMaxLevel = 5;

  // How levels 1 to 3 find matches; the matches, and so the output, are the
  // same either way. Rows are the fast finder for real work; chains (the
  // finder of level 4) are slower but take a third of the memory to set
  // up (20 against 64 MiB), which suits trials on small samples, and they
  // are the rows' plain twin in tests.
  enum class Finder { Rows, Chains };

  // level is clamped to 1..5.
  explicit LzEncoder(int level = 3, Finder finder = Finder::Rows);

  // nextNeedsHeader: the next solid entry must start with a block header
  // (set it when that entry is not coded by this encoder). records: filter
  // records in rising offset order (throws std::invalid_argument otherwise).
  std::vector<uint8_t> encodeEntry(const uint8_t* data, size_t size, bool solid, bool nextNeedsHeader = false,
                                   const std::vector<LzFilterRecord>& records = {});

  // Level 5 may collect the match candidates of an entry's next range on a
  // second thread while it parses the current one (the output stays the
  // same). Off by default: a caller that codes entries on every core
  // already has no core to spare.
  void setMatchThread(bool on) { matchThread_ = on; }

  // At most this many tokens in a block (0, the default: as many as the
  // block splitter puts together). Small values put block ends at odd
  // places, for tests.
  void setMaxBlockTokens(size_t count) { maxBlockTokens_ = count; }

  // An entry of the same stream coded by another coder, with its decoded
  // bytes; solid as that entry's flag. The next entry of this encoder starts
  // with a block header.
  void addForeignEntry(const uint8_t* data, size_t size, bool solid);

 private:
  using Token = LzToken;
  static constexpr uint8_t kLiteral = kLzLiteral, kRepeatLast = kLzRepeatLast, kRepeatMatch = kLzRepeatMatch,
                           kShortMatch = kLzShortMatch, kLongMatch = kLzLongMatch, kFilterRecord = kLzFilterRecord;
  struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
    uint8_t kind = kLiteral;
    uint8_t index = 0;
    int32_t score = 0;  // bits saved against literals
  };

  template <class Result>
  class RangesAhead;

  void resetState();
  void appendHistory(const uint8_t* data, size_t size);
  void insertUpTo(size_t pos);
  Match findMatch(size_t pos, size_t end);
  void takeMatch(const Match& m, std::vector<Token>& tokens);
  // The optimal parse of history_[from, to) into the pending tokens.
  void parseOptimal(size_t from, size_t to);
  // Match candidates of history_[from, to), no match reaching past `to`.
  void collectMatches(size_t from, size_t to, LzMatchList& list);
  // Walks the match tree from pos's hash, at most depth nodes, inserting
  // pos when `insert`; with a list, appends the candidates longer than
  // bestPair_ (matches end at `end`) and returns the longest length seen.
  uint32_t treeWalk(size_t pos, size_t end, uint32_t depth, LzMatchList* list, bool insert);
  // Bytes that must follow a position before it goes into the tree (the
  // length the tree's order compares).
  uint32_t treeSpan() const { return std::min(niceLength_, kLzMaxMatch); }
  // Writes the pending tokens as blocks where the splitter cuts them; all
  // of them at the entry's end, else all but the last block (it may go on
  // with the tokens still to come).
  void writeBlocks(bool entryEnd, bool nextNeedsHeader);
  void emitBlock(Token* tokens, size_t count, bool lastBlock, bool nextNeedsHeader);
  const std::vector<LzFilterRecord>* records_ = nullptr;  // of the entry being encoded
  void planLowMarks(Token* tokens, size_t count, uint32_t prevLow);
  void countSymbols(const Token* tokens, size_t count, uint32_t* freq);

  int level_;
  uint32_t chainDepth_;
  uint32_t niceLength_;
  bool lazy_;
  bool optimal_;
  bool matchThread_ = false;
  LzMatchList aheadLists_[2];  // level 5: the candidates of two ranges, taking turns

  LzTokenWriter writer_;
  LzBlockSplitter splitter_;
  std::vector<Token> pending_;  // tokens of the entry not written yet
  size_t maxBlockTokens_ = 0;
  // History: the last window of earlier entries of the solid stream plus the
  // current entry. base_ is the absolute stream position of history_[0].
  std::vector<uint8_t> history_;
  uint64_t base_ = 0;
  size_t inserted_ = 0;  // positions below this are in the hash tables
  std::unique_ptr<LzHashRows> rows_;  // levels 1 to 3; the others use head4_ and chain_ or son_
  LzTable head4_;  // absolute position + 1 (mod 2^32), 0 = none
  LzTable chain_;  // previous position with the same hash, by position & mask
  LzTable son_;    // level 5: the match tree's two children, by position & mask
  uint32_t bestPair_ = 0;        // longest candidate of the position being searched
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> head2_;

  // Decoder state the forms depend on.
  LzRepState rep_;

  // The optimal parse (level 5): candidates of the range being parsed, the
  // parser, and prices from the last tables written (static before any).
  LzMatchList matches_;
  LzOptimalParser parser_;
  LzPrices prices_;
  bool pricesFromTables_ = false;
  LzPrices stepPrices_;
  std::vector<Token> trial_;
  std::vector<size_t> trialEnds_;
};

}  // namespace qbx
