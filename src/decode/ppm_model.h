// The PPM context model (PPMd variant H): contexts, binary contexts, secondary
// escape estimation, masking, rescaling and the model update.
//
// Design
// - One model serves the decoder (src/decode/ppm_decoder.cpp) and the
//   packer's encoder, through one symbol loop, codeSymbol. The loop is a
//   template on its side: a side codes each choice the loop meets (which
//   state of a context, the binary context's symbol or an escape, which
//   unmasked state after an escape), PpmDecodingSide by reading it from a
//   range decoder, PpmEncodingSide by writing the symbol it was given to a
//   range encoder. Everything else, every change to the model included, is
//   the loop's own, so decoder and encoder cannot drift apart. A test can
//   drive the same loop with another coder.
// - The model's state is private: its users start it, stop it and code
//   symbols. A failed allocation during the update is reported to the
//   caller of the update, which restarts the model.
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

  // Makes a heap of megabytes * 2^20 bytes (kept when the size is the same
  // as before) and starts a model of this order in it (2..64).
  void start(uint32_t megabytes, int order) {
    memory.start(megabytes);
    startModel(order);
  }
  // Frees the heap: the model is unusable until the next start.
  void stop() {
    memory.stop();
    currentContext = topContext = hitState = 0;
  }
  bool hasHeap() const { return memory.hasHeap(); }
  // False after a data error left the model between two contexts, and
  // before the first start: only a start makes it usable again.
  bool usable() const { return currentContext != 0; }
  int order() const { return maxOrder; }
  uint32_t heapSize() const { return memory.heapSize; }

  // Decodes one symbol: 0..255, or -1 when the data (or a reference) is bad.
  template <class Decoder>
  int32_t decodeSymbol(Decoder& rc);
  // Encodes symbol c (0..255); -1 only when the model cannot code it (a
  // broken model: never for one the encoder alone has driven).
  template <class Encoder>
  int32_t encodeSymbol(Encoder& rc, int c);

 private:
  friend struct PpmModelProbe;  // tests look inside

  template <class Side>
  int32_t codeSymbol(Side& side);

  // Sets maxOrder and the constant tables, then restarts (the heap must
  // exist: memory.start has run).
  void startModel(int order);
  // Lays the heap out afresh and builds the order-0 root.
  void restartModel();

  // --- the steps of the symbol loop -----------------------------------------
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

  // After a symbol: move to its child context or update the model; an
  // update that runs out of memory restarts the model, and a restart (or
  // a mask stamp that wrapped) clears the masks.
  void afterSymbol() {
    PpmState* s = stateAt(hitState);
    if (orderDrop == 0 && s->next() > memory.toRef(memory.textPos)) {
      currentContext = topContext = s->next();
      return;
    }
    if (!updateModel()) {
      restartModel();
      maskStamp = 0;
    }
    if (maskStamp == 0) {
      maskStamp = 1;
      std::memset(symbolMask, 0, sizeof(symbolMask));
    }
  }

  int32_t failMidSymbol() {
    currentContext = 0;
    return -1;
  }

  void rescale(PpmContext* ctx);
  // False when an allocation failed (the model must restart).
  bool updateModel();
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

// The decoding side: each choice is read from the range decoder.
template <class Decoder>
struct PpmDecodingSide {
  Decoder& rc;

