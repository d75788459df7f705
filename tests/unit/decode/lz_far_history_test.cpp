// Matches that read the oldest bytes of the window. After more than one
// window of output, the bytes just ahead of the write position are the
// oldest history: a match at a distance within a few bytes of the window
// size reads them. A copy that writes past its own end (a chunked copy's
// spill) would hand such a match the spill instead of the history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"

namespace qbx::lztest {
namespace {

TEST(LzFarHistory, CopiesNeverTouchBytesPastTheirEnd) {
  LzScript s;
  s.header(flatLengths());
  // 64 KiB of random bytes repeated to just over one window, so that every
  // byte ahead of the write position is history that differs from the bytes
  // a short-distance copy would spill there.
  std::vector<uint8_t> seed = randomBytes(1 << 16, 11);
  for (uint8_t b : seed) s.literal(b);
  while (s.expected.size() < kLzWindowSize + 4096) s.longMatch(255, 1 << 16);

  // Short distances of both chunk widths (8..15, 16 and more), odd and even
  // lengths around the chunk sizes, each followed by a match that reads the
  // g bytes right after it, through the oldest end of the window. That match
  // is itself a copy whose source lies ahead of its destination: a short one
  // and one of several chunks, whose later chunks read bytes its earlier
  // chunks' spill would have reached.
  const uint32_t distances[] = {8, 9, 12, 15, 16, 17, 23, 36, 100, 1000};
  const uint32_t lengths[] = {3, 5, 7, 8, 9, 11, 13, 15, 16, 17, 21, 31, 33, 47};
  const uint32_t gaps[] = {1, 2, 5, 8, 11, 15, 16};
  const uint32_t farLengths[] = {6, 37};
  size_t cases = 0;
  for (uint32_t distance : distances) {
    for (uint32_t length : lengths) {
      for (uint32_t gap : gaps) {
        for (uint32_t farLength : farLengths) {
          s.longMatch(length, distance);
          s.longMatch(farLength, kLzWindowSize - gap);
          // Fresh literals keep the next case's source apart from this one.
          for (int i = 0; i < 40; i++) s.literal(static_cast<uint8_t>(cases * 7 + i));
          cases++;
        }
      }
    }
  }
  std::vector<uint8_t> packed = s.finish();

  // Both forms of the fast loop (the BMI2 one where the processor has it).
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain fast loop" : "default fast loop");
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    if (plain) decoder.useBmi2 = false;
    decoder.setWindow();
    std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(s.expected.size()), false);
    ASSERT_EQ(out.size(), s.expected.size());
    size_t first = 0;
    while (first < out.size() && out[first] == s.expected[first]) first++;
    EXPECT_EQ(first, out.size()) << "first wrong byte at " << first << " of " << out.size();
  }
}

}  // namespace
}  // namespace qbx::lztest
