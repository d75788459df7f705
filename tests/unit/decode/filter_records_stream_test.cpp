// Filter records in decoded streams: entries packed with filter records by
// the packer (standard programs run natively, our own program interpreted)
// decode byte for byte; slots, block lengths and chains; blocks at the
// window's end and in the next pass of the window; records inside PPM
// blocks; the entry's wanted size cuts filtered output too.
#include <gtest/gtest.h>

#include "filter_records_util.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx::filtertest {
namespace {

using lztest::decodeOne;
using lztest::MemoryPipe;

struct Decoder {
  MemoryPipe pipe;
  LzDecoder lz{&pipe};
  Decoder() { lz.setWindow(); }
  Bytes decode(const Bytes& packed, int64_t wanted, bool solid = false) {
    return decodeOne(lz, pipe, packed, wanted, solid);
  }
};

size_t countByte(const Bytes& d, size_t from, size_t to, uint8_t value) {
  return size_t(std::count(d.begin() + ptrdiff_t(from), d.begin() + ptrdiff_t(to), value));
}

TEST(FilterRecords, OurProgramIsInterpretedNotRecognised) {
  const Bytes& code = keyedAddProgram();
  EXPECT_EQ(StandardFilters::identify(code.data(), uint32_t(code.size())), 0u);
  FilterVm vm;
  FilterProgram p;
  vm.prepare(code.data(), uint32_t(code.size()), p);
  EXPECT_GT(p.commandCount, 5);
  EXPECT_EQ(p.staticData.count(), 4u);
}

// Each kind of filter, alone and mixed, through packer and decoder.
TEST(FilterRecords, PackedEntriesDecodeByteExactly) {
  const Bytes data = mixedData(300000, 1);
  // Extra data longer than the machine's global area: what does not fit is
  // never seen by the program, and the records after it still parse.
  Bytes longExtra = {3, 1, 4, 1};
  longExtra.resize(20000, 0x77);
  struct Case {
    const char* name;
    std::vector<Job> jobs;
  };
  const Case cases[] = {
      {"extra data past the global area",
       {{10, 5000, Kind::KeyedAdd, 7, longExtra}, {9000, 20000, Kind::KeyedAdd, 0, {9, 8, 7, 6}}}},
      {"x86 calls", {{1000, 40000, Kind::X86}, {60000, 100000, Kind::X86}}},
      {"x86 calls and jumps", {{0, 70000, Kind::X86Jumps}, {70000, 70000, Kind::X86Jumps}, {299000, 1000, Kind::X86Jumps}}},
      {"delta", {{5000, 30000, Kind::Delta, 1}, {40000, 90000, Kind::Delta, 3}, {200000, 100000, Kind::Delta, 4}}},
      {"interpreted program",
       {{10, 5000, Kind::KeyedAdd, 7}, {9000, 20000, Kind::KeyedAdd, 0, {9, 8, 7, 6}}, {40000, 3, Kind::KeyedAdd, 200}}},
      {"all kinds",
       {{0, 10000, Kind::Delta, 2},
        {10000, 10000, Kind::X86},
        {25000, 777, Kind::KeyedAdd, 1},
        {30000, 50000, Kind::X86Jumps},
        {150000, 10000, Kind::Delta, 2},
        {160000, 10000, Kind::X86},
        {290000, 10000, Kind::KeyedAdd, 2, {1, 2, 3, 4}}}},
  };
  Decoder d;
  for (const Case& c : cases) {
    for (const Job& j : c.jobs) {
      if (j.kind == Kind::X86 || j.kind == Kind::X86Jumps) {
        ASSERT_GT(countByte(data, j.offset, j.offset + j.length, 0xE8), j.length / 200);
      }
    }
    Packer packer;
    Bytes packed = packer.pack(data, c.jobs, false);
    expectSameBytes(d.decode(packed, int64_t(data.size())), data, c.name);
    EXPECT_FALSE(d.lz.filterState().hasPending()) << c.name;
  }
}

// Records that leave out the slot (the last one used) and the block length
// (the slot's last length); the program sees the slot's use count in R5.
// Slots and lengths carry over into a solid entry.
TEST(FilterRecords, SlotsAndBlockLengthsAreReused) {
  const Bytes first = mixedData(100000, 2);
  const Bytes second = mixedData(60000, 3);
  std::vector<Job> jobs1 = {{0, 8000, Kind::X86},          {8000, 8000, Kind::X86},
                            {16000, 8000, Kind::KeyedAdd}, {24000, 8000, Kind::KeyedAdd},
                            {32000, 8000, Kind::KeyedAdd}, {40000, 8000, Kind::X86},
                            {48000, 5000, Kind::X86},      {60000, 5000, Kind::KeyedAdd, 3}};
  std::vector<Job> jobs2 = {{0, 5000, Kind::KeyedAdd}, {10000, 5000, Kind::X86}, {20000, 5000, Kind::X86}};
  Packer packer;
  Decoder d;
  Bytes packed = packer.pack(first, jobs1, false);
  // Header bits: 0x80 a slot number, 0x20 a block length.
  std::vector<uint8_t> forms;
  for (const Bytes& r : packer.lastRecords) forms.push_back(r[0] & 0xA0);
  EXPECT_EQ(forms, (std::vector<uint8_t>{0xA0, 0x00, 0xA0, 0x00, 0x00, 0x80, 0x20, 0xA0}));
  expectSameBytes(d.decode(packed, int64_t(first.size())), first, "first entry");
  EXPECT_EQ(d.lz.filterState().programs.count(), 2u);
  EXPECT_EQ(d.lz.filterState().programs[1]->useCount, 3u);

  packed = packer.pack(second, jobs2, true);
  forms.clear();
  for (const Bytes& r : packer.lastRecords) forms.push_back(r[0] & 0xA0);
  EXPECT_EQ(forms, (std::vector<uint8_t>{0x00, 0x80, 0x00}));
  expectSameBytes(d.decode(packed, int64_t(second.size()), true), second, "solid entry");
  EXPECT_EQ(d.lz.filterState().programs[1]->useCount, 4u);
  EXPECT_EQ(d.lz.filterState().programs[0]->useCount, 5u);

  // A non-solid entry forgets them.
  d.decode(packer.pack(first, {}, false), int64_t(first.size()));
  EXPECT_EQ(d.lz.filterState().programs.count(), 0u);
}

// Two filters on one block: the second takes the first one's output when
// its length equals that output's size. Otherwise it stays pending.
TEST(FilterRecords, ChainedFiltersOnOneBlock) {
  const Bytes data = mixedData(50000, 4);
  const size_t off = 12000, len = 20000;
  Bytes x86Coded = data;
  ASSERT_TRUE(pack::encodeX86Filter(x86Coded.data() + off, len, uint32_t(off), false));
  Bytes coded = x86Coded;
  ASSERT_TRUE(pack::encodeDeltaFilter(x86Coded.data() + off, len, 2, coded.data() + off));

  for (bool sameLength : {true, false}) {
    pack::FilterRecordWriter writer;
    std::array<std::optional<uint32_t>, 7> channels{};
    channels[0] = 2;
    std::vector<LzFilterRecord> records = {
        {off, writer.makeFilterRecord(pack::standardFilterProgram(Delta), 0, uint32_t(len), channels)},
        {off, writer.makeFilterRecord(pack::standardFilterProgram(X86Call), 0, uint32_t(sameLength ? len : len - 1))}};
    LzEncoder encoder(1);
    Bytes packed = encoder.encodeEntry(coded.data(), coded.size(), false, false, records);
    Decoder d;
    if (sameLength) {
      expectSameBytes(d.decode(packed, int64_t(data.size())), data, "chain");
      EXPECT_FALSE(d.lz.filterState().hasPending());
    } else {
      // The delta output is written; the x86 filter waits for a block at
      // its start that this flush has already passed.
      expectSameBytes(d.decode(packed, int64_t(data.size())), x86Coded, "no chain");
      ASSERT_TRUE(d.lz.filterState().hasPending());
      d.decode(encoder.encodeEntry(data.data(), 100, false), 100);
      EXPECT_FALSE(d.lz.filterState().hasPending());
    }
  }
}

// Blocks near the window's end in an entry longer than the window: the
// first flush (about 260 bytes before the end) meets them incomplete and
// stops at their start; a block that wraps is loaded as one piece; a block
// ending exactly at the end too; and a block whose record comes 4 MiB
// earlier lies in the next pass of the window (skipped by the first flush,
// which would otherwise see older bytes at its position).
TEST(FilterRecords, BlocksAtTheWindowEdge) {
  const size_t window = kLzWindowSize;
  // Compressible filler (a repeated stretch) with real call patterns.
  const Bytes unit = mixedData(65536 + 333, 5);
  Bytes data(window + 9000);
  for (size_t i = 0; i < data.size(); i++) data[i] = unit[i % unit.size()];
  struct Case {
    const char* name;
    Job job;
  };
  const Case cases[] = {
      {"wraps the window end", {window - 1500, 3000, Kind::X86}},
      {"ends at the window end", {window - 3000, 3000, Kind::X86Jumps}},
      {"in the next pass", {window + 2000, 3000, Kind::X86, 0, {}, 1000}},
      {"start past the window end", {window + 20, 5000, Kind::KeyedAdd, 9, {}, window - 100}},
  };
  Decoder d;
  for (const Case& c : cases) {
    Packer packer;
    Bytes packed = packer.pack(data, {c.job}, false);
    expectSameBytes(d.decode(packed, int64_t(data.size())), data, c.name);
    EXPECT_FALSE(d.lz.filterState().hasPending()) << c.name;
    EXPECT_GE(d.pipe.writes, 3u) << c.name;  // more than one flush took place
  }
}

// A PPM block carries records through its escape code 3: a new program,
// a reused slot, our interpreted program with extra data; LZ blocks before
// and after.
TEST(FilterRecords, RecordsInsidePpmBlocks) {
  const Bytes data = mixedData(40000, 6);
  Bytes coded = data;
  pack::FilterRecordWriter writer;
  struct Rec {
    size_t at;
    Bytes bytes;
  };
  std::vector<Rec> recs;
  // Delta over [3000, 9000), x86 over [9000, 20000), keyed add over
  // [20000, 30000) with extra key, delta again over [30000, 36000).
  std::array<std::optional<uint32_t>, 7> regs{};
  regs[0] = 3;
  auto delta = [&](size_t off, size_t len) {
    Bytes out(len);
    ASSERT_TRUE(pack::encodeDeltaFilter(coded.data() + off, len, 3, out.data()));
    std::copy(out.begin(), out.end(), coded.begin() + ptrdiff_t(off));
    recs.push_back({off, writer.makeFilterRecord(pack::standardFilterProgram(Delta), 0, uint32_t(len), regs)});
  };
  delta(3000, 6000);
  ASSERT_TRUE(pack::encodeX86Filter(coded.data() + 9000, 11000, 9000, false));
  recs.push_back({9000, writer.makeFilterRecord(pack::standardFilterProgram(X86Call), 0, 11000)});
  const Bytes key = {5, 6, 7, 8};
  for (size_t i = 0; i < 10000; i++) coded[20000 + i] = uint8_t(coded[20000 + i] ^ key[i & 3]);
  recs.push_back({20000, writer.makeFilterRecord(keyedAddProgram(), 0, 10000, {}, key)});
  delta(30000, 6000);
  ASSERT_EQ(recs.back().bytes[0] & 0xA0, 0x80);  // slot 0 again, by number

  // An x86 block in the LZ tail, its record reusing slot 1 by number.
  ASSERT_TRUE(pack::encodeX86Filter(coded.data() + 38000, 1500, 38000, false));
  recs.push_back({38000, writer.makeFilterRecord(pack::standardFilterProgram(X86Call), 0, 1500)});
  ASSERT_EQ(recs.back().bytes[0] & 0xA0, 0xA0);

  // LZ literals for the first 1000 bytes, PPM up to 38000, LZ for the rest.
  lztest::LzScript lz;
  lz.header(lztest::flatLengths());
  for (size_t i = 0; i < 1000; i++) lz.writer.writeLiteral(coded[i]);
  lz.writer.writeEndOfBlock(true);
  Bytes packed = lz.writer.takeBytes();
  PpmEncoder ppm;
  ppm.startBlock(packed, 6, 4, true, 0xE8);
  size_t next = 0;
  for (size_t i = 1000; i < 38000; i++) {
    for (; next < recs.size() && recs[next].at == i; next++) {
      ppm.encodeByte(ppm.escapeByte());
      ppm.encodeByte(3);
      for (uint8_t b : recs[next].bytes) ppm.encodeByte(b);
    }
    ppm.encodeLiteral(coded[i]);
  }
  ASSERT_EQ(next, recs.size() - 1);
  ppm.endBlock();
  lz.header(lztest::flatLengths(), true);
  lz.writer.writeFilterRecordBytes(recs.back().bytes.data(), recs.back().bytes.size());
  for (size_t i = 38000; i < coded.size(); i++) lz.writer.writeLiteral(coded[i]);
  Bytes tail = lz.finish(false);
  packed.insert(packed.end(), tail.begin(), tail.end());

  Decoder d;
  expectSameBytes(d.decode(packed, int64_t(data.size())), data, "LZ, PPM with records, LZ");
}

// Plain and filtered output alike are cut to the entry's wanted size; a
// filter whose block lies past the complete output does not run.
TEST(FilterRecords, WantedSizeCutsAllOutput) {
  const Bytes data = mixedData(10000, 7);
  const size_t off = 2000, len = 2000;
  Packer packer;
  Bytes packed = packer.pack(data, {{off, len, Kind::KeyedAdd, 5}}, false);
  for (int64_t wanted : {int64_t(10000), int64_t(9999), int64_t(4000), int64_t(3000), int64_t(2000), int64_t(1000),
                         int64_t(0)}) {
    Bytes want(data.begin(), data.begin() + ptrdiff_t(wanted));
    Decoder d;
    expectSameBytes(d.decode(packed, wanted), want, "wanted " + std::to_string(wanted));
  }
}

}  // namespace
}  // namespace qbx::filtertest
