// The PPM context model (PPMd variant H): contexts, binary contexts, secondary
// escape estimation, masking, rescaling and the model update.
//
// Design
// - One model serves the decoder (src/decode/ppm_decoder.cpp) and the
//   packer's encoder. Everything that changes the model is a member of
//   PpmModel; the two symbol loops, decodeSymbol and encodeSymbol, differ only
//   in how they talk to their range coder. Both are templates on the coder,
//   so a test can drive the same model with another coder.
// - The model lives in the PpmMemory heap. Heap contents hold 32-bit
//   references (offsets from the heap's start); the model's own fields hold
//   references too (0 = none) and are turned into pointers only inside a call.
// - Every update rule, constant and tie-break here is part of the format: the
//   decoder must rebuild exactly the model the encoder had.
//
// Coder interface (decoding):
//   uint32_t getCount(uint32_t total)   value in [0, total) for a valid stream;
//                                       >= total signals damage
//   void decode(uint32_t low, uint32_t size)   consume [low, low + size) and
//                                       normalise
//   bool decodeBit(uint32_t p)          binary context: true when the
//                                       predicted symbol (probability
//                                       p / 16384) was coded; consumes and
//                                       normalises
// Coder interface (encoding):
//   void encode(uint32_t low, uint32_t size, uint32_t total)
//   void encodeBit(bool escape, uint32_t p)
#pragma once
#include <cstdint>
#include <cstring>

#include "decode/ppm_memory.h"

namespace qbx {

// A symbol state: 6 bytes (symbol, freq, next), next being a reference to
// the child context, a text position or none. Halves keep it 2-aligned.
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint16_t nextLow;
  uint16_t nextHigh;

  uint32_t next() const { return nextLow | static_cast<uint32_t>(nextHigh) << 16; }
  void setNext(uint32_t ref) {
    nextLow = static_cast<uint16_t>(ref);
    nextHigh = static_cast<uint16_t>(ref >> 16);
  }
};
static_assert(sizeof(PpmState) == 6, "a state takes 6 bytes");

// A context: one 12-byte unit. Bytes 2-7 hold either freqSum and the state
// table reference (stateCount >= 2) or the only state (stateCount == 1).
struct PpmContext {
  uint16_t stateCount;
  uint16_t freqSum;
  uint16_t statesLow;
  uint16_t statesHigh;
  uint16_t parentLow;
  uint16_t parentHigh;

  uint32_t states() const { return statesLow | static_cast<uint32_t>(statesHigh) << 16; }
  void setStates(uint32_t ref) {
    statesLow = static_cast<uint16_t>(ref);
    statesHigh = static_cast<uint16_t>(ref >> 16);
  }
  uint32_t parent() const { return parentLow | static_cast<uint32_t>(parentHigh) << 16; }
  void setParent(uint32_t ref) {
    parentLow = static_cast<uint16_t>(ref);
    parentHigh = static_cast<uint16_t>(ref >> 16);
  }
  PpmState* onlyState() { return reinterpret_cast<PpmState*>(&freqSum); }
};
static_assert(sizeof(PpmContext) == 12, "a context takes one unit");

struct SeeContext {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

class PpmModel {
 public:
  static constexpr int kFreqLimit = 124;
  static constexpr uint32_t kBinScale = 1 << 14;
  static constexpr int kMaxOrder = 64;

  // Sets maxOrder and the constant tables, then restarts (the heap must
  // exist: memory.start has run).
  void startModel(int order);
  // Lays the heap out afresh and builds the order-0 root.
  void restartModel();

  template <class Decoder>
  int32_t decodeSymbol(Decoder& rc);

  // --- the pieces both symbol loops share --------------------------------
  PpmContext* context(uint32_t ref) const {
    return reinterpret_cast<PpmContext*>(memory.fromRef(ref));
  }
  PpmState* stateAt(uint32_t ref) const {
    return reinterpret_cast<PpmState*>(memory.fromRef(ref));
  }
  // A context or table reference must lie above the text area and not past
  // the heap's limit.
  bool isUnitRef(uint32_t ref) const {
    return ref > memory.toRef(memory.textPos) && ref <= memory.toRef(memory.heapLimit);
  }

