// Bit input of the packed stream: bits are read most significant first from
// a 32 KiB byte buffer.
//
// ---- Bit-reader variables and their invariants --------------------------
//   buffer   kBufferSize bytes of stream data followed by kPadding bytes of
//            look-ahead room. Every read fetches whole 32-bit words, so a
//            read whose first unread bit lies in byte b touches b..b+3; the
//            padding keeps those touches inside the allocation as long as
//            bytePos stays below kBufferSize + kPadding - 4. The owner keeps
//            bytePos within that bound (the LZ decoder refills or stops long
//            before; see its margins).
//   bytePos  index of the byte that holds the next unread bit (>= 0).
//   bitPos   bits of that byte already consumed, always 0..7.
//   BitCursor::bitIndex == bytePos * 8 + bitPos: the same position as one
//            number, for loops that keep it in a register. A cursor taken
//            with cursor() must be stored back with store() before anything
//            else reads or moves the BitReader.
//   getBits()  the next 16 bits without consuming them: the 24 bits of
//            bytes bytePos..bytePos+2, shifted right by 8 - bitPos, low 16
//            bits kept. Fetching 32 bits and shifting left gives the same
//            value; the fourth byte only feeds bits that are shifted out.
//   addBits(n)  consumes n = 0..16 bits.
//
// FastBits, the LZ decoder's fast loop's form of the same position:
//   next     the first byte not yet loaded into bits.
//   bits     the next unread bits, most significant first: the top `count`
//            bits are the stream's next bits; the bits below them are zero
//            or the stream's own following bits, so a refill may OR the
//            same bits in again.
//   count    0..63 valid bits; refill() makes it 56..63.
//   refill() loads the 8 bytes at next (branch-free), so the owner keeps
//            next at least 8 bytes before the end of the buffer's padding.
//   The position it stands for is (next - buffer) * 8 - count.
// --------------------------------------------------------------------------
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

namespace qbx {

// Big-endian 64-bit load from any address.
inline uint64_t loadBigEndian64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  uint64_t r = 0;
  for (int i = 0; i < 8; i++) r = (r << 8) | p[i];
  return r;
#endif
}

// Big-endian 32-bit load from any address.
inline uint32_t loadBigEndian32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap32(v);
#else
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
#endif
}

// A bit position kept in one register by decoding loops.
struct BitCursor {
  const uint8_t* buffer;
  uint32_t bitIndex;  // bytePos * 8 + bitPos

  // The next 16 bits, not consumed.
  uint32_t peek16() const {
    return (loadBigEndian32(buffer + (bitIndex >> 3)) << (bitIndex & 7)) >> 16;
  }
  void skip(uint32_t n) { bitIndex += n; }
  // Reads n = 0..16 bits as an unsigned number, most significant first.
  uint32_t take(uint32_t n) {
    uint32_t v = (peek16() << n) >> 16;
    bitIndex += n;
    return v;
  }
  int32_t bytePos() const { return static_cast<int32_t>(bitIndex >> 3); }
  // Whether the next n bits are at hand (a cursor reads the buffer itself).
  bool holds(uint32_t) const { return true; }
  // A cursor already is its own position (FastBits has to work it out).
  void refill() {}
  BitCursor position() const { return *this; }
  void moveTo(const BitCursor& c) { *this = c; }
};

// A position held as a 64-bit bit buffer (invariants above): one refill
// gives 56 bits, enough for several codes without touching memory.
struct FastBits {
  // Bits loaded after every refill at least (count |= 56 below).
  static constexpr uint32_t kRefillBits = 56;

  const uint8_t* buffer;
  const uint8_t* next;
  uint64_t bits;
  uint32_t count;

  explicit FastBits(const BitCursor& c) { moveTo(c); }
  void moveTo(const BitCursor& c) {
    buffer = c.buffer;
    next = c.buffer + (c.bitIndex >> 3);
    bits = 0;
    count = 0;
    refill();
    skip(c.bitIndex & 7);
  }
  void refill() {
    bits |= loadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  uint32_t peek16() const { return static_cast<uint32_t>(bits >> 48); }
  // Whether the next n bits are loaded (the rest of peek16 may be zeros).
  bool holds(uint32_t n) const { return count >= n; }
  void skip(uint32_t n) {
    bits <<= n;
    count -= n;
  }
  // Reads n = 0..16 bits (count >= n).
  uint32_t take(uint32_t n) {
    uint32_t v = (peek16() << n) >> 16;
    skip(n);
    return v;
  }
  BitCursor position() const {
    return BitCursor{buffer, static_cast<uint32_t>(next - buffer) * 8 - count};
  }
};

class BitReader {
 public:
  static constexpr int32_t kBufferSize = 0x8000;
  static constexpr int32_t kPadding = 64;

  // Allocates the buffer (zero-filled); running out of memory is fatal.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  uint32_t getBits() const {
    assert(bytePos >= 0 && bytePos <= kBufferSize + kPadding - 4);
    return (loadBigEndian32(buffer + bytePos) << bitPos) >> 16;
  }
  void addBits(int32_t n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // Reads n = 0..16 bits as an unsigned number, most significant first.
  uint32_t readBits(int32_t n) {
    uint32_t v = (getBits() << n) >> 16;
    addBits(n);
    return v;
  }
  void alignToByte() { addBits((8 - bitPos) & 7); }

  BitCursor cursor() const {
    return BitCursor{buffer, static_cast<uint32_t>(bytePos) * 8 + static_cast<uint32_t>(bitPos)};
  }
  void store(const BitCursor& c) {
    bytePos = static_cast<int32_t>(c.bitIndex >> 3);
    bitPos = static_cast<int32_t>(c.bitIndex & 7);
  }

  uint8_t* buffer;  // kBufferSize + kPadding bytes, owned
  int32_t bytePos = 0;
  int32_t bitPos = 0;
};

}  // namespace qbx
