#include "qbxpack/lz_encoder.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "qbxpack/lz_match_length.h"

namespace qbx {

namespace {

constexpr uint32_t kHash4Bits = 20;
constexpr uint32_t kHash3Bits = 15;
constexpr uint32_t kChainMask = kLzWindowSize - 1;
// Matches reach at most this far back (the window less one byte).
constexpr uint32_t kMaxDistance = kLzWindowSize - 1;
// History kept from earlier entries; trimmed only when it grows past
// kHistoryTrim, so the trimming cost is spread over many small entries.
constexpr size_t kHistoryKeep = kLzWindowSize;
constexpr size_t kHistoryTrim = 4 * kLzWindowSize;

// The optimal parse: ranges of this many bytes have their candidates
// collected in one go, and are parsed in steps of kOptimalStep (the prices
// follow the tables of each block written).
constexpr size_t kOptimalRange = size_t(1) << 17;
constexpr size_t kOptimalStep = size_t(1) << 16;
// Tokens are handed to the block splitter in runs of this many.
constexpr size_t kSplitTokens = size_t(1) << 18;
// Tree walks that only insert a position stop after this many nodes.
constexpr uint32_t kSkipDepth = 16;

// Rough bit costs for choosing between forms.
constexpr int32_t kLiteralBits = 9;

struct LevelParams {
  uint32_t chainDepth;
  uint32_t niceLength;
  bool lazy;
};
constexpr LevelParams kLevels[6] = {
    {0, 0, false},      // unused
    {4, 24, false},    // 1
    {8, 48, true},     // 2
    {16, 96, true},    // 3
    {64, 258, true},   // 4
    {64, 160, true},   // 5: the optimal parse, a binary-tree match finder
};

inline uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHash4Bits);
}

inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHash3Bits);
}

inline uint32_t hash2(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

// Extra bits of a coded length 0..255: none below 8, then one more for
// every doubling (the width of its length slot, without the slot search).
inline int32_t lengthExtraBits(uint32_t value) {
  return value < 8 ? 0 : 29 - __builtin_clz(value);
}

inline int32_t longCost(uint32_t length, uint32_t distance) {
  uint32_t slot = fastDistanceSlot(distance);
  int32_t distBits = DistExtraBits[slot];
  if (slot >= 10) distBits -= 1;  // the low part is Huffman coded
  return 7 + lengthExtraBits(length - 3 - longBonus(distance)) + 5 + distBits;
}

inline int32_t repCost(uint32_t index, uint32_t length) {
  return 5 + static_cast<int32_t>(index > 0) + lengthExtraBits(length - 2);
}

// Code lengths of the four tables for the symbol counts.
// With `everySymbol`, symbols of count 0 get (long) codes too, so that the
// tables can serve a following entry whatever symbols it needs.
void makeTableLengths(const uint32_t* freq, uint8_t* lengths, bool everySymbol = false) {
  uint32_t filled[kTableLengths];
  if (everySymbol) {
    for (uint32_t i = 0; i < kTableLengths; i++) filled[i] = freq[i] == 0 ? 1 : std::min<uint32_t>(freq[i], 1u << 22) << 8;
    freq = filled;
  }
  uint32_t at = 0;
  for (uint32_t count : {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLengthSymbols}) {
    makeCodeLengths(freq + at, count, 15, lengths + at);
    at += count;
  }
}

inline uint32_t lowPart(uint32_t distance, uint32_t slot) { return (distance - 1 - DistBase[slot]) & 15; }

}  // namespace

LzEncoder::LzEncoder(int level, Finder finder) {
  level_ = std::clamp(level, kMinLevel, kMaxLevel);
  chainDepth_ = kLevels[level_].chainDepth;
  niceLength_ = kLevels[level_].niceLength;
  lazy_ = kLevels[level_].lazy;
  optimal_ = level_ == kMaxLevel;
  parser_ = LzOptimalParser(niceLength_);
  head3_.assign(size_t(1) << kHash3Bits, 0);
  head2_.assign(size_t(1) << 16, 0);
  if (chainDepth_ <= LzHashRows::kSlots && !optimal_ && finder == Finder::Rows) {
    rows_ = std::make_unique<LzHashRows>();
  } else {
    head4_ = LzTable(size_t(1) << kHash4Bits);
    if (optimal_) {
      son_ = LzTable(size_t(2) * kLzWindowSize);
    } else {
      chain_ = LzTable(kLzWindowSize);
    }
  }
  resetState();
}

