// Where the LZ encoder cuts blocks: the splitter finds the points where the
// symbol statistics change, and streams cut anywhere (down to blocks of one
// token, between a low-distance mark and the distances it covers, next to
// filter records, across solid entries that keep the tables) decode to
// their input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "qbxpack/lz_block_splitter.h"
#include "qbxpack/lz_encoder.h"

namespace qbx::lztest {
namespace {

// Equal, or where the first difference is (printing whole entries helps
// nobody).
::testing::AssertionResult sameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " bytes, want " << want.size();
  }
  auto diff = std::mismatch(got.begin(), got.end(), want.begin());
  if (diff.first != got.end()) return ::testing::AssertionFailure() << "first difference at " << diff.first - got.begin();
  return ::testing::AssertionSuccess();
}

std::vector<LzToken> literalsFrom(size_t count, uint8_t low, uint8_t high, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(low, high);
  std::vector<LzToken> tokens;
  for (size_t i = 0; i < count; i++) tokens.push_back(LzToken{kLzLiteral, static_cast<uint8_t>(pick(rng)), 0, 1, 0});
  return tokens;
}

TEST(LzBlockSplitter, CutsWhereTheStatisticsChange) {
  LzBlockSplitter splitter;
  EXPECT_TRUE(splitter.split(nullptr, 0).empty());
  std::vector<LzToken> one = literalsFrom(1, 'a', 'a', 1);
  EXPECT_EQ(splitter.split(one.data(), 1), std::vector<size_t>{1});

  // Letters, then high bytes, then letters again: two cuts, each close to
  // the change (the splitter sees segments of about a thousand tokens).
  std::vector<LzToken> tokens = literalsFrom(30000, 'a', 'p', 2);
  std::vector<LzToken> high = literalsFrom(30000, 0x80, 0xFF, 3);
  std::vector<LzToken> again = literalsFrom(30000, 'a', 'p', 4);
  tokens.insert(tokens.end(), high.begin(), high.end());
  tokens.insert(tokens.end(), again.begin(), again.end());
  std::vector<size_t> ends = splitter.split(tokens.data(), tokens.size());
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_NEAR(double(ends[0]), 30000, 1100);
  EXPECT_NEAR(double(ends[1]), 60000, 1100);
  EXPECT_EQ(ends[2], tokens.size());

  // One source throughout (literals and matches mixed): one block.
  std::mt19937 rng(5);
  std::vector<LzToken> mixed;
  for (int i = 0; i < 100000; i++) {
    uint32_t r = rng() % 8;
    if (r < 5) {
      mixed.push_back(LzToken{kLzLiteral, static_cast<uint8_t>('a' + rng() % 20), 0, 1, 0});
    } else if (r < 7) {
      mixed.push_back(LzToken{kLzLongMatch, 0, 0, static_cast<uint32_t>(5 + rng() % 40),
                              static_cast<uint32_t>(1 + rng() % 100000)});
    } else {
      mixed.push_back(
          LzToken{kLzRepeatMatch, static_cast<uint8_t>(rng() % 4), 0, static_cast<uint32_t>(2 + rng() % 20), 0});
    }
  }
  EXPECT_EQ(splitter.split(mixed.data(), mixed.size()), std::vector<size_t>{mixed.size()});
}

// Records of 32 random bytes, each a copy of an earlier one: every match
// distance is a multiple of 32, so their low parts agree and the encoder
// writes low-distance marks.
std::vector<uint8_t> copiedRecords(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data = randomBytes(64 * 32, seed);
  while (data.size() < count * 32) {
    size_t from = (rng() % (data.size() / 32)) * 32;
    data.insert(data.end(), data.begin() + static_cast<ptrdiff_t>(from),
                data.begin() + static_cast<ptrdiff_t>(from + 32));
  }
  return data;
}

// Text, then random bytes, then a program: statistics that change sharply.
std::vector<uint8_t> mixedInput() {
  std::vector<uint8_t> data = readFileBytes("/usr/share/common-licenses/GPL-3", 60000);
  std::vector<uint8_t> random = randomBytes(20000, 8);
  std::vector<uint8_t> program = readFileBytes("/usr/bin/ls", 60000);
  data.insert(data.end(), random.begin(), random.end());
  data.insert(data.end(), program.begin(), program.end());
  return data;
}

TEST(LzBlockCuts, StreamsCutAnywhereDecode) {
  const std::vector<uint8_t> records = copiedRecords(3000, 6);
  const std::vector<uint8_t> mixed = mixedInput();
  std::vector<LzFilterRecord> filters = {{0, farFilterRecord(true, 0)}, {5000, farFilterRecord(false, 0)},
                                         {5001, farFilterRecord(false, 0)}};
  MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  for (int level : {3, 5}) {
    for (size_t maxTokens : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(17), size_t(1000)}) {
      const std::string what = "level " + std::to_string(level) + ", blocks of " + std::to_string(maxTokens);
      LzEncoder encoder(level);
      encoder.setMaxBlockTokens(maxTokens);
      // Alone, with filter records, then as solid entries one after another.
      std::vector<uint8_t> packed = encoder.encodeEntry(records.data(), records.size(), false);
      EXPECT_TRUE(sameBytes(decodeOne(decoder, pipe, packed, int64_t(records.size()), false), records)) << what;
      packed = encoder.encodeEntry(mixed.data(), mixed.size(), false, false, filters);
      EXPECT_TRUE(sameBytes(decodeOne(decoder, pipe, packed, int64_t(mixed.size()), false), mixed)) << what;
      for (size_t at = 0; at < records.size(); at += 9000) {
        const size_t n = std::min<size_t>(9000, records.size() - at);
        std::vector<uint8_t> piece(records.begin() + ptrdiff_t(at), records.begin() + ptrdiff_t(at + n));
        packed = encoder.encodeEntry(piece.data(), piece.size(), at > 0);
        EXPECT_TRUE(sameBytes(decodeOne(decoder, pipe, packed, int64_t(n), at > 0), piece)) << what << ", solid at " << at;
      }
    }
  }
}

// A solid entry after a text goes on with the text's tables, even with
// bytes the text never had: the tables at an entry's end code every symbol.
TEST(LzBlockCuts, SolidEntryKeepsTablesForNewSymbols) {
  std::vector<uint8_t> text = readFileBytes("/usr/share/common-licenses/GPL-3", 20000);
  if (text.empty()) GTEST_SKIP() << "no licence text";
  const std::vector<uint8_t> odd = {0x01, 0xFE, 'q', 0x00, 0x01, 0xFE, 'q', 0x00};
  for (int level : {1, 3, 5}) {
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    decoder.setWindow();
    LzEncoder encoder(level);
    std::vector<uint8_t> packed = encoder.encodeEntry(text.data(), text.size(), false);
    EXPECT_TRUE(sameBytes(decodeOne(decoder, pipe, packed, int64_t(text.size()), false), text));
    packed = encoder.encodeEntry(odd.data(), odd.size(), true);
    EXPECT_EQ(decodeOne(decoder, pipe, packed, int64_t(odd.size()), true), odd) << "level " << level;
    // A new header alone would take dozens of bytes.
    EXPECT_LE(packed.size(), 12u) << "level " << level;
  }
}

}  // namespace
}  // namespace qbx::lztest
