#include "qbxpack/wide_name_encoder.h"

#include <map>

namespace qbx::pack {
namespace {

constexpr size_t kMaxRun = 129;  // count byte holds count - 2 in 7 bits

// Collects operations four to a flag byte.
class OpWriter {
 public:
  explicit OpWriter(WideNameEncoding& out) : out_(out) {}
  void op(int opcode, std::initializer_list<uint8_t> operands) {
    if (slot_ == 4) {
      flagPos_ = out_.bytes.size();
      out_.bytes.push_back(0);
      slot_ = 0;
    }
    out_.bytes[flagPos_] |= static_cast<uint8_t>(opcode << (6 - 2 * slot_));
    slot_++;
    for (uint8_t b : operands) out_.bytes.push_back(b);
    out_.opcodeCounts[opcode]++;
  }

 private:
  WideNameEncoding& out_;
  size_t flagPos_ = 0;
  int slot_ = 4;
};

}  // namespace

WideNameEncoding encodeWideName(const std::string& narrow, const std::u16string& wide) {
  WideNameEncoding result;
  // The high byte used most often by units that need one.
  std::map<uint8_t, size_t> highCounts;
  for (char16_t unit : wide)
    if (unit >> 8) highCounts[static_cast<uint8_t>(unit >> 8)]++;
  uint8_t high = 0;
  size_t best = 0;
  for (auto& [value, count] : highCounts)
    if (count > best) best = count, high = value;
  result.bytes.push_back(high);

  auto narrowAt = [&](size_t i) { return static_cast<uint8_t>(narrow[i]); };
  OpWriter ops(result);
  size_t o = 0;
  while (o < wide.size()) {
    // A run of units equal to the narrow bytes (worth it from 3 units).
    size_t same = 0;
    while (o + same < wide.size() && o + same < narrow.size() && same < kMaxRun &&
           wide[o + same] == narrowAt(o + same))
      same++;
    if (same >= 3) {
      ops.op(3, {static_cast<uint8_t>(same - 2)});
      o += same;
      continue;
    }
    // A run of narrow bytes plus a constant delta under the high byte
    // (worth it from 4 units).
    if (o < narrow.size() && (wide[o] >> 8) == high) {
      uint8_t delta = static_cast<uint8_t>((wide[o] & 0xFF) - narrowAt(o));
      size_t run = 0;
      while (o + run < wide.size() && o + run < narrow.size() && run < kMaxRun &&
             wide[o + run] == ((static_cast<uint8_t>(narrowAt(o + run) + delta)) | (high << 8)))
        run++;
      if (run >= 4) {
        ops.op(3, {static_cast<uint8_t>(0x80 | (run - 2)), delta});
        o += run;
        continue;
      }
    }
    char16_t unit = wide[o];
    uint8_t low = static_cast<uint8_t>(unit & 0xFF);
    uint8_t unitHigh = static_cast<uint8_t>(unit >> 8);
    if (unitHigh == 0)
      ops.op(0, {low});
    else if (unitHigh == high)
      ops.op(1, {low});
    else
      ops.op(2, {low, unitHigh});
    o++;
  }
  return result;
}

}  // namespace qbx::pack
