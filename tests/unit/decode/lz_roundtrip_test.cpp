// Encoder -> decoder round trips on data nobody here wrote: programs from
// /usr/bin, licence texts, random bytes, an empty entry; single entries and
// solid sequences through one decoder, at every compression level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "qbxpack/lz_encoder.h"

namespace qbx::lztest {
namespace {

struct Sample {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Sample> systemSamples() {
  std::vector<Sample> samples;
  const char* paths[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                         "/usr/bin/ls", "/usr/bin/gzip", "/usr/bin/tar"};
  for (const char* p : paths) {
    std::vector<uint8_t> d = readFileBytes(p, 600000);
    if (!d.empty()) samples.push_back({p, std::move(d)});
  }
  return samples;
}

void expectSameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    if (got[i] != want[i]) FAIL() << what << ": first difference at byte " << i;
  }
}

TEST(LzRoundTrip, EveryLevelOnTextAndPrograms) {
  std::vector<Sample> samples = systemSamples();
  if (samples.empty()) GTEST_SKIP() << "no system files to read";
  MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  for (int level = LzEncoder::kMinLevel; level <= LzEncoder::kMaxLevel; level++) {
    LzEncoder encoder(level);
    for (const Sample& s : samples) {
      std::vector<uint8_t> packed = encoder.encodeEntry(s.data.data(), s.data.size(), false);
      std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(s.data.size()), false);
      expectSameBytes(out, s.data, s.name + " level " + std::to_string(level));
      if (s.name.find("GPL-3") != std::string::npos) {
        // Text must actually shrink.
        EXPECT_LT(packed.size(), s.data.size() * 45 / 100) << "level " << level;
      }
    }
  }
}

TEST(LzRoundTrip, RandomAndEmptyEntries) {
  MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  LzEncoder encoder(1);
  std::vector<uint8_t> random = randomBytes(2 << 20, 99);
  std::vector<uint8_t> packed = encoder.encodeEntry(random.data(), random.size(), false);
  EXPECT_LT(packed.size(), random.size() + random.size() / 50);
  expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(random.size()), false), random, "random");

  std::vector<uint8_t> empty;
  packed = encoder.encodeEntry(empty.data(), 0, false);
  EXPECT_FALSE(packed.empty());
  EXPECT_TRUE(decodeOne(decoder, pipe, packed, 0, false).empty());
  EXPECT_EQ(pipe.readPos, packed.size());
}

// Tiny and degenerate entries, each alone and all of them as one solid
// run: the parser's edges (no room for a match, matches up to the last
// byte, runs longer than the longest match).
TEST(LzRoundTrip, TinyAndDegenerateEntries) {
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t n = 0; n <= 9; n++) inputs.push_back(std::vector<uint8_t>(n, 'a'));
  inputs.push_back({'a', 'b', 'a', 'b', 'a'});
  inputs.push_back(std::vector<uint8_t>(100000, 0));
  std::vector<uint8_t> steps;
  for (int i = 0; i < 5000; i++) steps.push_back(static_cast<uint8_t>(i % 7 == 0 ? i : 'x'));
  inputs.push_back(steps);
  for (int level : {1, 5}) {
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    decoder.setWindow();
    LzEncoder single(level), solid(level);
    for (size_t i = 0; i < inputs.size(); i++) {
      const std::vector<uint8_t>& d = inputs[i];
      std::vector<uint8_t> packed = single.encodeEntry(d.data(), d.size(), false);
      expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(d.size()), false), d,
                      "alone " + std::to_string(i));
    }
    for (size_t i = 0; i < inputs.size(); i++) {
      const std::vector<uint8_t>& d = inputs[i];
      std::vector<uint8_t> packed = solid.encodeEntry(d.data(), d.size(), i > 0);
      expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(d.size()), i > 0), d,
                      "solid " + std::to_string(i));
    }
  }
}