void LzEncoder::resetState() {
  // Absolute positions keep rising, so hash entries of the old history are
  // rejected as lying before the history's start.
  base_ += history_.size();
  history_.clear();
  inserted_ = 0;
  rep_ = LzRepState{};
  pricesFromTables_ = false;
  writer_.resetState();
}

void LzEncoder::appendHistory(const uint8_t* data, size_t size) {
  if (history_.size() > kHistoryTrim) {
    size_t cut = history_.size() - kHistoryKeep;
    history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(cut));
    base_ += cut;
    inserted_ = inserted_ > cut ? inserted_ - cut : 0;
  }
  const uint8_t* before = history_.data();
  history_.insert(history_.end(), data, data + size);
  // The match finders read the history at random places: a new buffer
  // gets the tables' advice.
  if (history_.data() != before) adviseTableUse(history_.data(), history_.capacity());
}

void LzEncoder::insertUpTo(size_t pos) {
  const uint8_t* h = history_.data();
  while (inserted_ < pos && inserted_ + 4 <= history_.size()) {
    const uint8_t* p = h + inserted_;
    uint32_t abs = static_cast<uint32_t>(base_ + inserted_);
    if (rows_) {
      // Positions go in one after another, so the row of one a few bytes
      // on is known now: fetch it while this one goes in.
      constexpr size_t kAhead = 8;
      if (inserted_ + kAhead + 4 <= history_.size()) rows_->prefetch(LzHashRows::hash(p + kAhead));
      rows_->insert(LzHashRows::hash(p), abs);
    } else {
      uint32_t k = hash4(p);
      chain_[abs & kChainMask] = head4_[k];
      head4_[k] = abs + 1;
    }
    head3_[hash3(p)] = abs + 1;
    head2_[hash2(p)] = abs + 1;
    inserted_++;
  }
}

// Work on an entry's ranges done in order ahead of the code that uses it:
// on a second thread one range ahead when allowed, else when asked. The
// work must depend only on the bytes and on the ranges before, never on
// the user's decisions, so the results are the same either way. Two
// results take turns: the user reads one while the next is made.
template <class Result>
class LzEncoder::RangesAhead {
 public:
  using Make = std::function<void(size_t range, Result& out)>;

  // results: the two results that take turns (kept by the caller, so that
  // their memory serves entry after entry).
  RangesAhead(size_t count, Make make, bool thread, Result* results)
      : count_(count), make_(std::move(make)), results_(results) {
    if (!thread || count_ < 2) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: each range is made when it is taken.
    }
  }
  ~RangesAhead() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // The result of range k, taken for k = 0, 1, ... in turn (ranges may be
  // passed over); the result taken before is free again from now on.
  Result& take(size_t k) {
    if (!thread_.joinable()) {
      make_(k, results_[0]);
      return results_[0];
    }
    std::unique_lock<std::mutex> held(lock_);
    released_ = k;
    wake_.notify_all();
    wake_.wait(held, [&] { return made_ > k || failure_; });
    if (failure_ && made_ <= k) std::rethrow_exception(failure_);
    return results_[k % 2];
  }

 private:
  void run() {
    for (size_t k = 0; k < count_; k++) {
      {
        std::unique_lock<std::mutex> held(lock_);
        wake_.wait(held, [&] { return stop_ || k < released_ + 2; });
        if (stop_) return;
      }
      try {
        make_(k, results_[k % 2]);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::current_exception();
        wake_.notify_all();
        return;
      }
      std::lock_guard<std::mutex> hold(lock_);
      made_ = k + 1;
      wake_.notify_all();
    }
  }

  const size_t count_;
  Make make_;
  Result* const results_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  size_t made_ = 0;      // ranges whose results are ready
  size_t released_ = 0;  // the range the user reads now
  bool stop_ = false;
  std::exception_ptr failure_;
};

