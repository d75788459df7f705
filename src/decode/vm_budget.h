// The instructions that interpreted filter programs may execute in one
// extraction run, however many entries the archive is cut into.
//
// A run starts with kRunBase instructions and earns kPerPackedByte more for
// every packed byte a decoder reads. The interpreted work of a whole run is
// therefore proportional to the packed data it brought: a crafted archive
// cannot multiply its allowance by splitting one endless program over
// thousands of tiny entries, and a large archive still has room in
// proportion to its size. The standard filters run natively and draw
// nothing from it, so real archives never come near the limit.
//
// Whoever runs an extraction owns one budget and hands it to every decoder
// of that run (LzDecoder::setBudget); a decoder that is handed none keeps
// its own for as long as it lives.
#pragma once
#include <cstdint>

namespace qbx {

class VmBudget {
 public:
  // A single run of an interpreted program may execute as much as this,
  // the most the machine ever granted one run.
  static constexpr int64_t kRunBase = 25000000;
  static constexpr int64_t kPerPackedByte = 64;

  explicit VmBudget(int64_t base = kRunBase, int64_t perPackedByte = kPerPackedByte)
      : left_(base), perPackedByte_(perPackedByte) {}

  // Adds the allowance for packed bytes just read.
  void earn(int64_t packedBytes) {
    if (packedBytes <= 0) return;
    left_ += packedBytes * perPackedByte_;
    if (left_ > kCeiling) left_ = kCeiling;
  }
  // What the next interpreted run may execute: what is left, within 0 and
  // the largest count the machine takes.
  int32_t grant() const {
    if (left_ <= 0) return 0;
    return left_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left_);
  }
  // A run executed n instructions (a run may overshoot its grant by the
  // straight-line commands before its next jump; what is left may then be
  // negative until more is earned).
  void spend(int64_t n) { left_ -= n; }
  int64_t left() const { return left_; }

 private:
  // Far beyond anything a run can earn, far below overflow.
  static constexpr int64_t kCeiling = int64_t(1) << 60;

  int64_t left_;
  int64_t perPackedByte_;
};

}  // namespace qbx
