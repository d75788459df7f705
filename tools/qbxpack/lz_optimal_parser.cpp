/*
 * Finds the cheapest token sequence for a range of the history, using estimated bit prices.
 * LzRepState::apply keeps the four repeat distances and the last match as each token changes them.
 * LzPrices turns either fixed guesses or the last tables' code lengths into per-symbol bit costs,
 * plus precomputed sums for lengths and short distances. The parse splits the range into segments
 * of at most kSegment positions and runs a forward shortest-path pass over each. Each node keeps
 * the cheapest cost to reach a position and the token that got there; backtracking then emits the
 * tokens and advances the caller's state, which the next segment starts from.
 */
#include "qbxpack/lz_optimal_parser.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "qbxpack/lz_match_length.h"

namespace qbx {

namespace {

// Positions one path segment spans at most (nodes are kept for all of them).
constexpr size_t kSegment = size_t(1) << 15;
// Marks an unreached node, so any real cost that relax offers replaces it.
constexpr uint32_t kNoCost = UINT32_MAX;
// Distances are capped below the window size, and reach below also never exceeds the position
// itself.
constexpr uint32_t kMaxDistance = kLzWindowSize - 1;
// Nodes marked unreached in one go (beyond the longest token's reach).
constexpr size_t kMarkAhead = 2048;

}  // namespace

// A repeat match moves the distance it used to the front, shifting the ones before it down; index
// 2 on {a,b,c,d} gives {c,a,b,d}. Short and long matches push a new distance in front and drop the
// oldest. Literals, repeat-last and filter records leave the state unchanged.
void LzRepState::apply(const LzToken& t) {
  switch (t.kind) {
    case kLzRepeatMatch: {
      uint32_t d = oldDistances[t.index];
      for (uint32_t i = t.index; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
      oldDistances[0] = d;
      lastDistance = d;
      lastLength = t.length;
      break;
    }
    case kLzShortMatch:
    case kLzLongMatch:
      oldDistances[3] = oldDistances[2];
      oldDistances[2] = oldDistances[1];
      oldDistances[1] = oldDistances[0];
      oldDistances[0] = t.distance;
      lastDistance = t.distance;
      lastLength = t.length;
      break;
    default:
      break;
  }
}

// ---- Prices -------------------------------------------------------------------

void LzPrices::setStatic() {
  // Rough bit counts, used before any tables have been written.
  for (uint32_t i = 0; i < 256; i++) main[i] = 9;
  main[kSymEndOfBlock] = 15;
  main[kSymFilter] = 15;
  main[kSymRepeatLast] = 7;
  for (uint32_t i = 0; i < 4; i++) main[kSymRepeatDistance + i] = 6 + i;
  for (uint32_t i = 0; i < 8; i++) main[kSymShortMatch + i] = 8;
  for (uint32_t i = 0; i < 28; i++) main[kSymLongMatch + i] = 6 + i / 4;
  for (uint32_t i = 0; i < kDistSymbols; i++) dist[i] = 6;
  for (uint32_t i = 0; i < kLowDistSymbols; i++) low[i] = 4;
  for (uint32_t i = 0; i < kRepLengthSymbols; i++) rep[i] = 3 + i / 4;
  derive();
}

void LzPrices::setFromLengths(const uint8_t* lengths) {
  // A symbol the last tables had no code for costs about as much as the
  // rarest one of its table.
  auto fill = [&](const uint8_t* l, uint32_t count, uint32_t* out) {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < count; i++) longest = std::max<uint32_t>(longest, l[i]);
    // For example, a longest code of 12 prices absent symbols at 14 bits; the cap is 15.
    uint32_t absent = std::min<uint32_t>(longest + 2, 15);
    for (uint32_t i = 0; i < count; i++) out[i] = l[i] ? l[i] : absent;
  };
  // The lengths lie one after another: main, distance, low-distance, then repeat-length symbols.
  fill(lengths, kMainSymbols, main);
  fill(lengths + kMainSymbols, kDistSymbols, dist);
  fill(lengths + kMainSymbols + kDistSymbols, kLowDistSymbols, low);
  fill(lengths + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLengthSymbols, rep);
  derive();
}

void LzPrices::derive() {
  // For every coded value 0..255, stores symbol price plus extra bits, so the parse's inner loops
  // need one lookup per length or short distance.
  for (uint32_t v = 0; v < 256; v++) {
    uint32_t s = fastLengthSlot(v);
    longLength[v] = main[kSymLongMatch + s] + LengthExtraBits[s];
    repLength[v] = rep[s] + LengthExtraBits[s];
    uint32_t i = fastShortDistanceSlot(v);
    shortDistance[v] = main[kSymShortMatch + i] + ShortDistExtraBits[i];
  }
}

// ---- The parse -------------------------------------------------------------------

void LzOptimalParser::parse(const uint8_t* history, size_t from, size_t to, const LzMatchList& matches,
                            const LzPrices& prices, LzRepState& state, std::vector<LzToken>& out) {
  // The parse reads first[at + 1], so the match list must cover one entry past the last parsed
  // position.
  assert(from >= matches.start && to <= matches.start + matches.first.size() - 1);
  while (from < to) from = parseSegment(history, from, to, matches, prices, state, out);
}

size_t LzOptimalParser::parseSegment(const uint8_t* history, size_t from, size_t to, const LzMatchList& matches,
                                     const LzPrices& prices, LzRepState& state, std::vector<LzToken>& out) {
  // A segment ends at n, or earlier at the first match of at least niceLength.
  const size_t n = std::min(to - from, kSegment);
  nodes_.resize(n + 1);
  states_.resize(n + 1);
  nodes_[0] = Node{0, 0, 0, 0, kLzLiteral, 0};
  // Nodes are marked unreached only a little ahead of the tokens that can
  // reach them: a long match often closes a segment after a few hundred
  // positions, and marking all n at once would then cost more than the
  // parse.
  size_t marked = 0;  // nodes 1 .. marked are marked or reached
  states_[0] = state;

  auto relax = [&](size_t at, uint32_t cost, size_t prev, uint32_t length, uint32_t distance, uint8_t kind,
                   uint8_t index) {
    assert(at <= marked);
    Node& node = nodes_[at];
    if (cost < node.cost) node = Node{cost, static_cast<uint32_t>(prev), length, distance, kind, index};
  };

  size_t end = n;
  for (size_t i = 0; i < n; i++) {
    // Keeps the marked nodes ahead by the farthest a token from i can reach, with kMarkAhead to
    // spare, so relax never touches a stale node.
    if (marked < n && marked < i + kLzMaxMatch) {
      const size_t upTo = std::min(n, i + kLzMaxMatch + kMarkAhead);
      for (size_t k = marked + 1; k <= upTo; k++) nodes_[k].cost = kNoCost;
      marked = upTo;
    }
    const Node& here = nodes_[i];
    // Every node up to i is reached, because the literal edge from i - 1 always relaxes i.
    assert(here.cost != kNoCost);
    if (i > 0) {
      // The state at i is its predecessor's state with the winning token applied; prev is below i,
      // so that state is final.
      states_[i] = states_[here.prev];
      states_[i].apply(LzToken{here.kind, here.index, 0, here.length, here.distance});
    }
    const LzRepState& s = states_[i];
    const size_t pos = from + i;
    const uint8_t* cur = history + pos;
    const size_t avail = n - i;
    const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(pos, kMaxDistance));
    const uint32_t c = here.cost;

    // The literal edge guarantees that every position is reachable.
    relax(i + 1, c + prices.main[cur[0]], i, 1, 0, kLzLiteral, cur[0]);
    if (avail < 2) continue;

    // Repeat-last can only repeat exactly the last length at the last distance.
    if (s.lastLength > 0 && s.lastLength <= avail && s.lastDistance >= 1 && s.lastDistance <= reach &&
        matchLength(cur, cur - s.lastDistance, s.lastLength) == s.lastLength) {
      relax(i + s.lastLength, c + prices.main[kSymRepeatLast], i, s.lastLength, s.lastDistance, kLzRepeatLast, 0);
    }

    // The longest repeat and the longest candidate; either at least
    // niceLength long is taken at once.
    uint32_t bestRepLen = 0, bestRep = 0;
    for (uint32_t j = 0; j < 4; j++) {
      uint32_t d = s.oldDistances[j];
      if (d == 0 || d > reach) continue;
      bool seen = false;
      // A duplicate distance would give the same lengths, so only its lowest index is tried.
      for (uint32_t k = 0; k < j; k++) seen |= s.oldDistances[k] == d;
      if (seen) continue;
      // Capped at 257 so that length - 2 stays inside the 256-entry repLength table.
      uint32_t len = static_cast<uint32_t>(matchLength(cur, cur - d, std::min<size_t>(257, avail)));
      if (len < 2) continue;
      if (len > bestRepLen) {
        bestRepLen = len;
        bestRep = j;
      }
      if (len >= niceLength_) continue;
      uint32_t base = c + prices.main[kSymRepeatDistance + j];
      for (uint32_t l = 2; l <= len; l++) relax(i + l, base + prices.repLength[l - 2], i, l, d, kLzRepeatMatch, j);
    }
    // The long repeat is written into its end node without a cost comparison, and the segment ends
    // there; the backtrack starts from that node.
    if (bestRepLen >= niceLength_) {
      nodes_[i + bestRepLen] =
          Node{c + prices.main[kSymRepeatDistance + bestRep] + prices.repLength[bestRepLen - 2], static_cast<uint32_t>(i),
               bestRepLen, s.oldDistances[bestRep], kLzRepeatMatch, static_cast<uint8_t>(bestRep)};
      end = i + bestRepLen;
      break;
    }

    const size_t at = pos - matches.start;
    const LzMatchPair* pair = matches.pairs.data() + matches.first[at];
    const LzMatchPair* pairEnd = matches.pairs.data() + matches.first[at + 1];
    if (pair == pairEnd) continue;
    {
      // The last pair is taken as the longest candidate at this position.
      const LzMatchPair& last = pairEnd[-1];
      uint32_t len = static_cast<uint32_t>(std::min<size_t>(last.length, avail));
      uint32_t bonus = longBonus(last.distance);
      // Requires len >= 3 + bonus so that the longLength index stays non-negative.
      if (len >= niceLength_ && len >= 3 + bonus) {
        nodes_[i + len] = Node{c + prices.longLength[len - 3 - bonus] + prices.distancePrice(last.distance),
                               static_cast<uint32_t>(i), len, last.distance, kLzLongMatch, 0};
        end = i + len;
        break;
      }
    }
    // Each pair only adds lengths above the previous pair's longest. With pairs (4, 10) and (9,
    // 300), distance 10 covers 2..4 and distance 300 covers 5..9.
    uint32_t done = 1;
    for (; pair != pairEnd; pair++) {
      uint32_t len = static_cast<uint32_t>(std::min<size_t>(pair->length, avail));
      if (len <= done) continue;
      uint32_t d = pair->distance;
      uint32_t l = done + 1;
      if (l == 2) {
        // A length-2 match can only be coded as a short match, which holds distances up to 256.
        if (d <= 256) relax(i + 2, c + prices.shortDistance[d - 1], i, 2, d, kLzShortMatch, 0);
        l = 3;
      }
      uint32_t bonus = longBonus(d);
      // Lengths below 3 + bonus cannot be coded as a long match at this distance.
      l = std::max(l, 3 + bonus);
      if (l <= len) {
        uint32_t dp = c + prices.distancePrice(d);
        for (; l <= len; l++) relax(i + l, dp + prices.longLength[l - 3 - bonus], i, l, d, kLzLongMatch, 0);
      }
      done = len;
    }
  }

  // Back from the end to the start, then the tokens in order.
  path_.clear();
  // Follows prev links from the segment's end back to node 0, so the path comes out reversed.
  for (size_t i = end; i > 0;) {
    const Node& node = nodes_[i];
    path_.push_back(LzToken{node.kind, node.index, 0, node.length, node.distance});
    i = node.prev;
  }
  for (size_t k = path_.size(); k-- > 0;) {
    out.push_back(path_[k]);
    // Advances the caller's state token by token, so the next segment and the encoder continue
    // from the decoder's state.
    state.apply(path_[k]);
  }
  // The next segment starts where this one's path ended.
  return from + end;
}

}  // namespace qbx
