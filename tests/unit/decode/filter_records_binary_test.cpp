// Programs of this machine packed with the x86 filter (the packer's way:
// blocks of 200,000 bytes, E8 or E8/E9 form by detection) as solid entries
// of one stream, and decoded back byte for byte. The largest entry is
// longer than the window, so filtered blocks meet intermediate flushes and
// one of them wraps the window's end.
#include <gtest/gtest.h>

#include "filter_records_util.h"

namespace qbx::filtertest {
namespace {

TEST(FilterRecordsBinaries, X86FilteredProgramsRoundTrip) {
  struct File {
    const char* path;
    size_t limit;
  };
  const File files[] = {{"/usr/bin/ls", SIZE_MAX}, {"/usr/bin/bash", SIZE_MAX}, {"/usr/bin/cmake", 4500000}};
  lztest::MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  Packer packer(1);
  size_t done = 0;
  bool solid = false;
  for (const File& f : files) {
    Bytes data = lztest::readFileBytes(f.path, f.limit);
    if (data.size() < 100000) continue;
    std::vector<Job> jobs;
    size_t filtered = 0;
    for (size_t off = 0; off < data.size(); off += 200000) {
      size_t len = std::min<size_t>(200000, data.size() - off);
      pack::X86Detection x86 = pack::detectX86(data.data() + off, len);
      if (!x86.isX86) continue;
      jobs.push_back({off, len, x86.useJumps ? Kind::X86Jumps : Kind::X86});
      filtered += len;
    }
    EXPECT_GT(filtered, data.size() / 2) << f.path;
    Bytes packed = packer.pack(data, jobs, solid);
    expectSameBytes(lztest::decodeOne(decoder, pipe, packed, int64_t(data.size()), solid), data, f.path);
    EXPECT_FALSE(decoder.filterState().hasPending()) << f.path;
    solid = true;
    done++;
  }
  ASSERT_GT(done, 0u) << "no program found to test with";
}

}  // namespace
}  // namespace qbx::filtertest