  // A context of n >= 2 states at p whose frequencies and escape sum to
  // total: the coded state's index, n for an escape, -1 for damage.
  int32_t choose(const PpmState* p, uint32_t n, uint32_t total) {
    const uint32_t v = rc.getCount(total);
    if (v >= total) return -1;
    uint32_t hi = p[0].freq;
    if (v < hi) {
      rc.decode(0, hi);
      return 0;
    }
    uint32_t i = 1;
    for (; i < n; ++i) {
      hi += p[i].freq;
      if (hi > v) break;
    }
    if (i < n) {
      rc.decode(hi - p[i].freq, p[i].freq);
    } else {
      rc.decode(hi, total - hi);
    }
    return static_cast<int32_t>(i);
  }
  // A binary context: true when its only symbol was coded.
  bool chooseOnly(uint8_t /*symbol*/, uint32_t probability) { return rc.decodeBit(probability); }
  // After an escape: one of the count unmasked states (their frequencies
  // sum to hi), count for another escape, -1 for damage.
  int32_t chooseMasked(PpmState* const* collected, int32_t count, uint32_t hi, uint32_t total) {
    const uint32_t v = rc.getCount(total);
    if (v >= total) return -1;
    if (v >= hi) {
      rc.decode(hi, total - hi);
      return count;
    }
    uint32_t sum = 0;
    int32_t k = 0;
    for (;; ++k) {
      sum += collected[k]->freq;
      if (sum > v) break;
    }
    rc.decode(sum - collected[k]->freq, collected[k]->freq);
    return k;
  }
};

// The encoding side: each choice is the one that leads to symbol, written
// to the range encoder.
template <class Encoder>
struct PpmEncodingSide {
  Encoder& rc;
  int symbol;

  int32_t choose(const PpmState* p, uint32_t n, uint32_t total) {
    uint32_t hi = 0;
    uint32_t i = 0;
    for (; i < n; ++i) {
      if (p[i].symbol == symbol) break;
      hi += p[i].freq;
    }
    rc.encode(hi, i < n ? p[i].freq : total - hi, total);
    return static_cast<int32_t>(i);
  }
  bool chooseOnly(uint8_t only, uint32_t probability) {
    const bool hit = only == symbol;
    rc.encodeBit(!hit, probability);
    return hit;
  }
  int32_t chooseMasked(PpmState* const* collected, int32_t count, uint32_t hi, uint32_t total) {
    uint32_t low = 0;
    int32_t k = 0;
    for (; k < count; ++k) {
      if (collected[k]->symbol == symbol) break;
      low += collected[k]->freq;
    }
    if (k < count) {
      rc.encode(low, collected[k]->freq, total);
    } else {
      rc.encode(hi, total - hi, total);
    }
    return k;
  }
};

template <class Decoder>
int32_t PpmModel::decodeSymbol(Decoder& rc) {
  PpmDecodingSide<Decoder> side{rc};
  return codeSymbol(side);
}

template <class Encoder>
int32_t PpmModel::encodeSymbol(Encoder& rc, int c) {
  PpmEncodingSide<Encoder> side{rc, c};
  return codeSymbol(side);
}

// One symbol through the model: 0..255, or -1 when the model (or, decoding,
// the data) is bad.
template <class Side>
int32_t PpmModel::codeSymbol(Side& side) {
  if (!isUnitRef(currentContext)) return -1;
  PpmContext* ctx = context(currentContext);
  if (ctx->stateCount != 1) {
    if (!isUnitRef(ctx->states())) return -1;
    PpmState* p = stateAt(ctx->states());
    const uint32_t total = ctx->freqSum;
    const uint32_t n = ctx->stateCount;
    const int32_t i = side.choose(p, n, total);
    if (i < 0) return -1;
    if (i == 0) {
      firstHit(ctx, p, total);
    } else {
      if (hitState == 0) return -1;  // only after an earlier data error
      prevHit = 0;
      if (static_cast<uint32_t>(i) < n) {
        laterHit(ctx, p + i);
      } else {
        escapeFrom(p, n);
      }
    }
  } else {
    if (hitState == 0) return -1;  // only after an earlier data error
    uint16_t* slot = binarySlot(ctx);
    if (side.chooseOnly(ctx->onlyState()->symbol, *slot)) {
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

    const int32_t n = ctx->stateCount;
    const int32_t d = n - maskedCount;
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
    const uint32_t total = e + hi;
    const int32_t k = side.chooseMasked(collected, count, hi, total);
    if (k < 0) return failMidSymbol();
    if (k < count) {
      maskedHit(ctx, collected[k], see);
    } else {
      maskedEscape(ctx, collected, count, see, total);
    }
  }

  const int32_t c = stateAt(hitState)->symbol;
  afterSymbol();
  return c;
}

}  // namespace qbx
