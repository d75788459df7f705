// The match finder of LZ levels 1 to 3: for each hash of a position's first
// four bytes, one row of the last kSlots positions that had it, newest
// first.
//
// It finds the same candidates as a hash chain walked at most kSlots deep
// (the chain links each position to the previous one with its hash; the
// row holds exactly the first kSlots links of that walk), but where the
// walk waits for one link's cache miss before it can ask for the next, a
// row is one cache line: every candidate is known at once, and the bytes
// of all of them are fetched together. Inserting a position shifts its row
// by one slot (the oldest falls out).
//
// Positions are absolute stream positions + 1 (mod 2^32), 0 for an empty
// slot; the caller rejects candidates outside its window, and so the
// entries of a history it has dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qbxpack/lz_table_memory.h"

namespace qbx {

class LzHashRows {
 public:
  static constexpr uint32_t kSlots = 16;
  static constexpr uint32_t kHashBits = 20;

  LzHashRows() : rows_(size_t(kSlots) << kHashBits) {}

  static uint32_t hash(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  // The row of a hash: kSlots entries, newest first, empty ones (0) last.
  const uint32_t* row(uint32_t hash) const { return rows_.data() + size_t(hash) * kSlots; }

  // Asks for a row that will be needed soon (its insert or search would
  // otherwise wait for it).
  void prefetch(uint32_t hash) const { __builtin_prefetch(rows_.data() + size_t(hash) * kSlots, 1); }

  // Puts position abs (absolute, not + 1) at the front of its hash's row.
  void insert(uint32_t hash, uint32_t abs) {
    uint32_t* r = rows_.data() + size_t(hash) * kSlots;
    // Fixed-size copies through a local compile to a few vector moves
    // (memmove with a size is a library call).
    uint32_t kept[kSlots - 1];
    memcpy(kept, r, sizeof(kept));
    memcpy(r + 1, kept, sizeof(kept));
    r[0] = abs + 1;
  }

 private:
  LzTable rows_;
};

}  // namespace qbx