LzEncoder::Match LzEncoder::findMatch(size_t pos, size_t end) {
  Match best;
  size_t avail = end - pos;
  if (avail < 2) return best;
  const uint8_t* cur = history_.data() + pos;
  const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(pos, kMaxDistance));
  auto consider = [&](uint32_t length, uint32_t distance, uint8_t kind, uint8_t index, int32_t cost) {
    int32_t score = static_cast<int32_t>(length) * kLiteralBits - cost;
    if (score > best.score) best = Match{length, distance, kind, index, score};
  };

  if (rep_.lastLength > 0 && rep_.lastLength <= avail && rep_.lastDistance >= 1 && rep_.lastDistance <= reach &&
      matchLength(cur, cur - rep_.lastDistance, rep_.lastLength) == rep_.lastLength) {
    consider(rep_.lastLength, rep_.lastDistance, kRepeatLast, 0, 5);
  }
  for (uint32_t j = 0; j < 4; j++) {
    uint32_t d = rep_.oldDistances[j];
    if (d == 0 || d > reach) continue;
    bool seen = false;
    for (uint32_t i = 0; i < j; i++) seen |= rep_.oldDistances[i] == d;
    if (seen) continue;
    uint32_t len = static_cast<uint32_t>(matchLength(cur, cur - d, std::min<size_t>(257, avail)));
    if (len >= 2) consider(len, d, kRepeatMatch, static_cast<uint8_t>(j), repCost(j, len));
  }

  auto considerLong = [&](uint32_t len, uint32_t dist) {
    if (len >= 3 + longBonus(dist)) consider(len, dist, kLongMatch, 0, longCost(len, dist));
  };
  const uint32_t curAbs = static_cast<uint32_t>(base_ + pos);
  if (avail >= 4) {
    // Candidates come newest first; each must be closer than the window and
    // farther than the one before (a chain link to a slot reused since
    // points nearer). False ends the search.
    uint32_t prevDist = 0;
    uint32_t bestLen = 0;
    auto visit = [&](uint32_t cand) {
      uint32_t dist = curAbs - (cand - 1);
      if (cand == 0 || dist <= prevDist || dist > reach) return false;
      prevDist = dist;
      const uint8_t* p = cur - dist;
      size_t limit = std::min<size_t>(kLzMaxMatch - 2 + longBonus(dist), avail);
      if (bestLen < limit && p[bestLen] == cur[bestLen]) {
        uint32_t len = static_cast<uint32_t>(matchLength(cur, p, limit));
        if (len > bestLen) {
          bestLen = len;
          considerLong(len, dist);
          if (len >= niceLength_ || len == limit) return false;
        }
      }
      return true;
    };
    if (rows_) {
      const uint32_t* row = rows_->row(LzHashRows::hash(cur));
      const uint32_t depth = std::min(chainDepth_, LzHashRows::kSlots);
      // Every candidate's bytes at once (an address outside the history is
      // harmless to a prefetch).
      for (uint32_t i = 0; i < depth; i++)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cur) - (curAbs - (row[i] - 1))));
      for (uint32_t i = 0; i < depth && visit(row[i]); i++) {
      }
    } else {
      uint32_t cand = head4_[hash4(cur)];
      for (uint32_t depth = chainDepth_; depth > 0 && visit(cand); depth--) {
        cand = chain_[(cand - 1) & kChainMask];
        // The next candidate's bytes are the next wait: ask for them now.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cur) - (curAbs - (cand - 1))));
      }
    }
  }
  if (avail >= 3 && best.length < 6) {
    uint32_t cand = head3_[hash3(cur)];
    uint32_t dist = curAbs - (cand - 1);
    if (cand != 0 && dist >= 1 && dist <= reach && dist < kLongMatchBonus1) {
      uint32_t len = static_cast<uint32_t>(matchLength(cur, cur - dist, std::min<size_t>(258, avail)));
      considerLong(len, dist);
    }
  }
  if (best.length < 3) {
    uint32_t cand = head2_[hash2(cur)];
    uint32_t dist = curAbs - (cand - 1);
    if (cand != 0 && dist >= 1 && dist <= 256 && dist <= reach && cur[0] == cur[-static_cast<ptrdiff_t>(dist)] &&
        cur[1] == cur[1 - static_cast<ptrdiff_t>(dist)]) {
      consider(2, dist, kShortMatch, 0, 8 + ShortDistExtraBits[fastShortDistanceSlot(dist - 1)]);
    }
  }
  return best;
}

void LzEncoder::takeMatch(const Match& m, std::vector<Token>& tokens) {
  tokens.push_back(Token{m.kind, m.index, 0, m.length, m.distance});
  rep_.apply(tokens.back());
}

