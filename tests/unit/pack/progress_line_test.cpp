// The progress line's text: per cent (never above 100, 100 for nothing to
// do), the speed, and a long name cut from the left by characters, so that
// a UTF-8 name is never split inside a character.
#include <gtest/gtest.h>

#include "qbxpack/progress_line.h"

namespace qbx::pack {
namespace {

TEST(ProgressLine, Format) {
  struct Case {
    uint64_t done, total;
    double seconds;
    std::string name;
    size_t width;
    std::string want;
  } cases[] = {
      {0, 0, 0.0, "a", 40, "100%     0.0 MB/s  a"},
      {50, 200, 1.0, "x.txt", 40, " 25%     0.0 MB/s  x.txt"},
      {30000000, 20000000, 2.0, "", 40, "100%    15.0 MB/s  "},
      {1, 2, 0.0, "docs/very/long/name.txt", 30, " 50%     0.0 MB/s  ...name.txt"},
      {1, 2, 0.0, "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc", 24, " 50%     0.0 MB/s  ...\xc3\xbc\xc3\xbc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine::format(c.done, c.total, c.seconds, c.name, c.width), c.want);
}

// Off (not a terminal, or -q): nothing is ever written.
TEST(ProgressLine, DisabledWritesNothing) {
  char buffer[256] = {};
  std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(out, nullptr);
  {
    ProgressLine line(out, false);
    line.update(1, 2, "name");
    line.clear();
  }
  std::fclose(out);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace qbx::pack