// Entries larger than the window: distances up to the window size, and the
// window wrapping many times; the optimal parse's repeated distances and
// prices carried across many blocks.
TEST(LzRoundTrip, EntryLargerThanTheWindow) {
  std::vector<uint8_t> data;
  for (const char* p : {"/usr/bin/perl", "/usr/bin/bash", "/usr/bin/tar"}) {
    std::vector<uint8_t> d = readFileBytes(p);
    data.insert(data.end(), d.begin(), d.end());
  }
  if (data.size() < kLzWindowSize + (1u << 20)) GTEST_SKIP() << "not enough program bytes";
  // The same bytes again, far back: long distances near the window size.
  std::vector<uint8_t> again(data.begin(), data.begin() + (1 << 20));
  data.resize(kLzWindowSize - 1000);
  data.insert(data.end(), again.begin(), again.end());
  for (int level : {1, 5}) {
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    decoder.setWindow();
    LzEncoder encoder(level);
    std::vector<uint8_t> packed = encoder.encodeEntry(data.data(), data.size(), false);
    expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), false), data,
                    "large, level " + std::to_string(level));
    // The repeated megabyte costs little: it was found 4 MiB back.
    EXPECT_LT(packed.size(), data.size() * 7 / 10);
  }
}

// A solid stream: one encoder and one decoder for a run of entries; each
// entry's output is compared on its own. Non-solid entries in between start
// both sides afresh.
TEST(LzRoundTrip, SolidSequences) {
  std::vector<Sample> samples = systemSamples();
  if (samples.empty()) GTEST_SKIP() << "no system files to read";
  std::vector<std::pair<std::vector<uint8_t>, bool>> entries;  // data, solid
  bool first = true;
  for (const Sample& s : samples) {
    entries.push_back({s.data, !first});
    first = false;
    // Small pieces of the same file: the tables of the previous entry can
    // serve them without a header.
    for (size_t off = 0; off + 300 < s.data.size() && off < 6000; off += 1500) {
      entries.push_back({std::vector<uint8_t>(s.data.begin() + off, s.data.begin() + off + 300), true});
    }
    entries.push_back({{}, true});  // empty solid entry
  }
  entries[entries.size() / 2].second = false;  // a fresh start in the middle
  for (int level : {1, 4, 5}) {
    MemoryPipe pipe;
    LzDecoder decoder(&pipe);
    decoder.setWindow();
    LzEncoder encoder(level);
    size_t solidBytes = 0, totalBytes = 0;
    for (size_t i = 0; i < entries.size(); i++) {
      const auto& [data, solid] = entries[i];
      std::vector<uint8_t> packed = encoder.encodeEntry(data.data(), data.size(), solid);
      std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), solid);
      expectSameBytes(out, data, "entry " + std::to_string(i) + " level " + std::to_string(level));
      if (solid && data.size() == 300) solidBytes += packed.size();
      totalBytes += data.size();
    }
    // The small pieces repeat earlier data: solid mode finds it.
    EXPECT_LT(solidBytes, 300u * 4 * samples.size() / 3);
  }
}

// A read error ends the entry with a correct prefix; the decoder asks the
// pipe for multiples of 16 bytes (decryption works on whole blocks).
TEST(LzRoundTrip, ReadErrorEndsTheEntry) {
  std::vector<uint8_t> data = readFileBytes("/usr/share/common-licenses/GPL-3");
  if (data.empty()) GTEST_SKIP();
  std::vector<uint8_t> bin = readFileBytes("/usr/bin/ls", 100000);
  data.insert(data.end(), bin.begin(), bin.end());
  LzEncoder encoder(3);
  std::vector<uint8_t> packed = encoder.encodeEntry(data.data(), data.size(), false);
  MemoryPipe pipe;
  pipe.failAt = static_cast<int64_t>(packed.size() / 2);
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), false);
  for (int32_t r : pipe.requests) EXPECT_EQ(r % 16, 0);
  EXPECT_LT(out.size(), data.size());
  EXPECT_GT(out.size(), data.size() / 4);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