// The level-5 match finder: a binary tree per 4-byte hash over the window
// (each position's node has the earlier positions sorting below and above
// it), so one walk down from the newest position meets the candidates in
// order of distance, each longer than the last, without the long chains
// of a hash-chain walk. Inserting a position is the same walk; the tree
// stays sorted when a walk stops early, since the stopping node hands its
// children to the new one.
//
// The order is that of the first treeSpan() bytes, and the walk takes the
// bytes the new position shares with every node of a subtree for granted
// (the shorter of the lengths matched at its two bounds). A position is
// therefore inserted only when treeSpan() bytes follow it in the history:
// one compared over fewer bytes ties with a node that differs from it later
// and would take that node's children on the wrong side. Matches are cut at
// `end` (a filter record, the end of the range) after the comparison, never
// by it. Positions too close to the history's end are searched without
// being inserted (insert = false) and go in once more bytes follow.
uint32_t LzEncoder::treeWalk(size_t pos, size_t end, uint32_t depth, LzMatchList* list, bool insert) {
  const uint8_t* cur = history_.data() + pos;
  const uint32_t lenLimit = static_cast<uint32_t>(std::min<size_t>(kLzMaxMatch, history_.size() - pos));
  const uint32_t endLimit = static_cast<uint32_t>(end - pos);
  assert(!insert || lenLimit >= treeSpan());
  const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(pos, kMaxDistance));
  const uint32_t curAbs = static_cast<uint32_t>(base_ + pos);
  uint32_t& head = head4_[hash4(cur)];
  uint32_t cand = head;
  // A search that inserts nothing writes its links to a scratch pair.
  uint32_t scratch[2];
  uint32_t* below = insert ? &son_[2 * (curAbs & kChainMask)] : &scratch[0];     // where the next smaller node goes
  uint32_t* above = insert ? &son_[2 * (curAbs & kChainMask) + 1] : &scratch[1]; // where the next larger node goes
  if (insert) head = curAbs + 1;
  uint32_t lenBelow = 0, lenAbove = 0;
  uint32_t best = list ? bestPair_ : 0;
  for (;;) {
    uint32_t dist = curAbs - (cand - 1);
    if (cand == 0 || depth-- == 0 || dist > reach || dist == 0) {
      *below = *above = 0;
      break;
    }
    const uint8_t* p = cur - dist;
    uint32_t* node = &son_[2 * ((cand - 1) & kChainMask)];
    uint32_t len = std::min(lenBelow, lenAbove);
    if (p[len] == cur[len]) {
      len = static_cast<uint32_t>(len + matchLength(cur + len, p + len, lenLimit - len));
      uint32_t usable = std::min({len, kLzMaxMatch - 2 + longBonus(dist), endLimit});
      if (list && usable > best && usable >= 3 + longBonus(dist)) {
        list->pairs.push_back(LzMatchPair{usable, dist});
        best = usable;
      }
      if (len >= niceLength_ || len == lenLimit) {
        *below = node[0];
        *above = node[1];
        break;
      }
    }
    if (p[len] < cur[len]) {
      *below = cand;
      below = insert ? &node[1] : &scratch[0];
      cand = node[1];
      lenBelow = len;
    } else {
      *above = cand;
      above = insert ? &node[0] : &scratch[1];
      cand = node[0];
      lenAbove = len;
    }
  }
  return best;
}

