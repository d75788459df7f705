// The best level of the LZ encoder: a shortest-path parse over the coded
// price of every form.
//
// Match finding and parsing are split. LzMatchList holds, for each position
// of a range, the match candidates found in the hash chains (for each
// length the closest distance seen: a list of rising lengths and distances);
// it depends only on the input bytes, never on parse decisions, so the list
// of the next range can be collected while the current one is parsed.
//
// LzOptimalParser then walks the range front to back. Each reached
// position keeps its cheapest way in (cost in bits, predecessor, form) and
// the decoder state along that path (the four repeated distances and the
// last match), so the repeat forms are priced against the distances the
// decoder will really hold there. From every position it tries a literal,
// the repeat-last form, every length of the four repeated distances and
// every length of the candidates. A candidate at least niceLength long is
// taken at once and closes the path (the common case in long runs, where
// trying every length would cost the most and gain nothing).
//
// Prices are the code lengths of Huffman tables (the tables of the previous
// block, or a static estimate before the first), so a parse is as good as
// those tables predict the block; the low-distance repeat mark is not
// priced (it is planned over the block afterwards).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lz_tables.h"
#include "qbxpack/lz_match_length.h"

namespace qbx {

enum LzTokenKind : uint8_t { kLzLiteral, kLzRepeatLast, kLzRepeatMatch, kLzShortMatch, kLzLongMatch, kLzFilterRecord };

struct LzToken {
  uint8_t kind;     // LzTokenKind
  uint8_t index;    // repeated-distance index; the literal value
  uint8_t lowMark;  // long matches: 1 = mark, 2 = low part repeated (not written)
  uint32_t length;  // filter records: the index in the entry's record list
  uint32_t distance;
};

// The decoder state the repeat forms depend on.
struct LzRepState {
  uint32_t oldDistances[4] = {};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;

  // The state after the decoder has read the token (records change nothing).
  void apply(const LzToken& t);
};

struct LzMatchPair {
  uint32_t length;
  uint32_t distance;
};

// Candidates of positions start .. start + count - 1 (history indices).
struct LzMatchList {
  size_t start = 0;
  std::vector<uint32_t> first;  // count + 1 entries: pairs of position i are first[i] .. first[i + 1] - 1
  std::vector<LzMatchPair> pairs;

  void clear(size_t from) {
    start = from;
    first.clear();
    pairs.clear();
  }
};

// Bits per symbol of the four tables, and what follows from them.
struct LzPrices {
  uint32_t main[kMainSymbols];
  uint32_t dist[kDistSymbols];
  uint32_t low[kLowDistSymbols];
  uint32_t rep[kRepLengthSymbols];
  // Derived: a long match's coded length (symbol + extra bits), a repeat
  // match's length less 2 (length symbol + extra bits), a short match by
  // distance - 1.
  uint32_t longLength[256];
  uint32_t repLength[256];
  uint32_t shortDistance[256];

  // A rough model for the first block of a stream.
  void setStatic();
  // From the code lengths of a block header (404 entries); symbols without a
  // code are priced as rare ones.
  void setFromLengths(const uint8_t* lengths);
  uint32_t distancePrice(uint32_t distance) const {
    uint32_t slot = fastDistanceSlot(distance);
    uint32_t width = DistExtraBits[slot];
    if (slot < 10) return dist[slot] + width;
    return dist[slot] + (width - 4) + low[(distance - 1 - DistBase[slot]) & 15];
  }

 private:
  void derive();
};

class LzOptimalParser {
 public:
  explicit LzOptimalParser(uint32_t niceLength = 128) : niceLength_(niceLength) {}

  // Parses history[from, to) (all inside matches' candidate range) into
  // tokens appended to out, starting from state and leaving it updated.
  // No match reaches past `to`.
  void parse(const uint8_t* history, size_t from, size_t to, const LzMatchList& matches, const LzPrices& prices,
             LzRepState& state, std::vector<LzToken>& out);

 private:
  struct Node {
    uint32_t cost;
    uint32_t prev;  // node index the token starts at
    uint32_t length;
    uint32_t distance;
    uint8_t kind;
    uint8_t index;
  };
  // One path segment from `from`; returns the position reached.
  size_t parseSegment(const uint8_t* history, size_t from, size_t to, const LzMatchList& matches,
                      const LzPrices& prices, LzRepState& state, std::vector<LzToken>& out);

  uint32_t niceLength_;
  std::vector<Node> nodes_;
  std::vector<LzRepState> states_;
  std::vector<LzToken> path_;
};

}  // namespace qbx
