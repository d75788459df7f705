// The PPM block encoder (see ppm_encoder.h). Symbols go through the
// model's own symbol loop, the one the decoder runs (PpmModel::encodeSymbol).
#include "qbxpack/ppm_encoder.h"

#include "decode/ppm_decoder.h"

#include <cstdio>
#include <cstdlib>

namespace qbx {

namespace {

// Called only when an argument lies outside the ranges ppm_encoder.h documents; it prints the
// reason and aborts instead of writing on.
[[noreturn]] void encoderBug(const char* what) {
  std::fprintf(stderr, "PPM encoder: %s\n", what);
  std::abort();
}

}  // namespace

// Narrows the interval to the slice start..start+size of total, dividing range first. Example:
// range 0xFFFFFFFF, total 3, start 1, size 1 gives low + 0x55555555 with width 0x55555555. A total
// above range would leave a width of zero.
void PpmRangeEncoder::encode(uint32_t start, uint32_t size, uint32_t total) {
  range /= total;
  if (range == 0) encoderBug("a total wider than the coder's interval");
  low += start * range;
  range *= size;
  normalise();
}

// p is the non-escape share in units of 2^14: that outcome keeps the lower (range >> 14) * p, and
// escape takes the rest above it.
void PpmRangeEncoder::encodeBit(bool escape, uint32_t p) {
  range >>= 14;
  if (escape) {
    low += range * p;
    range *= (1u << 14) - p;
  } else {
    range *= p;
  }
  normalise();
}

// Carry-less renormalisation: a byte goes out when low and low + range share their top byte, or
// when range is below 2^15, in which case range is first cut to end at the next multiple of 2^15
// above low. Example: low 0x00FFF000 with range 0x2000 crosses 0x01000000; range becomes 0x1000,
// the interval now ends at 0x01000000, and byte 0x00 is emitted.
void PpmRangeEncoder::normalise() {
  for (;;) {
    if ((low ^ (low + range)) >= (1u << 24)) {
      if (range >= (1u << 15)) return;
      range = (0u - low) & 0x7FFF;
    }
    out->push_back(static_cast<uint8_t>(low >> 24));
    range <<= 8;
    low <<= 8;
  }
}

void PpmRangeEncoder::flush() {
  for (int i = 0; i < 4; ++i) {
    out->push_back(static_cast<uint8_t>(low >> 24));
    low <<= 8;
  }
}

// Examples: 1 gives 2, 20 gives 19, 63 gives 61, 100 gives 64.
int PpmEncoder::representableOrder(int order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order >= 64) return 64;
  return 16 + 3 * ((order - 16) / 3);
}

void PpmEncoder::startBlock(std::vector<uint8_t>& out, int order, int memoryMb, bool restart,
                            int escapeByte) {
  uint32_t flags = 0x80;
  if (restart) {
    order = representableOrder(order);
    // bits fits under 0x20 in the flags: order 2 gives 1, 16 gives 15, 19 gives 16 and 64 gives
    // 31.
    int bits = order <= 16 ? order - 1 : 15 + (order - 16) / 3;
    if (memoryMb < 1 || memoryMb > 256) encoderBug("model memory must be 1 to 256 MB");
    flags |= 0x20 | static_cast<uint32_t>(bits);
  } else if (!hasModel()) {
    encoderBug("a block that continues a model needs one");
  }
  if (escapeByte >= 0) flags |= 0x40;
  out.push_back(static_cast<uint8_t>(flags));
  if (restart) out.push_back(static_cast<uint8_t>(memoryMb - 1));
  if (escapeByte >= 0) {
    out.push_back(static_cast<uint8_t>(escapeByte));
    escape = escapeByte;
  }
  rc.start(&out);
  if (restart) {
    model.start(static_cast<uint32_t>(memoryMb), order);
  }
}

void PpmEncoder::encodeByte(int c) {
  if (model.encodeSymbol(rc, c) < 0) encoderBug("a symbol the model cannot code");
}

void PpmEncoder::encodeLiteral(int c) {
  // Otherwise the decoder would read that data byte as the start of a control code.
  if (c == escape) {
    control(kPpmEscapedLiteral);
  } else {
    encodeByte(c);
  }
}

void PpmEncoder::control(int code) {
  encodeByte(escape);
  encodeByte(code);
}

void PpmEncoder::encodeMatch(uint32_t distance, uint32_t length) {
  if (distance < 2 || distance > (1u << 24) + 1 || length < 32 || length > 287) {
    encoderBug("match out of range");
  }
  // Example: distance 0x10002 gives n 0x10000, sent as 0x01 0x00 0x00; length 32 is sent as 0.
  uint32_t n = distance - 2;
  control(kPpmMatch);
  encodeByte(static_cast<int>(n >> 16));
  encodeByte(static_cast<int>((n >> 8) & 0xFF));
  encodeByte(static_cast<int>(n & 0xFF));
  encodeByte(static_cast<int>(length - 32));
}

void PpmEncoder::encodeRun(uint32_t length) {
  if (length < 4 || length > 259) encoderBug("run out of range");
  control(kPpmRun);
  encodeByte(static_cast<int>(length - 4));
}

void PpmEncoder::endBlock() {
  control(kPpmEndOfBlock);
  rc.flush();
}

void PpmEncoder::endData() {
  control(kPpmEndOfData);
  rc.flush();
}

int chooseEscapeByte(const uint8_t* data, size_t size) {
  size_t counts[256] = {};
  // Only a strictly lower count replaces best, so ties keep the smallest byte value, and empty
  // data gives 0.
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  int best = 0;
  for (int c = 1; c < 256; ++c) {
    if (counts[c] < counts[best]) best = c;
  }
  return best;
}

std::vector<uint8_t> encodePpmEntry(PpmEncoder& encoder, const uint8_t* data, size_t size,
                                    const PpmEntryOptions& options, bool solid) {
  std::vector<uint8_t> out;
  out.reserve(size / 2 + 64);
  bool restart = !solid || !encoder.hasModel();
  if (!solid) encoder.resetEscapeByte();
  encoder.startBlock(out, options.order, options.memoryMb, restart, options.escapeByte);
  size_t i = 0;
  while (i < size) {
    // A run repeats data[i - 1], so the first byte is always a literal; a run is capped at 259 and
    // used only when it reaches both minRun and 4. For "abbbbbb" with minRun 4: 'a' and the first
    // 'b' are literals, and the other five 'b's form one run of 5.
    if (options.minRun != 0 && i > 0) {
      size_t run = 0;
      while (i + run < size && run < 259 && data[i + run] == data[i - 1]) ++run;
      if (run >= options.minRun && run >= 4) {
        encoder.encodeRun(static_cast<uint32_t>(run));
        i += run;
        continue;
      }
    }
    encoder.encodeLiteral(data[i]);
    ++i;
  }
  encoder.endData();
  return out;
}

std::vector<uint8_t> encodePpmEntry(const uint8_t* data, size_t size, int order, int memoryMb) {
  PpmEncoder encoder;
  PpmEntryOptions options;
  options.order = order;
  options.memoryMb = memoryMb;
  return encodePpmEntry(encoder, data, size, options, false);
}

}  // namespace qbx