// Filter records placed at given entry offsets: each is written between
// the tokens at exactly its offset (the blocks they name lie far beyond the
// entry, so they never run and the output is the data itself).
TEST(LzRoundTrip, FilterRecordsAtGivenOffsets) {
  std::vector<uint8_t> data = readFileBytes("/usr/share/common-licenses/GPL-2");
  if (data.empty()) data = randomBytes(20000, 17);
  std::vector<LzFilterRecord> records = {{0, farFilterRecord(true, 0)},
                                         {100, farFilterRecord(false, 0)},
                                         {100, farFilterRecord(false, 20)},
                                         {data.size() / 2, farFilterRecord(true, 0)},
                                         {data.size(), farFilterRecord(false, 0)}};
  LzEncoder encoder(3);
  std::vector<uint8_t> packed = encoder.encodeEntry(data.data(), data.size(), false, false, records);
  MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), false), data, "records");

  // Where a record sits: a record that claims a 65,535-byte body runs the
  // reader past the end of the input, which ends the entry right there, so
  // the output is exactly the data before the record's offset.
  for (size_t offset : {size_t(0), size_t(1), size_t(777), data.size() / 2, data.size()}) {
    std::vector<LzFilterRecord> cut = {{offset, {0x07, 0xFF, 0xFF}}};
    LzEncoder e(3);
    packed = e.encodeEntry(data.data(), data.size(), false, false, cut);
    std::vector<uint8_t> out = decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), false);
    expectSameBytes(out, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<ptrdiff_t>(offset)),
                    "record at " + std::to_string(offset));
  }
  std::vector<LzFilterRecord> bad = {{200, farFilterRecord(true, 0)}, {100, farFilterRecord(false, 0)}};
  EXPECT_THROW(encoder.encodeEntry(data.data(), data.size(), false, false, bad), std::invalid_argument);
}

// Many near-copies of a few patterns, cut every few dozen bytes: by filter
// records in one entry, and into a run of small solid entries. A cut ends
// the matches before it early while the bytes past it are (or will be) in
// the history; the level-5 match finder once sorted such positions by their
// shortened strings and then reported matches longer than the bytes shared.
TEST(LzRoundTrip, CutsBetweenNearCopies) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<std::vector<uint8_t>> patterns(3);
  for (auto& p : patterns) {
    for (int i = 0; i < 300; i++) p.push_back(static_cast<uint8_t>(next() % 4));
  }
  std::vector<uint8_t> data;
  while (data.size() < 300000) {
    std::vector<uint8_t> chunk = patterns[next() % 3];
    chunk[next() % chunk.size()] ^= 1;
    data.insert(data.end(), chunk.begin() + static_cast<ptrdiff_t>(next() % 100), chunk.end());
  }
  std::vector<size_t> cuts;
  for (size_t at = 0; at < data.size(); at += 20 + next() % 150) cuts.push_back(at);
  cuts.push_back(data.size());

  MemoryPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  std::vector<LzFilterRecord> records;
  for (size_t at : cuts) records.push_back({at, farFilterRecord(records.empty(), 0)});
  LzEncoder encoder(5);
  std::vector<uint8_t> packed = encoder.encodeEntry(data.data(), data.size(), false, false, records);
  expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(data.size()), false), data, "records");

  LzEncoder solid(5);
  for (size_t k = 0; k + 1 < cuts.size(); k++) {
    std::vector<uint8_t> piece(data.begin() + static_cast<ptrdiff_t>(cuts[k]),
                               data.begin() + static_cast<ptrdiff_t>(cuts[k + 1]));
    packed = solid.encodeEntry(piece.data(), piece.size(), k > 0);
    expectSameBytes(decodeOne(decoder, pipe, packed, static_cast<int64_t>(piece.size()), k > 0), piece,
                    "solid entry " + std::to_string(k));
  }
}

}  // namespace
}  // namespace qbx::lztest
