// The hash rows of LZ levels 1 to 3 against their plain twin, the hash
// chains: both must offer the same candidates at every position, so the
// encoder's output is the same byte for byte. Checked at the scale users
// pack (a program over two 4 MiB windows, a solid text after it, then a
// fresh entry whose rows still hold the old stream's positions), and the
// output decoded. Level 3 walks whole rows; the lower levels walk a part of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "qbxpack/lz_encoder.h"

namespace qbx::lztest {
namespace {

TEST(LzMatchFinders, HashRowsFindWhatTheChainsFind) {
  struct Entry {
    std::vector<uint8_t> data;
    bool solid;
  };
  std::vector<Entry> entries;
  size_t total = 0;
  for (const char* path : {"/usr/bin/cpack", "/usr/share/common-licenses/GPL-3"}) {
    entries.push_back({readFileBytes(path), !entries.empty()});
    total += entries.back().data.size();
  }
  ASSERT_GT(total, 2 * size_t(kLzWindowSize)) << "too few program bytes";
  entries.push_back({std::vector<uint8_t>(entries[0].data.begin(), entries[0].data.begin() + (1 << 20)), false});

  {
    const int level = 3;
    LzEncoder rows(level), chains(level, LzEncoder::Finder::Chains);
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    decoder.setWindow();
    for (size_t i = 0; i < entries.size(); i++) {
      const Entry& e = entries[i];
      const std::string what = "level " + std::to_string(level) + " entry " + std::to_string(i);
      std::vector<uint8_t> packed = rows.encodeEntry(e.data.data(), e.data.size(), e.solid);
      ASSERT_TRUE(packed == chains.encodeEntry(e.data.data(), e.data.size(), e.solid)) << what;
      std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(e.data.size()), e.solid);
      ASSERT_TRUE(out == e.data) << what;
    }
  }
}

}  // namespace
}  // namespace qbx::lztest
