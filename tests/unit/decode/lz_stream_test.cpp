// Hand-built LZ streams for the paths an encoder rarely or never takes:
// symbol forms at their limits, the low-distance mark, window wrap-around,
// delta headers, the tables carried between solid entries, output limits,
// odd and broken headers, and truncated input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"

namespace qbx::lztest {
namespace {

class LzStream : public ::testing::Test {
 protected:
  void SetUp() override { decoder.setWindow(); }
  std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, int64_t wanted, bool solid = false) {
    return decodeOne(decoder, pipe, packed, wanted, solid);
  }
  MemoryPipe pipe;
  LzDecoder decoder{&pipe};
};

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(LzStream, RepeatLastBeforeAnyMatchDoesNothing) {
  LzScript s;
  s.header(flatLengths());
  s.literals("ab");
  s.repeatLast();  // lastLength is 0 after a non-solid reset
  s.literals("c");
  s.shortMatch(3);
  s.repeatLast();  // now repeats "ab"... of length 2 from distance 3
  std::vector<uint8_t> packed = s.finish();
  EXPECT_EQ(text(s.expected), "abcabca");
  EXPECT_EQ(text(decode(packed, 100)), "abcabca");
}

TEST_F(LzStream, RepeatedDistancesMoveToTheFront) {
  LzScript s;
  s.header(flatLengths());
  s.literals("0123456789");
  s.longMatch(3, 10);   // history 10
  s.longMatch(3, 7);    // 7 10
  s.shortMatch(5);      // 5 7 10
  s.repeatMatch(2, 4);  // 10 5 7
  s.repeatMatch(1, 2);  // 5 10 7
  s.repeatMatch(2, 3);  // 7 5 10
  s.repeatLast();
  std::vector<uint8_t> packed = s.finish();
  EXPECT_EQ(text(decode(packed, 1000)), text(s.expected));
}

// The mark stands for 16 uses of the previous low value: this distance and
// the next 15 large ones read no low code; the 17th reads one again.
TEST_F(LzStream, LowDistanceMarkCoversSixteenDistances) {
  LzScript s;
  s.header(flatLengths());
  std::vector<uint8_t> seed = randomBytes(5000, 5);
  for (uint8_t b : seed) s.literal(b);
  // Large distances (slot >= 10, i.e. distance - 1 >= 32); the low part is
  // (distance - 1) & 15, here 8.
  s.longMatch(5, 41 + 16 * 3);  // sets the previous low value to 8
  for (int i = 0; i < 16; i++) s.longMatch(4 + i % 3, 41 + 16 * (i + 5), i == 0);
  EXPECT_EQ(s.writer.lowDistRepeat(), 0);
  s.longMatch(6, 40 + 16 * 40);  // low part 7, coded again
  s.longMatch(3, 7);             // small distances never use the mark
  std::vector<uint8_t> packed = s.finish();
  EXPECT_EQ(decode(packed, 1 << 20), s.expected);

  // The mark after a fresh header repeats low value 0.
  LzScript t;
  t.header(flatLengths());
  for (uint8_t b : seed) t.literal(b);
  for (int i = 0; i < 16; i++) t.longMatch(7, 33 + 16 * (i + 1), i == 0);
  EXPECT_EQ(decode(t.finish(), 1 << 20), t.expected);
}

// A long match's coded length grows by one from distance 8,192 and by two
// from 262,144; repeated distances never get the bonus.
TEST_F(LzStream, LongMatchLengthBonusAtDistanceThresholds) {
  struct Case {
    uint32_t distance;
    uint32_t length;  // decoded length of coded length 0 (symbol 271)
  };
  const Case cases[] = {{8191, 3}, {8192, 4}, {262143, 4}, {262144, 5}, {4194304, 5}};
  std::vector<uint8_t> prefix = randomBytes(kLzWindowSize, 11);
  for (const Case& c : cases) {
    LzScript s;
    s.header(flatLengths());
    // Literals are slow to write one by one; long matches of distance 1
    // would not do (they must not be the tested distance). A block of
    // random literals of the needed size is enough.
    for (uint32_t i = 0; i < c.distance; i++) s.literal(prefix[i]);
    s.writer.writeLongMatchCoded(0, c.distance);
    s.apply(c.length, c.distance);
    s.oldDistances[0] = c.distance;
    s.repeatMatch(0, 2);  // the repeat form: exactly 2
    std::vector<uint8_t> packed = s.finish();
    std::vector<uint8_t> out = decode(packed, 1 << 24);
    ASSERT_EQ(out.size(), c.distance + c.length + 2) << c.distance;
    EXPECT_TRUE(out == s.expected) << c.distance;
  }
}

// More than 4 MiB of output: the window wraps, a match's source and
// destination cross the window's end, and distances reach past the start of
// the window into its end.
TEST_F(LzStream, MatchesAcrossTheWindowEnd) {
  LzScript s;
  s.header(flatLengths());
  std::vector<uint8_t> seed = randomBytes(70000, 3);
  for (uint8_t b : seed) s.literal(b);
  // Fill towards the window's end with long matches at varied distances.
  uint32_t i = 0;
  while (s.expected.size() < kLzWindowSize - 200) {
    s.longMatch(200 + i % 50, 1000 + (i * 7919) % 60000);
    i++;
  }
  // Matches whose destination crosses the window's end.
  while (s.expected.size() < kLzWindowSize + 300) s.longMatch(255, 300000 + (i++ % 100));
  // A source that crosses the end (the destination is near the start).
  s.longMatch(257, static_cast<uint32_t>(s.expected.size() - (kLzWindowSize - 100)));
  s.longMatch(250, 4194304);  // the whole window back
  s.shortMatch(1);
  s.repeatLast();
  std::vector<uint8_t> packed = s.finish();
  std::vector<uint8_t> out = decode(packed, static_cast<int64_t>(s.expected.size()));
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

// A write that fills the free window space exactly must not leave the
// unflushed data looking flushed: the whole first 4 MiB still arrive.
TEST_F(LzStream, WriteThatFillsTheFreeSpaceExactly) {
  LzScript s;
  s.header(flatLengths());
  std::vector<uint8_t> seed = randomBytes(300000, 8);
  for (uint8_t b : seed) s.literal(b);
  uint32_t i = 0;
  while (s.expected.size() + 258 < kLzWindowSize - 260) s.longMatch(258, 270000 + (i++ % 20000));
  while (s.expected.size() < kLzWindowSize - 260) s.literal(static_cast<uint8_t>(i++));
  ASSERT_EQ(s.expected.size(), kLzWindowSize - 260);
  s.longMatch(260, 262144 + 5);  // exactly the free space
  for (int n = 0; n < 1000; n++) s.literal(static_cast<uint8_t>(n));
  std::vector<uint8_t> packed = s.finish();
  std::vector<uint8_t> out = decode(packed, static_cast<int64_t>(s.expected.size()));
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

TEST_F(LzStream, DeltaHeaderChangesThePreviousLengths) {
  LzScript s;
  std::vector<uint8_t> first = flatLengths();
  s.header(first);
  s.literals("first block ");
  s.writer.writeEndOfBlock(true);
  // New lengths: literals 'a'..'z' get 5 bits, the rest 10 (still fits).
  std::vector<uint8_t> second = first;
  for (int c = 0; c < 256; c++) second[c] = (c >= 'a' && c <= 'z') ? 5 : 10;
  EXPECT_LT(s.writer.blockHeaderCost(second.data(), true), s.writer.blockHeaderCost(second.data(), false));
  s.header(second, true);
  s.literals("second block");
  s.longMatch(5, 12);
  std::vector<uint8_t> packed = s.finish();
  EXPECT_EQ(text(decode(packed, 100)), text(s.expected));
}

// End of block with the top bit 0 ends the entry; its second bit says
// whether the next solid entry keeps the tables (0) or starts with a header
// (1).
TEST_F(LzStream, TablesCarriedBetweenSolidEntries) {
  for (bool keep : {true, false}) {
    LzScript s;
    s.header(flatLengths());
    s.literals("one");
    std::vector<uint8_t> entry1 = s.finish(keep);
    EXPECT_EQ(text(decode(entry1, 3)), "one");

    LzScript t;  // the second entry
    t.writer.setTables(flatLengths().data());
    if (!keep) t.header(flatLengths());
    t.literals("two");
    t.writer.writeShortMatch(6);  // reaches back into entry one
    std::vector<uint8_t> entry2 = t.finish(true);
    EXPECT_EQ(text(decode(entry2, 5, true)), "twoon") << keep;

    // A non-solid entry always needs a header: the header-less entry then
    // decodes as a block header of whatever its bits say, never as "two".
    std::vector<uint8_t> headerless;
    {
      LzScript u;
      u.writer.setTables(flatLengths().data());
      u.literals("two");
      headerless = u.finish(true);
    }
    EXPECT_NE(text(decode(headerless, 3, false)), "two");
  }
}

// Plain output is cut at bytesWanted, but the entry is still decoded; once
// a flush passes more than bytesWanted, decoding stops at once.
TEST_F(LzStream, OutputLimitedByBytesWanted) {
  LzScript s;
  s.header(flatLengths());
  s.literals("abcdefgh");
  s.longMatch(200, 8);
  std::vector<uint8_t> packed = s.finish();
  EXPECT_TRUE(decode(packed, 0).empty());
  EXPECT_EQ(decoder.bytesOut, 0);
  EXPECT_EQ(text(decode(packed, 5)), "abcde");
  EXPECT_EQ(decoder.bytesOut, 208);  // the final flush counts the whole write

  // 5 MiB of output with bytesWanted 100: the first flush (near 4 MiB)
  // passes 100 bytes and the decoder stops; the rest is never read.
  LzScript big;
  big.header(flatLengths());
  big.literals("xyz");
  while (big.expected.size() < (5u << 20)) big.longMatch(258, 3);
  big.literals("tail");
  packed = big.finish();
  std::vector<uint8_t> out = decode(packed, 100);
  EXPECT_EQ(out.size(), 100u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), big.expected.begin()));
  EXPECT_GT(decoder.bytesOut, 100);
  EXPECT_LT(decoder.bytesOut, 5 << 20);
}

// A code-length code of all zero lengths: every code-length symbol reads as
// 0 in 15 bits, so all tables come out empty, and then every main symbol
// reads as literal 0 in 15 bits until the input runs out.
TEST_F(LzStream, AllZeroCodeLengthCode) {
  LzTokenWriter w;
  w.writeHeaderStart(false);
  uint8_t zero[20] = {};
  w.writeCodeLengthCode(zero);  // 2 + 3 * 8 + 4 * ... bits
  uint64_t headerBits = w.bitCount();
  std::vector<uint8_t> packed = w.takeBytes();
  packed.resize(2000, 0xA7);  // any bits at all
  std::vector<uint8_t> out = decode(packed, 1 << 20);
  // Symbols start after the 404 lengths; each takes 15 bits; the loop goes
  // on while the symbol starts at or before the last valid byte.
  uint64_t start = headerBits + 404 * 15;
  uint64_t symbols = 0;
  for (uint64_t bit = start; bit / 8 <= packed.size(); bit += 15) symbols++;
  EXPECT_EQ(out.size(), symbols);
  for (uint8_t b : out) ASSERT_EQ(b, 0);
}

TEST_F(LzStream, BrokenHeadersProduceNothing) {
  // A code-length repeat as the very first entry: nothing to repeat.
  LzTokenWriter w;
  w.writeHeaderStart(false);
  uint8_t cl[20] = {};
  cl[0] = cl[16] = cl[18] = 2;
  cl[9] = 2;
  w.writeCodeLengthCode(cl);
  w.writeLengthSymbol(16, 0);
  w.writeLengthSymbol(18, 7);
  std::vector<uint8_t> packed = w.takeBytes();
  packed.resize(600, 0x55);
  EXPECT_TRUE(decode(packed, 100).empty());

  // A header cut off in its first half.
  LzScript s;
  s.header(flatLengths());
  size_t headerBytes = s.writer.bitCount() / 8;
  ASSERT_GE(headerBytes, 12u);
  s.literals("hello");
  packed = s.finish();
  for (size_t cut : {size_t(0), size_t(1), headerBytes / 2}) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_TRUE(decode(part, 100).empty()) << cut;
  }
  // Unknown unpack versions produce nothing.
  EXPECT_TRUE(decodeOne(decoder, pipe, packed, 100, false, 20).empty());
  EXPECT_EQ(text(decodeOne(decoder, pipe, packed, 100, false, 36)), "hello");
}

