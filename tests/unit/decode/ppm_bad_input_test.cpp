// Damaged PPM data: decodeChar's checks, and thousands of mutated streams
// through one decoder (run under the sanitizers by the native-asan build):
// no crash, no read outside the heap, no endless symbol. Fixed seeds make
// every failure reproducible.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "../../../fuzz/ppm_decoder_exercise.h"
#include "ppm_test_util.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx {
namespace {

using fuzz::PpmStreamEnd;
using fuzz::SpanByteInput;

// The first symbol after a restart is decoded in the root: 256 states of
// freq 1 and total 257, so with range 0xFFFFFFFF each count is 16,711,935
// code values wide. Count 256 is the root's escape (it has no parent); a
// count of 257 or more is damage.
std::vector<uint8_t> codeForCount(uint32_t count) {
  uint32_t code = count * (0xFFFFFFFFu / 257);
  return {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
          static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

class PpmBadInput : public ::testing::Test {
 protected:
  void start(uint32_t count) {
    bytes = {0xA5, 0x00};
    std::vector<uint8_t> code = codeForCount(count);
    bytes.insert(bytes.end(), code.begin(), code.end());
    bytes.resize(bytes.size() + 16, 0);
    in = std::make_unique<SpanByteInput>(bytes.data(), bytes.size());
    ASSERT_TRUE(decoder.startBlock(*in, escapeByte));
  }
  std::vector<uint8_t> bytes;
  std::unique_ptr<SpanByteInput> in;
  PpmDecoder decoder;
  int32_t escapeByte = 2;
};

TEST_F(PpmBadInput, FirstSymbolComesFromTheRoot) {
  start(0x41);
  EXPECT_EQ(decoder.decodeChar(), 0x41);
}

TEST_F(PpmBadInput, CountAtOrAboveTheTotalIsAnError) {
  start(257);
  EXPECT_EQ(decoder.decodeChar(), -1);
}

// Escaping from the root leads to no context: an error, and the model
// stays unusable (also for a block that continues it) until a restart.
TEST_F(PpmBadInput, EscapeFromTheRootIsAnError) {
  start(256);
  EXPECT_EQ(decoder.decodeChar(), -1);
  EXPECT_EQ(PpmModelProbe::hitState(decoder.model), 0u);
  EXPECT_EQ(decoder.decodeChar(), -1);
  uint8_t more[] = {0x80, 0, 0, 0, 0};
  SpanByteInput in2(more, sizeof more);
  EXPECT_FALSE(decoder.startBlock(in2, escapeByte));
  EXPECT_EQ(decoder.decodeChar(), -1);
  std::vector<uint8_t> restart = {0xA5, 0x00};
  std::vector<uint8_t> code = codeForCount(7);
  restart.insert(restart.end(), code.begin(), code.end());
  SpanByteInput in3(restart.data(), restart.size());
  ASSERT_TRUE(decoder.startBlock(in3, escapeByte));
  EXPECT_EQ(decoder.decodeChar(), 7);
}

// References outside the units area (at or below textPos, or past the
// heap's limit) are refused before anything is read through them.
TEST_F(PpmBadInput, ReferencesOutsideTheUnitsAreaAreRefused) {
  start(0x41);
  PpmModel& m = decoder.model;
  PpmMemory& memory = PpmModelProbe::memory(m);
  uint32_t& current = PpmModelProbe::currentContext(m);
  memory.textPos += 100;  // as if 100 bytes of text were kept
  const uint32_t root = current;
  const uint32_t limit = memory.toRef(memory.heapLimit);
  const uint32_t text = memory.toRef(memory.textPos);
  for (uint32_t bad : {0u, 50u, text, limit + 1, 0xFFFFFFF0u}) {
    current = bad;
    EXPECT_EQ(decoder.decodeChar(), -1) << bad;
  }
  current = root;
  PpmContext* ctx = PpmModelProbe::context(m, root);
  const uint32_t states = ctx->states();
  for (uint32_t bad : {text, limit + 1}) {
    ctx->setStates(bad);
    EXPECT_EQ(decoder.decodeChar(), -1) << bad;
  }
  ctx->setStates(states);
  EXPECT_EQ(decoder.decodeChar(), 0x41);
}

// A context with several symbols entered with no previous symbol state (an
// earlier error left it so) fails unless its first symbol is decoded.
TEST_F(PpmBadInput, NoPreviousStateFailsPastTheFirstSymbol) {
  start(5);
  PpmModelProbe::hitState(decoder.model) = 0;
  EXPECT_EQ(decoder.decodeChar(), -1);
  start(0);
  PpmModelProbe::hitState(decoder.model) = 0;
  EXPECT_EQ(decoder.decodeChar(), 0);
}

// Mutated streams through one decoder: models continue from one stream to
// the next (as across solid entries), so failures leave it in every state
// an error can leave it in.
TEST(PpmFuzz, MutatedStreamsNeverCrashOrHang) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    std::vector<uint8_t> text = test::systemText(20000);
    seeds.push_back(encodePpmEntry(text.data(), text.size(), 6, 1));
    PpmEncoder enc;
    PpmEntryOptions o;
    o.order = 64;
    o.memoryMb = 1;
    o.escapeByte = 'e';
    o.minRun = 4;
    std::vector<uint8_t> bin = test::systemBinary(20000);
    seeds.push_back(encodePpmEntry(enc, bin.data(), bin.size(), o, false));
    o.escapeByte = -1;
    seeds.push_back(encodePpmEntry(enc, text.data(), text.size(), o, true));
    std::vector<uint8_t> words = test::wordSoup(20000, 5);
    seeds.push_back(encodePpmEntry(words.data(), words.size(), 2, 1));
  }

  std::mt19937 rng(20240611);
  PpmDecoder decoder;
  int ends[4] = {};
  for (int round = 0; round < 1000; ++round) {
    std::vector<uint8_t> s = seeds[rng() % seeds.size()];
    switch (rng() % 5) {
      case 0:  // flip a few bytes after the header
        for (int k = 1 + rng() % 4; k > 0; --k) s[3 + rng() % (s.size() - 3)] ^= 1 << (rng() % 8);
        break;
      case 1:  // cut short
        s.resize(1 + rng() % s.size());
        break;
      case 2:  // random bytes after a real header
        for (size_t i = 2 + rng() % 64; i < s.size(); ++i) s[i] = static_cast<uint8_t>(rng());
        break;
      case 3:  // random header flags (order, restart, escape byte), small heaps
        s[0] = static_cast<uint8_t>(0x80 | (rng() & 0x7F));
        if (s[0] & 0x20) s[1] = static_cast<uint8_t>(rng() % 4);
        break;
      default:  // all random
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        s[0] |= 0x80;
        if (s[0] & 0x20) s[1] &= 3;
        s.resize(64 + rng() % 4096);
        break;
    }
    int32_t escapeByte = static_cast<int32_t>(rng() % 3);
    fuzz::PpmStreamResult r =
        fuzz::decodePpmStream(decoder, escapeByte, s.data(), s.size(), 30000);
    ++ends[static_cast<int>(r.end)];
  }
  // Damage was seen as data errors and bad headers; some mutants still
  // decoded to their end.
  EXPECT_GT(ends[static_cast<int>(PpmStreamEnd::DataError)], 0);
  EXPECT_GT(ends[static_cast<int>(PpmStreamEnd::BadHeader)], 0);
  EXPECT_GT(ends[static_cast<int>(PpmStreamEnd::EndOfData)], 0);
}

}  // namespace
}  // namespace qbx
