/*
 * Decodes a zlib stream. Inflater checks the two-byte header, then reads deflate blocks bit by bit
 * (stored, fixed-code or dynamic-code) until the block marked last, and finally compares the
 * Adler-32 of everything it produced. Every output byte goes through put, which enforces the
 * caller's limit. Back-references copy out of the output vector itself, so the output also serves
 * as the history window. Huffman codes are canonical: build turns code lengths into counts per
 * length plus symbols in code order, and decode walks those one bit at a time. Any failure stores
 * a fixed message and stops the decode.
 */
#include "qbxpack/inflate.h"

namespace qbx::pack {
namespace {

// Codes are read a bit at a time through the canonical code's counts per
// length: a picture is a few hundred kilobytes at most, so speed does not
// matter and the simple form is the easiest to check.
struct Huffman {
  uint16_t counts[16] = {};  // codes of each length
  uint16_t symbols[288] = {};  // symbols in code order
};

class Inflater {
 public:
  Inflater(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
      : data_(data), size_(size), limit_(limit), out_(out) {}

  bool run(std::string& error);

 private:
  // -1 when the input has ended.
  int bit() {
    // A whole input byte is loaded when the buffer is empty, so position_ always points past the
    // byte being read. Bits come out least significant first.
    if (bitCount_ == 0) {
      if (position_ >= size_) return -1;
      bitBuffer_ = data_[position_++];
      bitCount_ = 8;
    }
    int b = bitBuffer_ & 1;
    bitBuffer_ >>= 1;
    bitCount_--;
    return b;
  }
  // count bits, least significant first; -1 when the input has ended.
  long bits(int count) {
    long value = 0;
    for (int i = 0; i < count; i++) {
      int b = bit();
      if (b < 0) return -1;
      value |= static_cast<long>(b) << i;
    }
    return value;
  }
  // Builds a code from code lengths; false when it is over-subscribed (an
  // incomplete code is allowed: a distance code may have a single code).
  static bool build(Huffman& h, const uint8_t* lengths, int n) {
    // Length 0 marks an unused symbol. Its count is cleared so that it takes no code space and
    // gets no place in symbols.
    for (uint16_t& c : h.counts) c = 0;
    for (int i = 0; i < n; i++) h.counts[lengths[i]]++;
    h.counts[0] = 0;
    // left counts the codes still free at each length: it doubles at each step and loses the codes
    // used. For the lengths {1, 1, 2}, length 1 leaves 2 - 2 = 0 and length 2 leaves -1, so the
    // code is rejected.
    int left = 1;
    for (int len = 1; len < 16; len++) {
      left = left * 2 - h.counts[len];
      if (left < 0) return false;
    }
    uint16_t offsets[16] = {};
    // offsets[len] is where the symbols of length len begin in symbols, so the symbols end up
    // ordered by length and then by value.
    for (int len = 1; len < 15; len++) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + h.counts[len]);
    for (int i = 0; i < n; i++)
      if (lengths[i] != 0) h.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }
  // A symbol, or -1 (input ended or a code outside the table).
  int decode(const Huffman& h) {
    // code holds the bits read so far, first is the first code of the current length, and index is
    // where that length's symbols start. With A = 1 bit and B, C = 2 bits, the bits 1, 0 fail at
    // length 1 (1 - 0 >= 1), then give code 2 with first 2, so the result is symbols[1] = B.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; len++) {
      int b = bit();
      if (b < 0) return -1;
      code |= b;
      int count = h.counts[len];
      if (code - first < count) return h.symbols[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }
  bool put(uint8_t byte) {
    // The limit is tested before every byte, so out_ never grows past limit_.
    if (out_.size() >= limit_) return false;
    out_.push_back(byte);
    return true;
  }
  bool stored(std::string& error);
  bool codes(const Huffman& literals, const Huffman& distances, std::string& error);
  bool dynamicTables(Huffman& literals, Huffman& distances, std::string& error);

  const uint8_t* data_;
  size_t size_;
  size_t limit_;
  std::vector<uint8_t>& out_;
  size_t position_ = 0;
  unsigned bitBuffer_ = 0;
  int bitCount_ = 0;
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr char kTooLarge[] = "the picture data decodes to more than the picture holds";
constexpr char kEnded[] = "the picture data ends early";
constexpr char kDamaged[] = "the picture data is damaged";

bool Inflater::stored(std::string& error) {
  // A stored block starts on a byte boundary. Dropping the buffered bits is enough, because
  // position_ already points past the partly used byte.
  bitBuffer_ = 0;  // the rest of the current byte is padding
  bitCount_ = 0;
  if (size_ - position_ < 4) return error = kEnded, false;
  // LEN and NLEN are little-endian, and NLEN must be the one's complement of LEN.
  unsigned length = data_[position_] | data_[position_ + 1] << 8;
  unsigned check = data_[position_ + 2] | data_[position_ + 3] << 8;
  position_ += 4;
  if ((length ^ 0xFFFFu) != check) return error = kDamaged, false;
  if (size_ - position_ < length) return error = kEnded, false;
  for (unsigned i = 0; i < length; i++)
    if (!put(data_[position_ + i])) return error = kTooLarge, false;
  position_ += length;
  return true;
}

bool Inflater::codes(const Huffman& literals, const Huffman& distances, std::string& error) {
  for (;;) {
    int symbol = decode(literals);
    if (symbol < 0) return error = kDamaged, false;
    if (symbol < 256) {
      if (!put(static_cast<uint8_t>(symbol))) return error = kTooLarge, false;
      continue;
    }
    // Symbol 256 ends the block. Symbols 286 and 287 have fixed codes but no length, so they are
    // rejected below.
    if (symbol == 256) return true;
    symbol -= 257;
    if (symbol >= 29) return error = kDamaged, false;
    long extra = bits(kLengthExtra[symbol]);
    if (extra < 0) return error = kEnded, false;
    // For example, symbol 265 gives index 8, base 11 and one extra bit, so the length is 11 or 12.
    size_t length = kLengthBase[symbol] + static_cast<size_t>(extra);
    int d = decode(distances);
    if (d < 0 || d >= 30) return error = kDamaged, false;
    extra = bits(kDistanceExtra[d]);
    if (extra < 0) return error = kEnded, false;
    size_t distance = kDistanceBase[d] + static_cast<size_t>(extra);
    // No preset dictionary is allowed, so a distance may not reach before the first output byte.
    if (distance > out_.size()) return error = kDamaged, false;
    // The copy goes one byte at a time from the current end, so an overlapping copy repeats its
    // pattern. Distance 1 with length 5 writes the last byte five times.
    for (size_t i = 0; i < length; i++)
      if (!put(out_[out_.size() - distance])) return error = kTooLarge, false;
  }
}

bool Inflater::dynamicTables(Huffman& literals, Huffman& distances, std::string& error) {
  // HLIT, HDIST and HCLEN arrive in that order. The 4-bit HCLEN can give at most 19 codes, so only
  // the other two need range checks.
  long nlen = bits(5), ndist = bits(5), ncode = bits(4);
  if (nlen < 0 || ndist < 0 || ncode < 0) return error = kEnded, false;
  nlen += 257;
  ndist += 1;
  ncode += 4;
  if (nlen > 286 || ndist > 30) return error = kDamaged, false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // The array holds at most 286 + 30 = 316 lengths. It first carries the 19 code-length lengths,
  // which are overwritten once lengthCode has been built.
  uint8_t lengths[320] = {};
  // The code-length lengths arrive in the permuted kOrder, and the ones not sent stay 0.
  for (long i = 0; i < ncode; i++) {
    long len = bits(3);
    if (len < 0) return error = kEnded, false;
    lengths[kOrder[i]] = static_cast<uint8_t>(len);
  }
  Huffman lengthCode;
  if (!build(lengthCode, lengths, 19)) return error = kDamaged, false;
  long index = 0;
  while (index < nlen + ndist) {
    int symbol = decode(lengthCode);
    if (symbol < 0) return error = kDamaged, false;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    long times;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. Literal and
      // distance lengths share one array, so a run may cross from one into the other.
      if (index == 0) return error = kDamaged, false;
      repeated = lengths[index - 1];
      times = bits(2);
      if (times >= 0) times += 3;
    } else if (symbol == 17) {
      times = bits(3);
      if (times >= 0) times += 3;
    } else {
      times = bits(7);
      if (times >= 0) times += 11;
    }
    if (times < 0) return error = kEnded, false;
    // A run may not go past the nlen + ndist lengths that were announced.
    if (index + times > nlen + ndist) return error = kDamaged, false;
    while (times-- > 0) lengths[index++] = repeated;
  }
  // Without a code for symbol 256 the block could never end.
  if (lengths[256] == 0) return error = kDamaged, false;  // no end-of-block code
  // The distance lengths start right after the nlen literal lengths in the same array.
  if (!build(literals, lengths, static_cast<int>(nlen)) ||
      !build(distances, lengths + nlen, static_cast<int>(ndist)))
    return error = kDamaged, false;
  return true;
}

bool Inflater::run(std::string& error) {
  if (size_ < 2) return error = kEnded, false;
  const unsigned cmf = data_[0], flags = data_[1];
  // The checks are: method 8 (deflate), a window field of at most 7, the two header bytes read as
  // a big-endian number being a multiple of 31, and no preset dictionary (flag 0x20).
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flags) % 31 != 0 || (flags & 0x20) != 0)
    return error = "the picture data is not a zlib stream", false;
  position_ = 2;
  for (;;) {
    // BFINAL comes first, then the 2-bit BTYPE.
    long last = bit(), type = bits(2);
    if (last < 0 || type < 0) return error = kEnded, false;
    if (type == 0) {
      if (!stored(error)) return false;
    } else if (type == 1) {
      Huffman fixedLiterals, fixedDistances;
      uint8_t lengths[288];
      // The fixed code uses 8 bits for literals 0-143, 9 bits for 144-255, 7 bits for 256-279 and
      // 8 bits for 280-287. These lengths are never over-subscribed, so build's result is ignored.
      for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      build(fixedLiterals, lengths, 288);
      // The same array is reused for the 30 fixed distance codes of 5 bits each.
      for (int i = 0; i < 30; i++) lengths[i] = 5;
      build(fixedDistances, lengths, 30);
      if (!codes(fixedLiterals, fixedDistances, error)) return false;
    } else if (type == 2) {
      Huffman literals, distances;
      if (!dynamicTables(literals, distances, error) || !codes(literals, distances, error)) return false;
    } else {
      return error = kDamaged, false;
    }
    if (last == 1) break;
  }
  // The Adler-32 of the output follows, on a byte boundary.
  if (size_ - position_ < 4) return error = kEnded, false;
  // a is 1 plus the sum of the bytes and b is the sum of the successive a values, both reduced mod
  // 65521 after every byte so neither can overflow. The stored value is big-endian, b in the high
  // half.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : out_) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t stored = uint32_t(data_[position_]) << 24 | uint32_t(data_[position_ + 1]) << 16 |
                          uint32_t(data_[position_ + 2]) << 8 | data_[position_ + 3];
  if (stored != (b << 16 | a)) return error = "the picture data fails its check (Adler-32)", false;
  return true;
}

}  // namespace

bool inflateZlib(const uint8_t* data, size_t size, size_t outputLimit, std::vector<uint8_t>& out,
                 std::string& error) {
  // out is cleared first, so the limit applies to this stream alone.
  out.clear();
  Inflater inflater(data, size, outputLimit, out);
  return inflater.run(error);
}

}  // namespace qbx::pack
