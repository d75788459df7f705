// A bit reader over a short block of bytes that the block's own fields may
// claim to be longer than it is: a filter program's bytecode and the body of
// a filter record. It reads most significant bit first and never touches a
// byte outside the block; the caller decides what running past the end
// means (the bytecode parser completes a cut-off command with zeros, a
// record whose fields need more bits than its body holds is malformed).
//
// This is not the LZ decoder's input reader: that one refills a buffer from
// a stream and is built for speed; this one serves a few hundred bits per
// filter and is built to be obviously safe.
//
// Invariants:
//   data_[0, size_)  the block; the only bytes ever read. size_ < 2^28, so
//                    size_ * 8 and every position below fit 32 bits.
//   bitIndex_        bits consumed so far, counted from the block's first
//                    (most significant) bit. It may pass size_ * 8: callers
//                    stop at the end or at overrun() after a few fields of
//                    at most 34 bits, so it stays far below 2^32.
//   getBits()        the 16 bits from bitIndex_ on, the first of them in bit
//                    15; bits at or past size_ * 8 read as zero.
//   overrun()        true once a consumed bit lay past the block, i.e.
//                    bitIndex_ > size_ * 8; it never turns false again.
#pragma once
#include <cassert>
#include <cstdint>

namespace qbx {

class BoundedBitReader {
 public:
  BoundedBitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {
    assert(size < (1u << 28));
  }

  // The next 16 bits, not consumed.
  uint32_t getBits() const {
    uint32_t byte = bitIndex_ >> 3;
    uint32_t v = uint32_t(byteAt(byte)) << 16 | uint32_t(byteAt(byte + 1)) << 8 | byteAt(byte + 2);
    return (v >> (8 - (bitIndex_ & 7))) & 0xFFFF;
  }
  void addBits(uint32_t n) { bitIndex_ += n; }
  // Consumes n bits (0 to 32) and returns them, the first in bit n - 1.
  uint32_t readBits(uint32_t n) {
    assert(n <= 32);
    if (n > 16) {
      uint32_t high = readBits(n - 16);
      return high << 16 | readBits(16);
    }
    uint32_t v = getBits() >> (16 - n);
    addBits(n);
    return v;
  }
  // Reads n bytes of 8 bits each; n <= bytesLeft().
  void readBytes(uint8_t* out, uint32_t n) {
    assert(n <= bytesLeft());
    for (uint32_t i = 0; i < n; i++) out[i] = uint8_t(readBits(8));
  }

  uint32_t bitPosition() const { return bitIndex_; }
  // The byte that holds the next bit (size_ or more at the end).
  uint32_t bytePos() const { return bitIndex_ >> 3; }
  bool overrun() const { return bitIndex_ > size_ * 8; }
  // Whole bytes still unread (0 once overrun).
  uint32_t bytesLeft() const { return overrun() ? 0 : (size_ * 8 - bitIndex_) / 8; }

 private:
  uint8_t byteAt(uint32_t i) const { return i < size_ ? data_[i] : 0; }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t bitIndex_ = 0;
};

}  // namespace qbx
