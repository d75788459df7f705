// Bad input for the LZ decoder: a corpus of encoder and hand-built streams,
// mutated with fixed seeds, replayed through the fuzz driver. Under the
// sanitizers this checks that no input crashes, hangs or touches memory
// outside the window and buffers, and that plain output never exceeds what
// an entry wants.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../../fuzz/lz_fuzz_driver.h"
#include "decode_test_util.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/lz_encoder.h"
#include "qbxpack/ppm_encoder.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx::lztest {
namespace {

std::vector<uint8_t> fuzzInput(uint8_t options, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
  std::vector<uint8_t> in = {options, static_cast<uint8_t>(first.size() >> 8), static_cast<uint8_t>(first.size())};
  in.insert(in.end(), first.begin(), first.end());
  in.insert(in.end(), second.begin(), second.end());
  return in;
}

// Options byte of the seeds: the second entry solid, no output limit.
constexpr uint8_t kSolidUnlimited = 1 | (7 << 1);

struct Seed {
  std::vector<uint8_t> input;
  bool checked;                   // the output below is known
  std::vector<uint8_t> expected;  // both entries' output
};

std::vector<uint8_t> joined(const std::vector<uint8_t>& a, const uint8_t* b, size_t n) {
  std::vector<uint8_t> v = a;
  v.insert(v.end(), b, b + n);
  return v;
}

// Seeds: real streams of small entries (a solid pair each), and streams
// with the rarer forms.
std::vector<Seed> seedCorpus() {
  std::vector<Seed> seeds;
  std::vector<uint8_t> text = readFileBytes("/usr/share/common-licenses/GPL-3", 3000);
  std::vector<uint8_t> bin = readFileBytes("/usr/bin/ls", 6000);
  if (text.size() < 3000) text = randomBytes(3000, 1);
  if (bin.size() < 6000) bin = randomBytes(6000, 2);
  std::vector<uint8_t> pattern;
  for (int i = 0; i < 4000; i++) pattern.push_back(static_cast<uint8_t>((i * i) >> 4));
  const std::vector<uint8_t>* inputs[] = {&text, &bin, &pattern};
  for (int level : {1, 3, 5}) {
    for (const auto* a : inputs) {
      LzEncoder encoder(level);
      std::vector<uint8_t> p1 = encoder.encodeEntry(a->data(), a->size(), false);
      std::vector<uint8_t> p2 = encoder.encodeEntry(text.data() + 100, 700, true);
      seeds.push_back({fuzzInput(kSolidUnlimited, p1, p2), true, joined(*a, text.data() + 100, 700)});
    }
  }
  // A tiny stream with a large output: the window wraps and flushes.
  std::vector<uint8_t> zeros(5 << 20, 0);
  for (size_t i = 0; i < zeros.size(); i += 100000) zeros[i] = static_cast<uint8_t>(i >> 10);
  LzEncoder encoder(2);
  std::vector<uint8_t> big = encoder.encodeEntry(zeros.data(), zeros.size(), false);
  seeds.push_back({fuzzInput(kSolidUnlimited, big, encoder.encodeEntry(zeros.data(), 1000, true)), true,
                   joined(zeros, zeros.data(), 1000)});

  LzScript s;
  s.header(flatLengths());
  s.literals("low distance marks and repeats, then a filter record and a delta header");
  for (int i = 0; i < 20; i++) s.longMatch(3 + i % 5, 33 + 16 * (i % 2), i == 2);
  s.repeatLast();
  s.repeatMatch(3, 40);
  s.writer.writeEndOfBlock(true);
  s.header(flatLengths(), true);
  s.shortMatch(9);
  std::vector<uint8_t> record = farFilterRecord(true, 0);
  s.writer.writeFilterRecordBytes(record.data(), record.size());
  s.literals("end");
  std::vector<uint8_t> first = s.finish(true);
  s.literals("; a solid entry with the same tables");  // (an empty one would decode padding)
  std::vector<uint8_t> second = s.finish(true);
  seeds.push_back({fuzzInput(kSolidUnlimited, first, second), true, s.expected});

  // Filter records whose blocks lie in the entry (they run at the flush),
  // placed by the encoder before the data they name. The output is the
  // filters' business, not checked here.
  {
    pack::FilterRecordFields fields;
    fields.slotNumber = 0;
    fields.blockStart = 0;
    fields.blockLength = 1500;
    fields.program = &pack::standardFilterProgram(1);
    std::vector<LzFilterRecord> records = {{0, pack::makeFilterRecord(fields)}};
    fields.slotNumber.reset();
    fields.program = nullptr;
    fields.blockStart = 100;
    fields.blockLength = 800;
    records.push_back({2000, pack::makeFilterRecord(fields)});
    LzEncoder e(2);
    std::vector<uint8_t> p1 = e.encodeEntry(bin.data(), 4000, false, false, records);
    std::vector<uint8_t> p2 = e.encodeEntry(bin.data() + 4000, 2000, true, false, {{10, records[1].bytes}});
    seeds.push_back({fuzzInput(kSolidUnlimited, p1, p2), false, {}});
  }

  // LZ, then PPM blocks with matches and runs, then LZ; a solid PPM entry.
  LzScript m;
  m.header(flatLengths());
  m.literals("LZ before PPM, ");
  m.writer.writeEndOfBlock(true);
  std::vector<uint8_t> mixed = m.writer.takeBytes();
  PpmEncoder ppm;
  ppm.startBlock(mixed, 4, 1, true, -1);
  for (uint8_t c : text) ppm.encodeLiteral(c);
  m.expected.insert(m.expected.end(), text.begin(), text.end());
  ppm.encodeMatch(300, 100);
  m.apply(100, 300);
  ppm.encodeRun(50);
  m.apply(50, 1);
  ppm.endBlock();
  m.header(flatLengths(), true);
  m.literals("LZ after");
  std::vector<uint8_t> tail = m.finish(false);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  PpmEntryOptions options;
  options.order = 3;
  options.memoryMb = 1;
  seeds.push_back({fuzzInput(kSolidUnlimited, mixed, encodePpmEntry(ppm, text.data(), 500, options, true)), true,
                   joined(m.expected, text.data(), 500)});
  return seeds;
}

std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> m = seed;
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && m.size() > 4; e++) {
    size_t at = 3 + rng() % (m.size() - 3);
    switch (rng() % 6) {
      case 0:  // flip a bit
        m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // a random byte
        m[at] = static_cast<uint8_t>(rng());
        break;
      case 2:  // truncate
        m.resize(at);
        break;
      case 3: {  // a run of random bytes
        size_t n = std::min<size_t>(1 + rng() % 32, m.size() - at);
        for (size_t i = 0; i < n; i++) m[at + i] = static_cast<uint8_t>(rng());
        break;
      }
      case 4: {  // duplicate a stretch
        size_t n = std::min<size_t>(1 + rng() % 64, m.size() - at);
        std::vector<uint8_t> piece(m.begin() + static_cast<ptrdiff_t>(at), m.begin() + static_cast<ptrdiff_t>(at + n));
        m.insert(m.begin() + static_cast<ptrdiff_t>(rng() % m.size()), piece.begin(), piece.end());
        break;
      }
      default:  // other options
        m[0] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return m;
}

TEST(LzFuzz, MutatedStreamsAreHandledSafely) {
  std::vector<Seed> corpus = seedCorpus();
  fuzz::FuzzPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  // The unmutated seeds decode to what they were made from.
  for (size_t i = 0; i < corpus.size(); i++) {
    std::vector<uint8_t> out;
    pipe.collect = &out;
    EXPECT_TRUE(fuzz::decodeLzFuzzInput(decoder, pipe, corpus[i].input.data(), corpus[i].input.size()))
        << "seed " << i;
    pipe.collect = nullptr;
    if (corpus[i].checked) {
      ASSERT_EQ(out.size(), corpus[i].expected.size()) << "seed " << i;
      ASSERT_TRUE(out == corpus[i].expected) << "seed " << i;
    }
  }
  // Mutations and noise: under the sanitizers, any bad access, overflow or
  // hang shows here, and no entry may write past its declared size.
  std::mt19937 rng(12345);
  size_t cases = 0;
  uint64_t before = pipe.written;
  for (int round = 0; round < 150; round++) {
    for (const Seed& seed : corpus) {
      std::vector<uint8_t> m = mutate(seed.input, rng);
      EXPECT_TRUE(fuzz::decodeLzFuzzInput(decoder, pipe, m.data(), m.size())) << "round " << round;
      cases++;
    }
  }
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> noise = randomBytes(3 + rng() % 3000, static_cast<uint32_t>(rng()));
    EXPECT_TRUE(fuzz::decodeLzFuzzInput(decoder, pipe, noise.data(), noise.size())) << "noise " << i;
    cases++;
  }
  EXPECT_GT(cases, 1500u);
  EXPECT_GT(pipe.written, before);  // the mutated streams did decode to something
}

}  // namespace
}  // namespace qbx::lztest
