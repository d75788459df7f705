#include "qbxpack/filter_encoder.h"

#include <cmath>
#include <cstring>

namespace qbx::pack {
namespace {

uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// What the decoder makes of a stored value e at this offset.
uint32_t decodeX86Value(uint32_t e, uint32_t offset) {
  if (int32_t(e) < 0) return int32_t(e + offset) >= 0 ? e + 0x1000000u : e;
  if (e < 0x1000000u) return e - offset;
  return e;
}

// A stored value that the decoder turns back into v: absolute targets for
// calls within reach, shifted values for the negative range, else v itself.
bool encodeX86Value(uint32_t v, uint32_t offset, uint32_t& e) {
  const uint32_t candidates[3] = {v + offset, v - 0x1000000u, v};
  for (uint32_t c : candidates) {
    if (decodeX86Value(c, offset) == v) {
      e = c;
      return true;
    }
  }
  return false;
}

double entropy(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  double h = 0;
  for (size_t c : counts) {
    if (c == 0) continue;
    double p = double(c) / double(size);
    h -= p * std::log2(p);
  }
  return h;
}

// Calls and jumps of a program reach a few MiB at most.
constexpr int32_t kPlausibleReach = 0x400000;

}  // namespace

bool encodeX86Filter(uint8_t* data, size_t size, uint32_t fileOffset, bool jumps) {
  if (size > kX86FilterMaxBlock) return false;
  if (size < 5) return true;
  // Work on a copy of the addresses first so that a failure leaves the
  // data unchanged.
  std::vector<std::pair<size_t, uint32_t>> changes;
  const size_t limit = size - 4;
  size_t i = 0;
  while (i < limit) {
    uint8_t b = data[i++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    uint32_t offset = uint32_t(i) + fileOffset;
    uint32_t e = 0;
    if (!encodeX86Value(load32(data + i), offset, e)) return false;
    changes.emplace_back(i, e);
    i += 4;
  }
  for (const auto& [at, value] : changes) store32(data + at, value);
  return true;
}

bool encodeDeltaFilter(const uint8_t* in, size_t size, uint32_t channels, uint8_t* out) {
  if (size > kDeltaFilterMaxBlock || channels == 0) return false;
  size_t k = 0;
  for (size_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (size_t j = c; j < size; j += channels) {
      out[k++] = uint8_t(prev - in[j]);
      prev = in[j];
    }
  }
  return true;
}

X86Detection detectX86(const uint8_t* data, size_t size) {
  X86Detection d;
  if (size < 5) return d;
  for (size_t i = 0; i + 5 <= size; i++) {
    uint8_t b = data[i];
    if ((b & 0xFE) != 0xE8) continue;
    int32_t rel = int32_t(load32(data + i + 1));
    if (rel <= -kPlausibleReach || rel >= kPlausibleReach) continue;
    if (b == 0xE8)
      d.calls++;
    else
      d.jumps++;
  }
  // Machine code has a plausible call every few dozen bytes; elsewhere a
  // near target is a matter of chance (1 in 512 of the E8 bytes).
  d.isX86 = d.calls >= 8 && d.calls * 1024 >= size;
  d.useJumps = d.isX86 && d.jumps >= 8 && d.jumps * 4 >= d.calls;
  return d;
}

uint32_t detectDeltaChannels(const uint8_t* data, size_t size) {
  const size_t sample = size < 0x10000 ? size : 0x10000;
  if (sample < 64) return 0;
  const double raw = entropy(data, sample);
  std::vector<uint8_t> delta(sample);
  uint32_t best = 0;
  double bestEntropy = raw;
  for (uint32_t channels = 1; channels <= 4; channels++) {
    encodeDeltaFilter(data, sample, channels, delta.data());
    double h = entropy(delta.data(), sample);
    if (h < bestEntropy) {
      bestEntropy = h;
      best = channels;
    }
  }
  if (best == 0 || raw - bestEntropy <= 1.0 || bestEntropy >= raw * 0.8) return 0;
  return best;
}

}  // namespace qbx::pack