// Packed data that ends early: what was decoded before the end arrives;
// the decoder stops on its own.
TEST_F(LzStream, InputThatEndsEarly) {
  LzScript s;
  s.header(flatLengths());
  std::vector<uint8_t> seed = randomBytes(20000, 4);
  for (uint8_t b : seed) s.literal(b);
  for (int i = 0; i < 200; i++) s.longMatch(100, 5000 + i);
  std::vector<uint8_t> packed = s.finish();
  for (size_t keep : {packed.size() / 3, packed.size() / 2, packed.size() - 3}) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(keep));
    std::vector<uint8_t> out = decode(part, static_cast<int64_t>(s.expected.size()));
    // Literals are 9 bits each here: at least the bytes coded well before
    // the cut are right.
    size_t sure = std::min(seed.size(), (keep - 200) * 8 / 9);
    ASSERT_GE(out.size(), sure);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(sure), s.expected.begin()));
  }
}

// Filter records in their three length forms (1..6 body bytes in the
// header byte, 7..262 with one length byte, more with two). The blocks they
// name lie far beyond the entry, so no filter runs and the output is plain.
TEST_F(LzStream, FilterRecordLengthForms) {
  std::vector<std::vector<uint8_t>> records = {farFilterRecord(true, 0), farFilterRecord(false, 0),
                                               farFilterRecord(false, 300)};
  EXPECT_EQ(records[0][0] & 7, 6);
  EXPECT_LT(records[1][0] & 7, 6);
  EXPECT_EQ(records[2][0] & 7, 7);
  LzScript s;
  s.header(flatLengths());
  s.literals("ab");
  for (const auto& r : records) s.writer.writeFilterRecordBytes(r.data(), r.size());
  s.literals("cd");
  EXPECT_EQ(text(decode(s.finish(), 100)), "abcd");
}

}  // namespace
}  // namespace qbx::lztest
