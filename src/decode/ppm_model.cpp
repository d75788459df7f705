// The PPM model's slow paths: start and restart, rescaling, the model
// update and the creation of child contexts (see ppm_model.h).
#include "decode/ppm_model.h"

#include <cstring>

namespace qbx {

// Each value k seeds column k of binProb (and its copies k+8 up to k+56) as kBinScale - value /
// (row + 2), so deeper rows start nearer kBinScale.
const uint16_t PpmModel::kBinEscapeInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                              0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by a binary slot's probability >> 10; since slots stay below 2^14, the index is 0..15,
// and the chosen value later becomes escapeInit in updateModel.
const uint8_t PpmModel::kEscapeByMean[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

void PpmModel::startModel(int order) {
  maskStamp = 1;
  maxOrder = order;
  // restartModel reads maxOrder, so it must be set first; the tables below are read only while
  // coding, not by the restart.
  restartModel();

  // Indexed by the parent's stateCount - 1: a parent with 1 state gives column 0, 2 gives 2, 3..11
  // give 4, 12 or more give 6.
  countToBinColumn[0] = 0;
  countToBinColumn[1] = 2;
  for (int i = 2; i <= 10; ++i) countToBinColumn[i] = 4;
  for (int i = 11; i < 256; ++i) countToBinColumn[i] = 6;

  // 0, 1, 2, then value 3 once, 4 twice, 5 three times, ...
  for (int i = 0; i < 3; ++i) countToSeeRow[i] = static_cast<uint8_t>(i);
  int value = 3;
  int left = 1;
  // Values 3..24 fill 1 + 2 + ... + 22 = 253 entries, exactly i = 3..255, so no row passes 24 and
  // every index stays inside the 25 seeContexts rows.
  for (int i = 3; i < 256; ++i) {
    countToSeeRow[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      ++value;
      left = value - 2;
    }
  }

  // The 0 or 8 lands in binarySlot as topBitsFlag and doubled as 16, and in escapeEstimate it
  // picks the upper 8 of the 16 columns.
  for (int i = 0; i < 256; ++i) topBitFlag[i] = i < 64 ? 0 : 8;
  // With shift 7, maskedHit never adapts this estimator; escapeEstimate returns it for 256-state
  // contexts without reading sum.
  seeFallback.shift = 7;
}

void PpmModel::restartModel() {
  std::memset(symbolMask, 0, sizeof(symbolMask));
  memory.init();
  // While runCount stays negative, (runCount >> 26) & 0x20 adds 32 to the binary column; with
  // order 6 it starts at -7, and seven binary hits bring it to 0.
  runCountStart = -(maxOrder < 12 ? maxOrder : 12) - 1;

  PpmContext* root = reinterpret_cast<PpmContext*>(memory.allocContext());
  root->setParent(0);
  root->stateCount = 256;
  // The 256 states of freq 1 sum to 256, which leaves a count of 1 for the escape.
  root->freqSum = 257;
  // (256 + 1) / 2 = 128 units hold 256 six-byte states.
  PpmState* states = reinterpret_cast<PpmState*>(memory.allocUnits(128));
  root->setStates(memory.toRef(states));
  for (int i = 0; i < 256; ++i) {
    states[i].symbol = static_cast<uint8_t>(i);
    states[i].freq = 1;
    states[i].setNext(0);
  }
  currentContext = topContext = memory.toRef(root);
  // hitState must name a real state, because escapeFrom and binarySlot read its symbol and
  // codeSymbol refuses later choices while it is 0.
  hitState = memory.toRef(states);

  orderDrop = maxOrder;
  runCount = runCountStart;
  prevHit = 0;

  for (int i = 0; i < 128; ++i) {
    for (int k = 0; k < 8; ++k) {
      // Row i serves an only state of freq i + 1, as binarySlot indexes rows by freq - 1.
      uint16_t v = static_cast<uint16_t>(kBinScale - kBinEscapeInit[k] / (i + 2));
      for (int m = 0; m < 64; m += 8) binProb[i][k + m] = v;
    }
  }
  for (int i = 0; i < 25; ++i) {
    for (int k = 0; k < 16; ++k) {
      // With shift 3 the first estimate is sum >> 3 = 5i + 10, so row 0 starts at 10.
      seeContexts[i][k].sum = static_cast<uint16_t>((5 * i + 10) * 8);
      seeContexts[i][k].shift = 3;
      seeContexts[i][k].count = 4;
    }
  }
}

// Halves the frequencies of ctx (the current context, holding hitState).
void PpmModel::rescale(PpmContext* ctx) {
  int32_t n = ctx->stateCount;
  PpmState* p = stateAt(ctx->states());
  // Rotates the hit state to the front, shifting the states ahead of it down by one.
  for (PpmState* s = stateAt(hitState); s != p; --s) {
    PpmState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
  }
  p[0].freq += 4;
  ctx->freqSum += 4;
  // After the loop subtracts every other freq, esc is left holding the escape count.
  int32_t esc = ctx->freqSum - p[0].freq;
  // Rounding up while orderDrop != 0 keeps a freq of 1 at (1 + 1) >> 1 = 1; at orderDrop 0 it
  // becomes 0, and such states are dropped below.
  int32_t a = orderDrop != 0 ? 1 : 0;
  p[0].freq = static_cast<uint8_t>((p[0].freq + a) >> 1);
  int32_t sum = p[0].freq;
  for (int32_t i = 1; i < n; ++i) {
    esc -= p[i].freq;
    p[i].freq = static_cast<uint8_t>((p[i].freq + a) >> 1);
    sum += p[i].freq;
    // Insertion keeps the table sorted by descending freq, so zero freqs collect at its end.
    if (p[i].freq > p[i - 1].freq) {
      PpmState t = p[i];
      int32_t j = i;
      do {
        p[j] = p[j - 1];
      } while (--j > 0 && t.freq > p[j - 1].freq);
      p[j] = t;
    }
  }

  if (p[n - 1].freq == 0) {
    int32_t z = 0;
    while (z < n && p[n - 1 - z].freq == 0) ++z;
    // Counts of the dropped states move to the escape.
    esc += z;
    ctx->stateCount = static_cast<uint16_t>(n - z);
    if (ctx->stateCount == 1) {
      // The state is copied before freeUnits, because the freed block's first bytes receive a
      // free-list link. Example: esc 4 takes freq 10 to 5 (esc 2), then to 3 (esc 1).
      PpmState s = p[0];
      do {
        s.freq = static_cast<uint8_t>(s.freq - (s.freq >> 1));
        esc >>= 1;
      } while (esc > 1);
      memory.freeUnits(reinterpret_cast<uint8_t*>(p), (n + 1) / 2);
      *ctx->onlyState() = s;
      hitState = memory.toRef(ctx->onlyState());
      return;
    }
  }

  // The escape is halved rounding up, so an esc of 5 adds 3.
  ctx->freqSum = static_cast<uint16_t>(sum + esc - (esc >> 1));
  int32_t newCount = ctx->stateCount;
  // The table shrinks only when its unit count changes: 7 states take 4 units and 6 take 3, but 8
  // and 7 both take 4.
  if ((n + 1) / 2 != (newCount + 1) / 2) {
    uint8_t* table = memory.shrinkUnits(reinterpret_cast<uint8_t*>(p), (n + 1) / 2,
                                        (newCount + 1) / 2);
    ctx->setStates(memory.toRef(table));
  }
  hitState = ctx->states();
}

// Builds the missing child contexts of the current position. Returns the
// deepest context, or 0 when memory ran out.
uint32_t PpmModel::createChildren(bool skip, PpmState* p1) {
  PpmContext* pc = context(currentContext);
  PpmState* hit = stateAt(hitState);
  const uint32_t up = hit->next();
  const uint8_t symbol = hit->symbol;
  // The states that must point at the new chain, deepest first.
  PpmState* list[kMaxOrder];
  int count = 0;
  PpmState* p = nullptr;

  // Walk up from the current context while the states on the way still
  // lead to up (the successor of the symbol); they all get the new child.
  // p1, when given, is the symbol's state in the parent, already found.
  bool walk = true;
  if (!skip) {
    list[count++] = hit;
    walk = pc->parent() != 0;
  }
  while (walk) {
    if (p1 != nullptr) {
      p = p1;
      p1 = nullptr;
      pc = context(pc->parent());
    } else {
      if (pc->parent() == 0) break;
      pc = context(pc->parent());
      if (pc->stateCount != 1) {
        p = stateAt(pc->states());
        PpmState* end = p + pc->stateCount;
        while (p != end && p->symbol != symbol) ++p;
        if (p == end) return 0;  // the parent lacks the symbol: not a model state
      } else {
        p = pc->onlyState();
      }
    }
    // This context already has a child for the symbol; it becomes the parent of the chain to be
    // built.
    if (p->next() != up) {
      pc = context(p->next());
      break;
    }
    if (count == kMaxOrder) return 0;
    list[count++] = p;
  }

  if (count == 0) return memory.toRef(pc);

  PpmState u;
  // up is a text position; the new state predicts the byte stored there and points one byte
  // further.
  u.symbol = memory.base()[up];
  u.setNext(up + 1);
  if (pc->stateCount != 1) {
    if (memory.toRef(pc) <= memory.toRef(memory.textPos)) return 0;
    PpmState* q = stateAt(pc->states());
    PpmState* end = q + pc->stateCount;
    while (q != end && q->symbol != u.symbol) ++q;
    if (q == end) return 0;
    int32_t cf = q->freq - 1;
    int32_t s0 = pc->freqSum - pc->stateCount - cf;
    // cf is the symbol's count above 1 and s0 the rest. Example: cf 10, s0 10 gives 1 + 49 / 20 =
    // 3; cf 3, s0 20 gives 1.
    u.freq = static_cast<uint8_t>(
        1 + (2 * cf <= s0 ? (5 * cf > s0 ? 1 : 0) : (2 * cf + 3 * s0 - 1) / (2 * s0)));
  } else {
    u.freq = pc->onlyState()->freq;
  }

  // Takes the highest listed state first, so each new context hangs under the previous one and pc
  // ends as the deepest.
  do {
    PpmContext* c = reinterpret_cast<PpmContext*>(memory.allocContext());
    if (c == nullptr) return 0;
    c->stateCount = 1;
    *c->onlyState() = u;
    c->setParent(memory.toRef(pc));
    list[--count]->setNext(memory.toRef(c));
    pc = c;
  } while (count != 0);
  return memory.toRef(pc);
}

// Updates the model after the symbol hitState was coded. False when an
// allocation failed: the model is then inconsistent and must restart.
bool PpmModel::updateModel() {
  PpmState* hit = stateAt(hitState);
  const uint8_t fsSymbol = hit->symbol;
  const int32_t fsFreq = hit->freq;
  uint32_t fsNext = hit->next();
  PpmContext* cur = context(currentContext);
  PpmState* p = nullptr;

  if (fsFreq < 31 && cur->parent() != 0) {
    PpmContext* pc = context(cur->parent());
    if (pc->stateCount != 1) {
      p = stateAt(pc->states());
      if (p->symbol != fsSymbol) {
        PpmState* end = p + pc->stateCount;
        do {
          ++p;
        } while (p != end && p->symbol != fsSymbol);
        if (p == end) {
          p = nullptr;  // the parent lacks the symbol: not a model state
        } else if (p[0].freq >= p[-1].freq) {
          PpmState t = p[0];
          p[0] = p[-1];
          p[-1] = t;
          --p;
        }
      }
      if (p != nullptr && p->freq < 115) {
        p->freq += 2;
        pc->freqSum += 2;
      }
    } else {
      p = pc->onlyState();
      if (p->freq < 32) ++p->freq;
    }
  }

  if (orderDrop == 0) {
    uint32_t child = createChildren(true, p);
    if (child == 0) return false;
    currentContext = topContext = child;
    hit->setNext(child);
    return true;
  }

  *memory.textPos++ = fsSymbol;
  uint32_t nextRef = memory.toRef(memory.textPos);
  // Text reaching unitsFloor counts as a failed allocation, so the model restarts.
  if (memory.textPos >= memory.unitsFloor) return false;

  if (fsNext != 0) {
    // A successor at or below the text position is text, not a context, so real child contexts are
    // built first.
    if (fsNext <= nextRef) {
      fsNext = createChildren(false, p);
      if (fsNext == 0) return false;
    }
    if (--orderDrop == 0) {
      nextRef = fsNext;
      if (topContext != currentContext) --memory.textPos;
    }
  } else {
    // With no successor, the state points into the text, and new states elsewhere lead back to the
    // current context.
    hit->setNext(nextRef);
    fsNext = currentContext;
  }

  const int32_t ns = cur->stateCount;
  // The counts above 1 of the current context's other states plus its escape.
  const int32_t s0 = cur->freqSum - ns - (fsFreq - 1);

  for (uint32_t ref = topContext; ref != currentContext;) {
    PpmContext* pc = context(ref);
    const int32_t k = pc->stateCount;
    if (k != 1) {
      // k states fill k / 2 units exactly when k is even, so the table needs one more unit; an odd
      // k leaves a free slot.
      if ((k & 1) == 0) {
        uint8_t* table = memory.expandUnits(memory.fromRef(pc->states()), k / 2);
        if (table == nullptr) return false;
        pc->setStates(memory.toRef(table));
      }
      pc->freqSum = static_cast<uint16_t>(
          pc->freqSum + (2 * k < ns ? 1 : 0) +
          2 * ((4 * k <= ns && pc->freqSum <= 8 * k) ? 1 : 0));
    } else {
      PpmState* table = reinterpret_cast<PpmState*>(memory.allocUnits(1));
      if (table == nullptr) return false;
      *table = *pc->onlyState();
      pc->setStates(memory.toRef(table));
      // The freq doubles, capped at 120.
      table->freq = static_cast<uint8_t>(table->freq < 30 ? table->freq * 2 : 120);
      pc->freqSum = static_cast<uint16_t>(table->freq + escapeInit + (ns > 3 ? 1 : 0));
    }

    // Example: fsFreq 4, freqSum 10, s0 20 gives cf 128 and sf 30; 128 < 180, so cf = 1 + 1 + 1 =
    // 3 and freqSum grows by 3.
    int32_t cf = 2 * fsFreq * (pc->freqSum + 6);
    const int32_t sf = s0 + pc->freqSum;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      pc->freqSum += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      pc->freqSum = static_cast<uint16_t>(pc->freqSum + cf);
    }
    // The new state goes in the slot just past the last one, which the expansion or the odd count
    // left free.
    PpmState* added = stateAt(pc->states()) + k;
    added->symbol = fsSymbol;
    added->freq = static_cast<uint8_t>(cf);
    added->setNext(nextRef);
    pc->stateCount = static_cast<uint16_t>(k + 1);
    ref = pc->parent();
  }
  currentContext = topContext = fsNext;
  return true;
}

}  // namespace qbx
