// PPM blocks through the packer's encoder and our decoder: orders, heap
// sizes, solid continuation, escape bytes and control codes, block headers.
#include <gtest/gtest.h>

#include "../../../fuzz/ppm_decoder_exercise.h"
#include "ppm_test_util.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx {
namespace {

using fuzz::decodePpmStream;
using fuzz::PpmStreamEnd;
using fuzz::PpmStreamResult;

PpmStreamResult decodeAll(PpmDecoder& decoder, int32_t& escapeByte,
                          const std::vector<uint8_t>& stream) {
  return decodePpmStream(decoder, escapeByte, stream.data(), stream.size(), size_t{1} << 28);
}

// The whole stream is read, nothing more: a following block header or the
// next entry's data starts right after it.
void expectExact(const PpmStreamResult& r, const std::vector<uint8_t>& stream,
                 const std::vector<uint8_t>& data) {
  ASSERT_EQ(r.end, PpmStreamEnd::EndOfData);
  EXPECT_EQ(r.consumed, stream.size());
  ASSERT_EQ(r.output.size(), data.size());
  EXPECT_TRUE(r.output == data) << "decoded bytes differ";
}

struct RoundTripCase {
  const char* name;
  char source;
  size_t size;
  int order;
  int memoryMb;
  int escapeByte;
  uint32_t minRun;
};

class PpmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTripCase& c = GetParam();
  std::vector<uint8_t> data;
  switch (c.source) {
    case 't': data = test::systemText(c.size); break;
    case 'b': data = test::systemBinary(c.size); break;
    case 'w': data = test::wordSoup(c.size, 3); break;
    case 'z': data.assign(c.size, 0); break;
    default: data = test::randomBytes(c.size, 99); break;
  }
  PpmEncoder encoder;
  PpmEntryOptions options;
  options.order = c.order;
  options.memoryMb = c.memoryMb;
  options.escapeByte = c.escapeByte;
  options.minRun = c.minRun;
  std::vector<uint8_t> stream = encodePpmEntry(encoder, data.data(), data.size(), options, false);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream[0] & 0xA0, 0xA0) << "a PPM block that starts a model";

  PpmDecoder decoder;
  int32_t escapeByte = 2;
  PpmStreamResult r = decodeAll(decoder, escapeByte, stream);
  expectExact(r, stream, data);
  EXPECT_EQ(decoder.model.order(), PpmEncoder::representableOrder(c.order));
  if (c.source == 't' || c.source == 'w') {
    EXPECT_LT(stream.size(), data.size() / 2);
  }
  if (c.source == 'r') {
    EXPECT_LT(stream.size(), data.size() + data.size() / 20);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PpmRoundTrip,
    ::testing::Values(
        RoundTripCase{"TextOrder2", 't', 300000, 2, 1, -1, 0},
        RoundTripCase{"TextOrder6SmallHeap", 't', 1 << 20, 6, 1, -1, 0},
        RoundTripCase{"TextOrder16", 't', 600000, 16, 8, -1, 0},
        RoundTripCase{"TextOrder19", 't', 300000, 19, 4, -1, 0},
        RoundTripCase{"TextOrder64SmallHeap", 't', 1 << 20, 64, 1, -1, 0},
        // 'e' is frequent in text: many literals equal to the escape byte.
        RoundTripCase{"TextEscapeIsE", 't', 300000, 8, 4, 'e', 0},
        RoundTripCase{"ProgramOrder4", 'b', 600000, 4, 2, -1, 0},
        RoundTripCase{"ProgramRunsAndZeroEscape", 'b', 600000, 6, 2, 0, 8},
        RoundTripCase{"RandomOrder6", 'r', 200000, 6, 1, -1, 0},
        RoundTripCase{"WordsOrder64", 'w', 400000, 64, 1, 0x20, 0},
        RoundTripCase{"ZerosWithRuns", 'z', 100000, 5, 1, -1, 4},
        RoundTripCase{"Empty", 'z', 0, 6, 1, -1, 0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// A solid entry continues the model: its block header has no restart flag,
// the decoder's model (and escape byte) carry over from the entry before, and
// the continued model codes similar data in fewer bytes than a fresh one.
TEST(PpmSolid, SecondEntryContinuesTheModel) {
  std::vector<uint8_t> all = test::systemText(400000);
  std::vector<uint8_t> first(all.begin(), all.begin() + 200000);
  std::vector<uint8_t> second(all.begin() + 200000, all.end());

  PpmEncoder encoder;
  PpmEntryOptions options;
  options.order = 8;
  options.memoryMb = 8;
  options.escapeByte = 'q';
  std::vector<uint8_t> s1 = encodePpmEntry(encoder, first.data(), first.size(), options, false);
  options.escapeByte = -1;  // keep 'q'
  std::vector<uint8_t> s2 = encodePpmEntry(encoder, second.data(), second.size(), options, true);
  EXPECT_EQ(s2[0], 0x80) << "continuation header: PPM block, no restart, no escape byte";

  std::vector<uint8_t> alone = encodePpmEntry(second.data(), second.size(), 8, 8);
  EXPECT_LT(s2.size(), alone.size());

  PpmDecoder decoder;
  int32_t escapeByte = 2;
  expectExact(decodeAll(decoder, escapeByte, s1), s1, first);
  EXPECT_EQ(escapeByte, 'q');
  expectExact(decodeAll(decoder, escapeByte, s2), s2, second);

  // A fresh decoder cannot continue a model it never had.
  PpmDecoder fresh;
  int32_t e2 = 2;
  EXPECT_EQ(decodeAll(fresh, e2, s2).end, PpmStreamEnd::BadHeader);
}

// Several blocks in one stream: a continued block, a block that sets a new
// escape byte, a restart with another order and heap, control codes.
TEST(PpmBlocks, HeadersAndControlCodesInOneStream) {
  std::vector<uint8_t> text = test::systemText(50000);
  PpmEncoder enc;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> expect;
  auto literals = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      enc.encodeLiteral(text[i]);
      expect.push_back(text[i]);
    }
  };

  enc.startBlock(stream, 6, 2, true, -1);
  literals(0, 10000);
  enc.endBlock();
  enc.startBlock(stream, 0, 0, false, 'a');  // continue, new escape byte
  literals(10000, 20000);
  enc.encodeMatch(5000, 287);  // copy 287 bytes from 5000 back
  for (int i = 0; i < 287; ++i) expect.push_back(expect[expect.size() - 5000]);
  enc.encodeRun(259);
  expect.insert(expect.end(), 259, expect.back());
  enc.encodeMatch(2, 32);
  for (int i = 0; i < 32; ++i) expect.push_back(expect[expect.size() - 2]);
  enc.endBlock();
  enc.startBlock(stream, 64, 3, true, -1);  // restart: order 64, 3 MB
  literals(20000, 50000);
  enc.endData();

  PpmDecoder decoder;
  int32_t escapeByte = 2;
  PpmStreamResult r = decodeAll(decoder, escapeByte, stream);
  EXPECT_EQ(r.blocks, 3);
  expectExact(r, stream, expect);
  EXPECT_EQ(escapeByte, 'a');
  EXPECT_EQ(decoder.model.order(), 64);
  EXPECT_EQ(decoder.model.heapSize(), 3u << 20);
}

// The escape byte followed by any value other than the control codes is
// the escape byte itself.
TEST(PpmBlocks, EscapeFollowedByOtherValuesIsALiteral) {
  PpmEncoder enc;
  std::vector<uint8_t> stream;
  enc.startBlock(stream, 4, 1, true, -1);
  std::vector<uint8_t> expect;
  for (int v : {1, 6, 7, 200, 255}) {
    enc.encodeByte(2);
    enc.encodeByte(v);
    expect.push_back(2);
  }
  enc.encodeByte('x');
  expect.push_back('x');
  enc.endData();
  PpmDecoder decoder;
  int32_t escapeByte = 2;
  expectExact(decodeAll(decoder, escapeByte, stream), stream, expect);
}

// Order bits of the header: 1..15 give orders 2..16; from 16 on each step
// adds 3 (16 -> 19, 31 -> 64); 0 (order 1) discards the heap.
TEST(PpmHeader, OrderBitsAndOrderOne) {
  struct {
    uint8_t bits;
    int order;
  } cases[] = {{1, 2}, {5, 6}, {15, 16}, {16, 19}, {17, 22}, {30, 61}, {31, 64}};
  PpmDecoder decoder;
  for (auto c : cases) {
    uint8_t stream[] = {static_cast<uint8_t>(0xA0 | c.bits), 0, 0, 0, 0, 0};
    fuzz::SpanByteInput in(stream, sizeof stream);
    int32_t escapeByte = 2;
    EXPECT_TRUE(decoder.startBlock(in, escapeByte)) << int(c.bits);
    EXPECT_EQ(decoder.model.order(), c.order) << int(c.bits);
    EXPECT_EQ(in.position(), 6u);
    EXPECT_EQ(decoder.model.heapSize(), 1u << 20);
  }
  // Escape byte flag: the byte after the memory size.
  {
    uint8_t stream[] = {0xE5, 1, 0x7F, 0, 0, 0, 0};
    fuzz::SpanByteInput in(stream, sizeof stream);
    int32_t escapeByte = 2;
    EXPECT_TRUE(decoder.startBlock(in, escapeByte));
    EXPECT_EQ(escapeByte, 0x7F);
    EXPECT_EQ(decoder.model.heapSize(), 2u << 20);
    EXPECT_EQ(in.position(), 7u);
  }
  // Order 1: false, heap gone; a continuing header then fails too, and
  // decodeChar reports an error.
  {
    uint8_t stream[] = {0xA0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    fuzz::SpanByteInput in(stream, sizeof stream);
    int32_t escapeByte = 2;
    EXPECT_FALSE(decoder.startBlock(in, escapeByte));
    EXPECT_FALSE(decoder.model.hasHeap());
    EXPECT_FALSE(decoder.startBlock(in, escapeByte));
    EXPECT_EQ(decoder.decodeChar(), -1);
  }
  // A continuing header before any model: false.
  {
    PpmDecoder fresh;
    uint8_t stream[] = {0x80, 0, 0, 0, 0};
    fuzz::SpanByteInput in(stream, sizeof stream);
    int32_t escapeByte = 2;
    EXPECT_FALSE(fresh.startBlock(in, escapeByte));
  }
}

// maskStamp wraps from 255 to 0 after successful escape decodes; the model
// update then clears symbolMask and starts again at 1. Encoder and decoder
// start near the wrap so that it comes early and often.
TEST(PpmMask, StampWrapClearsTheMask) {
  std::vector<uint8_t> data = test::systemText(60000);
  PpmEncoder enc;
  std::vector<uint8_t> stream;
  enc.startBlock(stream, 6, 1, true, -1);
  PpmModelProbe::maskStamp(enc.model) = 250;
  for (uint8_t b : data) enc.encodeLiteral(b);
  enc.endData();

  PpmDecoder decoder;
  fuzz::SpanByteInput in(stream.data(), stream.size());
  int32_t escapeByte = 2;
  ASSERT_TRUE(decoder.startBlock(in, escapeByte));
  PpmModelProbe::maskStamp(decoder.model) = 250;
  int wraps = 0;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t before = PpmModelProbe::maskStamp(decoder.model);
    int32_t c = decoder.decodeChar();
    ASSERT_GE(c, 0);
    if (c == escapeByte) {
      c = decoder.decodeChar();
      ASSERT_EQ(c, 1);
      c = escapeByte;
    }
    out.push_back(static_cast<uint8_t>(c));
    if (before == 255 && PpmModelProbe::maskStamp(decoder.model) != 255) {
      ++wraps;
      EXPECT_EQ(PpmModelProbe::maskStamp(decoder.model), 1);
      for (int s = 0; s < 256; ++s) ASSERT_EQ(PpmModelProbe::symbolMask(decoder.model)[s], 0) << s;
    }
  }
  EXPECT_GE(wraps, 3);
  EXPECT_TRUE(out == data);
}

}  // namespace
}  // namespace qbx
