/*
 * Chooses block boundaries for LZ tokens by estimated coded size. `split` groups tokens into
 * segments and stores running symbol counts, so `cost` can get any segment run's counts from two
 * prefix rows. `halve` then cuts recursively wherever the entropy estimate plus header price
 * drops. Cuts are collected in ascending order and turned into token end indices.
 */
#include "qbxpack/lz_block_splitter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qbxpack/lz_match_length.h"
#include "qbxpack/lz_token_writer.h"

namespace qbx {

namespace {

// Target token count of one segment; the real segment sizes vary because the count is spread
// evenly over `count / 1024` segments.
constexpr size_t kSegmentTokens = 1024;

// f * log2(f), from a table for the common small counts.
constexpr uint32_t kLogTable = 4096;
const std::array<float, kLogTable>& flogTable() {
  static const std::array<float, kLogTable> table = [] {
    std::array<float, kLogTable> t{};
    // Entry 0 stays 0, so `flog(0)` is 0, which the empty-table case in `cost` depends on.
    for (uint32_t f = 1; f < kLogTable; f++) t[f] = static_cast<float>(f * std::log2(double(f)));
    return t;
  }();
  return table;
}

inline double flog(uint32_t f) { return f < kLogTable ? flogTable()[f] : f * std::log2(double(f)); }

}  // namespace

void countLzSymbols(const LzToken& t, uint32_t* freq) {
  // The four tables sit one after another in `freq`, in block-header order: main, distance, low
  // distance, repeat length.
  uint32_t* main = freq;
  uint32_t* dist = freq + kMainSymbols;
  uint32_t* low = dist + kDistSymbols;
  uint32_t* rep = low + kLowDistSymbols;
  switch (t.kind) {
    case kLzLiteral:
      main[t.index]++;
      break;
    case kLzRepeatLast:
      main[kSymRepeatLast]++;
      break;
    case kLzFilterRecord:
      main[kSymFilter]++;
      break;
    case kLzRepeatMatch:
      main[kSymRepeatDistance + t.index]++;
      rep[fastLengthSlot(t.length - 2)]++;
      break;
    case kLzShortMatch: {
      main[kSymShortMatch + fastShortDistanceSlot(t.distance - 1)]++;
      break;
    }
    case kLzLongMatch: {
      main[kSymLongMatch + fastLengthSlot(t.length - 3 - longBonus(t.distance))]++;
      uint32_t slot = fastDistanceSlot(t.distance);
      dist[slot]++;
      // Only distance slots 10 and up have a coded low part. A mark of 2 writes nothing, a mark of
      // 1 counts the repeat-mark symbol, and anything else counts the distance's low 4 bits.
      if (slot >= 10 && t.lowMark != 2) {
        low[t.lowMark == 1 ? kLowDistRepeatMark : (t.distance - 1 - DistBase[slot]) & 15]++;
      }
      break;
    }
  }
}

double LzBlockSplitter::cost(size_t a, size_t b) {
  const uint32_t* lo = &prefix_[a * kTableLengths];
  const uint32_t* hi = &prefix_[b * kTableLengths];
  double bits = 0;
  uint32_t used = 0;
  uint32_t at = 0;
  for (uint32_t count : {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLengthSymbols}) {
    uint32_t total = 0;
    double sum = 0;
    for (uint32_t i = at; i < at + count; i++) {
      // Subtracting prefix rows gives the counts of segments [a, b).
      uint32_t f = hi[i] - lo[i];
      if (f == 0) continue;
      total += f;
      used++;
      sum += flog(f);
    }
    // Shannon size total·log2(total) − Σ f·log2 f. For example, counts {2, 2} give 8 − 4 = 4 bits,
    // one bit per symbol.
    bits += flog(total) - sum;
    at += count;
  }
  // `used` counts nonzero symbols across all four tables, since one header describes them all.
  return bits + headerBits(used);
}

void LzBlockSplitter::halve(size_t a, size_t b) {
  if (b - a < 2) return;
  double best = cost(a, b);
  size_t bestCut = a;
  for (size_t k = a + 1; k < b; k++) {
    double c = cost(a, k) + cost(k, b);
    if (c < best) {
      best = c;
      bestCut = k;
    }
  }
  // A cut is kept only when it is strictly cheaper than leaving the run whole.
  if (bestCut == a) return;
  // Recursing into the left part before pushing `bestCut`, and into the right part after, keeps
  // `cuts_` ascending.
  halve(a, bestCut);
  cuts_.push_back(bestCut);
  halve(bestCut, b);
}

const std::vector<size_t>& LzBlockSplitter::split(const LzToken* tokens, size_t count) {
  ends_.clear();
  if (count == 0) return ends_;
  // Example: 3000 tokens give 2 segments, starting at tokens 0 and 1500 and ending at 3000. Fewer
  // than 2048 tokens give 1 segment, so no cut is made.
  segments_ = std::max<size_t>(1, count / kSegmentTokens);
  starts_.resize(segments_ + 1);
  for (size_t s = 0; s <= segments_; s++) starts_[s] = count * s / segments_;
  prefix_.assign((segments_ + 1) * kTableLengths, 0);
  for (size_t s = 0; s < segments_; s++) {
    uint32_t* counts = &prefix_[(s + 1) * kTableLengths];
    // Each row begins as a copy of the previous one, making row s+1 the counts of segments [0,
    // s+1).
    std::copy(counts - kTableLengths, counts, counts);
    for (size_t i = starts_[s]; i < starts_[s + 1]; i++) countLzSymbols(tokens[i], counts);
  }
  cuts_.clear();
  halve(0, segments_);
  for (size_t c : cuts_) ends_.push_back(starts_[c]);
  ends_.push_back(count);
  // The returned reference points at a member, so it is overwritten by the next call to `split`.
  return ends_;
}

}  // namespace qbx
