// PPM blocks inside the LZ stream: switching between LZ and PPM blocks in
// one entry, the PPM control codes (escaped literal, match, run, end of
// block), and solid streams that mix LZ and PPM entries. The PPM side is
// written by the packer's PPM encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "qbxpack/lz_encoder.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx::lztest {
namespace {

class LzPpm : public ::testing::Test {
 protected:
  void SetUp() override { decoder.setWindow(); }
  MemoryPipe pipe;
  LzDecoder decoder{&pipe};
};

void ppmLiterals(PpmEncoder& ppm, LzScript& s, const std::string& text) {
  for (char c : text) {
    ppm.encodeLiteral(static_cast<uint8_t>(c));
    s.expected.push_back(static_cast<uint8_t>(c));
  }
}

TEST_F(LzPpm, BlocksSwitchWithinOneEntry) {
  LzScript s;
  s.header(flatLengths());
  s.literals("An LZ block, then a PPM block, then LZ again. ");
  s.longMatch(10, 20);
  s.writer.writeEndOfBlock(true);
  std::vector<uint8_t> packed = s.writer.takeBytes();

  PpmEncoder ppm;
  ppm.startBlock(packed, 6, 2, true, -1);  // the escape byte stays 2
  ppmLiterals(ppm, s, "PPM text with the escape byte \x02 in it; ");
  ppm.encodeMatch(40, 287);  // the longest PPM match, reaching into the LZ block
  s.apply(287, 40);
  ppm.encodeMatch(2, 32);
  s.apply(32, 2);
  ppm.encodeRun(259);
  s.apply(259, 1);
  ppm.endBlock();
  // A second PPM block that keeps the model and changes the escape byte.
  ppm.startBlock(packed, 0, 0, false, 'A');
  ppmLiterals(ppm, s, "AAA with A as the escape byte");
  ppm.endBlock();

  // LZ again: a delta header against the first block's lengths; the LZ
  // distance history is the one from before the PPM blocks.
  s.header(flatLengths(), true);
  s.literals(" and the end.");
  s.repeatMatch(0, 5);
  std::vector<uint8_t> tail = s.finish();
  packed.insert(packed.end(), tail.begin(), tail.end());

  std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(s.expected.size()), false);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(s.expected.begin(), s.expected.end()));
}

// A PPM match is longer than the loop's flush margin: with 270 bytes free
// (no flush due) a 287-byte match must not overrun unflushed output.
TEST_F(LzPpm, LongMatchNearAFullWindow) {
  LzScript s;
  s.header(flatLengths());
  std::vector<uint8_t> seed = randomBytes(300000, 21);
  for (uint8_t b : seed) s.literal(b);
  uint32_t i = 0;
  while (s.expected.size() + 258 < kLzWindowSize - 270) s.longMatch(258, 270000 + (i++ % 20000));
  while (s.expected.size() < kLzWindowSize - 270) s.literal(static_cast<uint8_t>(i++));
  s.writer.writeEndOfBlock(true);
  std::vector<uint8_t> packed = s.writer.takeBytes();
  PpmEncoder ppm;
  ppm.startBlock(packed, 4, 1, true, -1);
  ppm.encodeMatch(100000, 287);
  s.apply(287, 100000);
  ppmLiterals(ppm, s, "and some bytes after it");
  ppm.endData();
  std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(s.expected.size()), false);
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

// The end-of-data code of a PPM block ends the entry; a PPM header that
// continues a model that does not exist ends it at once.
TEST_F(LzPpm, EndOfDataAndMissingModel) {
  std::string text = "a whole entry in one PPM block";
  std::vector<uint8_t> packed =
      encodePpmEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 4, 1);
  std::vector<uint8_t> padded = packed;
  padded.resize(packed.size() + 100, 0x5A);  // bytes after the end are not read as data
  std::vector<uint8_t> out = decodeOne(decoder, pipe, padded, 1000, false);
  EXPECT_EQ(std::string(out.begin(), out.end()), text);

  MemoryPipe pipe2;
  LzDecoder fresh(&pipe2);
  fresh.setWindow();
  std::vector<uint8_t> continuing = {0x80, 0, 0, 0, 0, 0, 0, 0};  // no restart flag
  EXPECT_TRUE(decodeOne(fresh, pipe2, continuing, 100, false).empty());
}

// A solid stream of LZ and PPM entries, each checked on its own: LZ
// matches reach into PPM output, the PPM model continues across entries,
// and a non-solid PPM entry starts everything afresh.
TEST_F(LzPpm, SolidStreamMixingCoders) {
  std::vector<uint8_t> text = readFileBytes("/usr/share/common-licenses/GPL-3", 30000);
  std::vector<uint8_t> bin = readFileBytes("/usr/bin/ls", 30000);
  if (text.empty() || bin.empty()) GTEST_SKIP();
  auto piece = [](const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(from),
                                v.begin() + static_cast<ptrdiff_t>(from + n));
  };
  struct Entry {
    bool ppm;
    bool solid;
    std::vector<uint8_t> data;
  };
  std::vector<Entry> entries = {
      {false, false, piece(text, 0, 8000)},  {true, true, piece(text, 8000, 6000)},
      {true, true, piece(text, 14000, 5000)}, {false, true, piece(text, 2000, 9000)},
      {false, true, piece(bin, 0, 20000)},   {false, true, piece(text, 500, 300)},
      {true, false, piece(text, 19000, 4000)}, {false, true, piece(text, 19500, 5000)},
  };
  LzEncoder lz(3);
  PpmEncoder ppm;
  PpmEntryOptions options;
  options.order = 5;
  options.memoryMb = 4;
  options.minRun = 8;
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry& e = entries[i];
    bool nextIsPpm = i + 1 < entries.size() && entries[i + 1].ppm && entries[i + 1].solid;
    std::vector<uint8_t> packed;
    if (e.ppm) {
      packed = encodePpmEntry(ppm, e.data.data(), e.data.size(), options, e.solid);
      lz.addForeignEntry(e.data.data(), e.data.size(), e.solid);
    } else {
      packed = lz.encodeEntry(e.data.data(), e.data.size(), e.solid, nextIsPpm);
      if (!e.solid) ppm.resetEscapeByte();
    }
    std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(e.data.size()), e.solid);
    ASSERT_TRUE(out == e.data) << "entry " << i << (e.ppm ? " (PPM)" : " (LZ)");
  }
}

}  // namespace
}  // namespace qbx::lztest