  // Binary context: the probability slot for ctx (sets topBitsFlag).
  uint16_t* binarySlot(PpmContext* ctx) {
    PpmState* s = ctx->onlyState();
    topBitsFlag = topBitFlag[stateAt(hitState)->symbol];
    const PpmContext* parent = context(ctx->parent());
    return &binProb[(s->freq - 1) & 127]
                    [countToBinColumn[(parent->stateCount - 1) & 255] + prevHit + topBitsFlag +
                     2 * topBitFlag[s->symbol] + ((runCount >> 26) & 0x20)];
  }
  void binaryHit(PpmContext* ctx, uint16_t* slot) {
    PpmState* s = ctx->onlyState();
    hitState = memory.toRef(s);
    if (s->freq < 128) ++s->freq;
    uint32_t p = *slot;
    *slot = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
    prevHit = 1;
    runCount = static_cast<int32_t>(static_cast<uint32_t>(runCount) + 1);  // wraps, never overflows
  }
  void binaryEscape(PpmContext* ctx, uint16_t* slot) {
    uint32_t p = *slot;
    p -= (p + 32) >> 7;
    *slot = static_cast<uint16_t>(p);
    escapeInit = kEscapeByMean[p >> 10];
    maskedCount = 1;
    symbolMask[ctx->onlyState()->symbol] = maskStamp;
    prevHit = 0;
    hitState = 0;
  }

  // Several symbols: hit on the first state (total = freqSum before).
  void firstHit(PpmContext* ctx, PpmState* p, uint32_t total) {
    prevHit = 2u * p->freq > total ? 1 : 0;
    runCount = static_cast<int32_t>(static_cast<uint32_t>(runCount) + prevHit);
    hitState = memory.toRef(p);
    p->freq += 4;
    ctx->freqSum += 4;
    if (p->freq > kFreqLimit) rescale(ctx);
  }
  // Hit on state p[i], i >= 1 (prevHit already 0).
  void laterHit(PpmContext* ctx, PpmState* p) {
    hitState = memory.toRef(p);
    p->freq += 4;
    ctx->freqSum += 4;
    if (p[0].freq > p[-1].freq) {
      PpmState t = p[0];
      p[0] = p[-1];
      p[-1] = t;
      hitState = memory.toRef(p - 1);
      if (p[-1].freq > kFreqLimit) rescale(ctx);
    }
  }
  // Escape from a context with n states starting at p.
  void escapeFrom(PpmState* p, uint32_t n) {
    topBitsFlag = topBitFlag[stateAt(hitState)->symbol];
    for (uint32_t i = 0; i < n; ++i) symbolMask[p[i].symbol] = maskStamp;
    maskedCount = static_cast<int32_t>(n);
    hitState = 0;
  }

  // Escape estimate for ctx with d = stateCount - maskedCount unmasked
  // symbols (d >= 1); returns the estimator and sets e.
  SeeContext* escapeEstimate(PpmContext* ctx, int32_t d, uint32_t& e) {
    int32_t n = ctx->stateCount;
    if (n == 256) {
      e = 1;
      return &seeFallback;
    }
    int32_t parentCount = context(ctx->parent())->stateCount;
    SeeContext* see = &seeContexts[countToSeeRow[(d - 1) & 255]]
                                  [(d < parentCount - n ? 1 : 0) +
                                   (ctx->freqSum < 11 * n ? 2 : 0) +
                                   (maskedCount > d ? 4 : 0) + topBitsFlag];
    uint32_t r = see->sum >> see->shift;
    see->sum = static_cast<uint16_t>(see->sum - r);
    e = r + (r == 0 ? 1 : 0);
    return see;
  }
  // Symbol s decoded after an escape, with estimator see.
  void maskedHit(PpmContext* ctx, PpmState* s, SeeContext* see) {
    if (see->shift < 7 && --see->count == 0) {
      see->sum = static_cast<uint16_t>(see->sum + see->sum);
      see->count = static_cast<uint8_t>(3 << see->shift);
      ++see->shift;
    }
    hitState = memory.toRef(s);
    s->freq += 4;
    ctx->freqSum += 4;
    if (s->freq > kFreqLimit) rescale(ctx);
    ++maskStamp;
    runCount = runCountStart;
  }
  // Escape again after an escape: the collected states are masked.
  void maskedEscape(PpmContext* ctx, PpmState* const* collected, int32_t count,
                    SeeContext* see, uint32_t total) {
    for (int32_t i = 0; i < count; ++i) symbolMask[collected[i]->symbol] = maskStamp;
    see->sum = static_cast<uint16_t>(see->sum + total);
    maskedCount = ctx->stateCount;
  }