void LzEncoder::collectMatches(size_t from, size_t to, LzMatchList& list) {
  list.clear(from);
  list.first.reserve(to - from + 1);
  const uint8_t* h = history_.data();
  const size_t size = history_.size();
  // Positions before the range not in the tree yet (bytes of another
  // coder's entry, the last bytes of the previous entry) go in without a
  // search.
  auto insertShort = [&](size_t pos) {
    head3_[hash3(h + pos)] = static_cast<uint32_t>(base_ + pos + 1);
    head2_[hash2(h + pos)] = static_cast<uint32_t>(base_ + pos + 1);
  };
  for (; inserted_ < from && inserted_ + treeSpan() <= size; inserted_++) {
    treeWalk(inserted_, size, kSkipDepth, nullptr, true);
    insertShort(inserted_);
  }
  size_t skipUntil = from;
  for (size_t pos = from; pos < to; pos++) {
    list.first.push_back(static_cast<uint32_t>(list.pairs.size()));
    // The tree walk a few positions on starts at a head known now: ask for
    // it while this one walks.
    constexpr size_t kAhead = 8;
    if (pos + kAhead + 4 <= size) __builtin_prefetch(&head4_[hash4(h + pos + kAhead)]);
    const size_t avail = to - pos;
    if (pos < inserted_ || pos + 4 > size) continue;  // in the tree already; the history's last bytes
    // Positions go in strictly in order, each once treeSpan() bytes follow.
    const bool insert = pos == inserted_ && pos + treeSpan() <= size;
    if (insert) inserted_ = pos + 1;
    if (pos < skipUntil || avail < 4) {
      // Inside a match of niceLength or more the parse takes that match.
      if (insert) treeWalk(pos, to, kSkipDepth, nullptr, true);
      insertShort(pos);
      continue;
    }
    const uint8_t* cur = h + pos;
    const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(pos, kMaxDistance));
    const uint32_t curAbs = static_cast<uint32_t>(base_ + pos);
    bestPair_ = 1;
    // The closest candidates first: the last 2-byte and 3-byte occurrences.
    uint32_t cand = head2_[hash2(cur)];
    uint32_t dist = curAbs - (cand - 1);
    if (cand != 0 && dist >= 1 && dist <= 256 && dist <= reach) {
      uint32_t len = static_cast<uint32_t>(matchLength(cur, cur - dist, std::min<size_t>(258, avail)));
      if (len >= 2) {
        list.pairs.push_back(LzMatchPair{len, dist});
        bestPair_ = len;
      }
    }
    cand = head3_[hash3(cur)];
    dist = curAbs - (cand - 1);
    if (cand != 0 && dist >= 1 && dist <= reach && dist < kLongMatchBonus1) {
      uint32_t len = static_cast<uint32_t>(matchLength(cur, cur - dist, std::min<size_t>(258, avail)));
      if (len > bestPair_ && len >= 3) {
        list.pairs.push_back(LzMatchPair{len, dist});
        bestPair_ = len;
      }
    }
    uint32_t best = treeWalk(pos, to, chainDepth_, &list, insert);
    insertShort(pos);
    if (best >= niceLength_) skipUntil = pos + best;
  }
  list.first.push_back(static_cast<uint32_t>(list.pairs.size()));
}

void LzEncoder::parseOptimal(size_t from, size_t to) {
  for (size_t at = from; at < to;) {
    size_t stop = std::min(to, at + kOptimalStep);
    // A first parse with the prices of the tokens just before (a static
    // model before any) gives the counts this step's own tables would have;
    // the real parse uses those.
    if (!pricesFromTables_) {
      prices_.setStatic();
      pricesFromTables_ = true;
    }
    trial_.clear();
    LzRepState state = rep_;
    parser_.parse(history_.data(), at, stop, matches_, prices_, state, trial_);
    uint32_t freq[kTableLengths];
    uint8_t lengths[kTableLengths];
    size_t first = pending_.size();
    // Where the first parse's statistics change, the real parse goes on
    // with the counts of the part it is in (the splitter will likely cut
    // the block there too).
    trialEnds_ = splitter_.split(trial_.data(), trial_.size());
    size_t pos = at, begin = 0;
    for (size_t end : trialEnds_) {
      size_t bytes = 0;
      for (size_t i = begin; i < end; i++) bytes += trial_[i].length;
      countSymbols(trial_.data() + begin, end - begin, freq);
      makeTableLengths(freq, lengths);
      stepPrices_.setFromLengths(lengths);
      parser_.parse(history_.data(), pos, pos + bytes, matches_, stepPrices_, rep_, pending_);
      pos += bytes;
      begin = end;
    }
    assert(pos == stop);
    at = stop;
    // The next step's first parse is priced by this step's counts (the most
    // recent statistics beat those of a whole block, also for short steps
    // such as small solid entries).
    countSymbols(pending_.data() + first, pending_.size() - first, freq);
    makeTableLengths(freq, lengths);
    prices_.setFromLengths(lengths);
    if (pending_.size() >= kSplitTokens) writeBlocks(false, false);
  }
}

void LzEncoder::addForeignEntry(const uint8_t* data, size_t size, bool solid) {
  if (!solid) resetState();
  appendHistory(data, size);
  writer_.requireHeader();
}

