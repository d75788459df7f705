// Where the LZ encoder cuts its tokens into blocks, each coded with its own
// Huffman tables.
//
// A block header costs a few hundred bits, so a new block pays only where
// the symbol statistics change: machine code against its string tables,
// text against the binary around it. The splitter sees the tokens in
// segments of equal token count and estimates a block's cost as the
// entropy of its symbol counts (per table) plus the price of its header,
// which grows with the number of symbols used (a few bits for each code
// length, zero runs almost free). The run is halved at the cheapest cut as
// long as a cut saves more than the headers it adds, and each half is looked
// at the same way. The estimate only chooses the cuts: the blocks are
// written with real Huffman tables.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qbxpack/lz_optimal_parser.h"

namespace qbx {

// Adds the symbols a token is coded with to the counts of the four tables
// (404 entries, in block-header order). A long match's low distance part
// counts as written unless its lowMark says otherwise.
void countLzSymbols(const LzToken& token, uint32_t* freq);

class LzBlockSplitter {
 public:
  // Estimated bits of a block header using `used` symbols (fitted to the
  // headers of programs and text: about 300 bits for 40 symbols, 1000 for
  // all of a program's).
  static double headerBits(uint32_t used) { return std::min(150 + 3.3 * used, 1100.0); }

  // The ends of the blocks tokens[0, count) is cut into, rising; the last
  // one is count (no blocks for count 0).
  const std::vector<size_t>& split(const LzToken* tokens, size_t count);

 private:
  // Estimated bits of the tokens of segments [a, b).
  double cost(size_t a, size_t b);
  void halve(size_t a, size_t b);

  size_t segments_ = 0;
  std::vector<size_t> starts_;    // token index of each segment, and the end
  std::vector<uint32_t> prefix_;  // symbol counts of segments [0, s), for s = 0 .. segments
  std::vector<size_t> cuts_;      // segment indices
  std::vector<size_t> ends_;
};

}  // namespace qbx