  // After a symbol: move to its child context or update the model.
  void afterSymbol() {
    PpmState* s = stateAt(hitState);
    if (orderDrop == 0 && s->next() > memory.toRef(memory.textPos)) {
      currentContext = topContext = s->next();
    } else {
      updateModel();
      if (maskStamp == 0) {
        maskStamp = 1;
        std::memset(symbolMask, 0, sizeof(symbolMask));
      }
    }
  }

  int32_t failMidSymbol() {
    currentContext = 0;
    return -1;
  }

  void rescale(PpmContext* ctx);
  void updateModel();
  uint32_t createChildren(bool skip, PpmState* p1);

  static const uint16_t kBinEscapeInit[8];
  static const uint8_t kEscapeByMean[16];

  PpmMemory memory;
  SeeContext seeContexts[25][16];
  SeeContext seeFallback = {0, 7, 0};
  uint32_t currentContext = 0;
  uint32_t topContext = 0;
  uint32_t hitState = 0;
  int32_t maskedCount = 0;
  int32_t escapeInit = 0;
  int32_t orderDrop = 0;
  int32_t maxOrder = 0;
  int32_t runCount = 0;
  int32_t runCountStart = 0;
  uint8_t symbolMask[256];
  uint8_t maskStamp = 1;
  uint8_t prevHit = 0;
  uint8_t topBitsFlag = 0;
  uint8_t countToSeeRow[256];
  uint8_t countToBinColumn[256];
  uint8_t topBitFlag[256];
  uint16_t binProb[128][64];
};

// Decodes one symbol: 0..255, or -1 when the data (or a reference) is bad.
template <class Decoder>
int32_t PpmModel::decodeSymbol(Decoder& rc) {
  if (!isUnitRef(currentContext)) return -1;
  PpmContext* ctx = context(currentContext);
  if (ctx->stateCount != 1) {
    if (!isUnitRef(ctx->states())) return -1;
    PpmState* p = stateAt(ctx->states());
    uint32_t total = ctx->freqSum;
    uint32_t v = rc.getCount(total);
    if (v >= total) return -1;
    uint32_t hi = p->freq;
    if (v < hi) {
      rc.decode(0, hi);
      firstHit(ctx, p, total);
    } else {
      if (hitState == 0) return -1;
      prevHit = 0;
      uint32_t n = ctx->stateCount;
      uint32_t i = 1;
      for (; i < n; ++i) {
        hi += p[i].freq;
        if (hi > v) break;
      }
      if (i < n) {
        rc.decode(hi - p[i].freq, p[i].freq);
        laterHit(ctx, p + i);
      } else {
        rc.decode(hi, total - hi);
        escapeFrom(p, n);
      }
    }
  } else {
    if (hitState == 0) return -1;  // only after an earlier data error
    uint16_t* slot = binarySlot(ctx);
    if (rc.decodeBit(*slot)) {
      binaryHit(ctx, slot);
    } else {
      binaryEscape(ctx, slot);
    }
  }

  // Past this point an error leaves the model between two contexts (orderDrop,
  // currentContext and the masks moved on): it is unusable until a restart,
  // so currentContext becomes none (decodeChar and a block that continues
  // the model then fail).
  while (hitState == 0) {
    do {
      ++orderDrop;
      currentContext = ctx->parent();
      if (!isUnitRef(currentContext)) return failMidSymbol();
      ctx = context(currentContext);
    } while (ctx->stateCount == maskedCount);

    int32_t n = ctx->stateCount;
    int32_t d = n - maskedCount;
    if (d <= 0 || n > 256 || !isUnitRef(ctx->states())) return failMidSymbol();
    uint32_t e;
    SeeContext* see = escapeEstimate(ctx, d, e);
    PpmState* collected[256];
    PpmState* p = stateAt(ctx->states());
    uint32_t hi = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < n && count < d; ++i) {
      if (symbolMask[p[i].symbol] != maskStamp) {
        hi += p[i].freq;
        collected[count++] = p + i;
      }
    }
    uint32_t total = e + hi;
    uint32_t v = rc.getCount(total);
    if (v >= total) return failMidSymbol();
    if (v < hi) {
      uint32_t sum = 0;
      PpmState* s;
      int32_t k = 0;
      for (;;) {
        s = collected[k++];
        sum += s->freq;
        if (sum > v) break;
      }
      rc.decode(sum - s->freq, s->freq);
      maskedHit(ctx, s, see);
    } else {
      rc.decode(hi, total - hi);
      maskedEscape(ctx, collected, count, see, total);
    }
  }

  int32_t c = stateAt(hitState)->symbol;
  afterSymbol();
  return c;
}

}  // namespace qbx