std::vector<uint8_t> LzEncoder::encodeEntry(const uint8_t* data, size_t size, bool solid, bool nextNeedsHeader,
                                            const std::vector<LzFilterRecord>& records) {
  for (size_t i = 0; i < records.size(); i++) {
    if (records[i].offset > size || (i > 0 && records[i].offset < records[i - 1].offset) ||
        records[i].bytes.empty()) {
      throw std::invalid_argument("filter records out of order or empty");
    }
  }
  if (!solid) resetState();
  appendHistory(data, size);
  records_ = &records;
  const size_t start = history_.size() - size;
  const size_t end = history_.size();
  size_t pos = start;
  size_t nextRecord = 0;
  std::vector<Token>& tokens = pending_;
  assert(tokens.empty());
  // Level 5 parses in ranges of up to kOptimalRange bytes, each ending at
  // the latest at the next record's offset; their candidates come first.
  std::optional<RangesAhead<LzMatchList>> ahead;
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t nextRange = 0;
  if (optimal_) {
    for (size_t at = start, r = 0; at < end;) {
      while (r < records.size() && start + records[r].offset <= at) r++;
      const size_t limit = r < records.size() ? start + records[r].offset : end;
      const size_t to = std::min(limit, at + kOptimalRange);
      ranges.push_back({at, to});
      at = to;
    }
    ahead.emplace(
        ranges.size(), [&](size_t k, LzMatchList& list) { collectMatches(ranges[k].first, ranges[k].second, list); },
        matchThread_, aheadLists_);
  }
  for (;;) {
    // Records due here, and the point the next match must not cross.
    while (nextRecord < records.size() && start + records[nextRecord].offset == pos) {
      tokens.push_back(Token{kFilterRecord, 0, 0, static_cast<uint32_t>(nextRecord), 0});
      nextRecord++;
    }
    if (pos >= end) break;
    const size_t limit = nextRecord < records.size() ? start + records[nextRecord].offset : end;
    if (tokens.size() >= kSplitTokens) writeBlocks(false, false);
    if (optimal_) {
      size_t to = std::min(limit, pos + kOptimalRange);
      assert(ranges[nextRange] == std::make_pair(pos, to));
      LzMatchList& list = ahead->take(nextRange++);
      std::swap(matches_, list);
      parseOptimal(pos, to);
      std::swap(matches_, list);
      pos = to;
      continue;
    }
    insertUpTo(pos);
    Match m = findMatch(pos, limit);
    while (lazy_ && m.score > 0 && m.length < niceLength_ && pos + 1 < limit) {
      insertUpTo(pos + 1);
      Match next = findMatch(pos + 1, limit);
      if (next.score <= m.score) break;
      tokens.push_back(Token{kLiteral, history_[pos], 0, 1, 0});
      pos++;
      m = next;
    }
    if (m.score <= 0) {
      tokens.push_back(Token{kLiteral, history_[pos], 0, 1, 0});
      pos++;
      continue;
    }
    takeMatch(m, tokens);
    pos += m.length;
  }
  writeBlocks(true, nextNeedsHeader);
  records_ = nullptr;
  return writer_.takeBytes();
}

// Marks the long matches whose low distance part comes from the repeat
// mark: a mark is set where this large distance and the next 15 of the
// block share the previous low value, so no mark outlives its block.
void LzEncoder::planLowMarks(Token* tokens, size_t count, uint32_t prevLow) {
  std::vector<size_t> large;
  std::vector<uint8_t> lows;
  for (size_t i = 0; i < count; i++) {
    Token& t = tokens[i];
    if (t.kind != kLongMatch) continue;
    t.lowMark = 0;
    uint32_t slot = fastDistanceSlot(t.distance);
    if (slot < 10) continue;
    large.push_back(i);
    lows.push_back(static_cast<uint8_t>(lowPart(t.distance, slot)));
  }
  int32_t repeat = 0;
  for (size_t k = 0; k < large.size(); k++) {
    Token& t = tokens[large[k]];
    if (repeat > 0) {
      t.lowMark = 2;
      repeat--;
      continue;
    }
    bool run = lows[k] == prevLow && k + 15 < large.size();
    for (size_t j = k + 1; run && j <= k + 15; j++) run = lows[j] == prevLow;
    if (run) {
      t.lowMark = 1;
      repeat = 15;
    } else {
      prevLow = lows[k];
    }
  }
}

void LzEncoder::countSymbols(const Token* tokens, size_t count, uint32_t* freq) {
  std::fill(freq, freq + kTableLengths, 0);
  for (size_t i = 0; i < count; i++) countLzSymbols(tokens[i], freq);
  freq[kSymEndOfBlock]++;
}

void LzEncoder::writeBlocks(bool entryEnd, bool nextNeedsHeader) {
  if (pending_.empty()) {
    // An empty entry still ends with its end-of-block code.
    if (entryEnd) emitBlock(pending_.data(), 0, true, nextNeedsHeader);
    return;
  }
  const std::vector<size_t>& ends = splitter_.split(pending_.data(), pending_.size());
  // The last block waits for the tokens still to come, unless the entry
  // ends or it fills most of the run (the run must shrink, or the next
  // token would split the same run again).
  size_t stop = ends.size() > 1 ? ends[ends.size() - 2] : 0;
  if (entryEnd || pending_.size() - stop > kSplitTokens / 2) stop = pending_.size();
  size_t begin = 0;
  for (size_t end : ends) {
    if (end > stop) break;
    while (begin < end) {
      const size_t n = maxBlockTokens_ != 0 ? std::min(maxBlockTokens_, end - begin) : end - begin;
      emitBlock(pending_.data() + begin, n, entryEnd && begin + n == pending_.size(), nextNeedsHeader);
      begin += n;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(begin));
}

void LzEncoder::emitBlock(Token* tokens, size_t count, bool lastBlock, bool nextNeedsHeader) {
  uint32_t freq[kTableLengths];
  constexpr uint64_t kNoCode = UINT64_MAX;
  auto dataCost = [&](const uint8_t* lengths) -> uint64_t {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < kTableLengths; i++) {
      if (freq[i] == 0) continue;
      if (lengths[i] == 0) return kNoCode;
      bits += uint64_t(freq[i]) * lengths[i];
    }
    return bits;
  };

  // Going on with the tables the decoder already holds (only at the start
  // of a solid entry whose predecessor left them valid).
  bool reuse = false;
  uint64_t reuseCost = kNoCode;
  if (!writer_.expectsHeader()) {
    assert(writer_.lowDistRepeat() == 0);
    planLowMarks(tokens, count, writer_.prevLowDistance());
    countSymbols(tokens, count, freq);
    reuseCost = dataCost(writer_.tableLengths());
  }

  planLowMarks(tokens, count, 0);
  countSymbols(tokens, count, freq);
  uint8_t lengths[kTableLengths];
  makeTableLengths(freq, lengths, lastBlock && !nextNeedsHeader);
  uint64_t absoluteCost = writer_.blockHeaderCost(lengths, false);
  uint64_t deltaCost = writer_.blockHeaderCost(lengths, true);
  bool delta = deltaCost < absoluteCost;
  uint64_t freshCost = std::min(absoluteCost, deltaCost) + dataCost(lengths);
  if (!writer_.expectsHeader()) {
    freshCost += writer_.mainLength(kSymEndOfBlock) + 1;
    reuse = reuseCost != kNoCode && reuseCost <= freshCost;
  }

  if (reuse) {
    planLowMarks(tokens, count, writer_.prevLowDistance());
  } else {
    if (!writer_.expectsHeader()) writer_.writeEndOfBlock(true);
    writer_.writeBlockHeader(lengths, delta);
  }
  for (size_t i = 0; i < count; i++) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case kLiteral:
        writer_.writeLiteral(t.index);
        break;
      case kRepeatLast:
        writer_.writeRepeatLast();
        break;
      case kRepeatMatch:
        writer_.writeRepeatMatch(t.index, t.length);
        break;
      case kShortMatch:
        writer_.writeShortMatch(t.distance);
        break;
      case kLongMatch:
        writer_.writeLongMatch(t.length, t.distance, t.lowMark == 1);
        break;
      case kFilterRecord: {
        const std::vector<uint8_t>& bytes = (*records_)[t.length].bytes;
        writer_.writeFilterRecordBytes(bytes.data(), bytes.size());
        break;
      }
    }
  }
  if (lastBlock) {
    writer_.writeEndOfBlock(false, !nextNeedsHeader);
  } else {
    writer_.writeEndOfBlock(true);
  }
}

}  // namespace qbx
