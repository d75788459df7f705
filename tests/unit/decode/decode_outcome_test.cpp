// How an entry's packed data ended, as decodeEntry says: streams cut at many
// points read as InputEnded (whatever the decoder met past the cut), invalid
// data inside the input as CorruptData, whole streams as Complete; for LZ
// and PPM.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "decode/vm_budget.h"
#include "decode_test_util.h"
#include "qbxpack/archive_coder.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::lztest {
namespace {

using Bytes = std::vector<uint8_t>;

struct Session {
  MemoryPipe pipe;
  LzDecoder decoder{&pipe};
  VmBudget budget;
  Session() {
    decoder.setWindow();
    decoder.setBudget(&budget);
  }
};

// Text of about 96 KiB: several refills of the decoder's input buffer.
Bytes text() {
  static const char* words[] = {"install", "folder", "licence", "window", "module", "entry", "volume", "script"};
  std::string s;
  uint32_t x = 7;
  while (s.size() < 96 * 1024) {
    x = x * 1103515245 + 12345;
    s += words[(x >> 16) & 7];
    s += (x >> 8) % 9 == 0 ? ".\n" : " ";
  }
  return Bytes(s.begin(), s.end());
}

Bytes coded(pack::EntryCoding coding, const Bytes& data) {
  pack::CodingOptions options;
  options.method = coding == pack::EntryCoding::Ppm ? pack::PackMethod::Ppm : pack::PackMethod::Lz;
  pack::ArchiveCoder coder(options);
  pack::CodedData out = coder.code(data.data(), data.size(), coding, pack::EntryCoding::Stored);
  EXPECT_EQ(out.coding, coding);
  return out.packed;
}

DecodeOutcome decode(const Bytes& packed, int64_t wanted, const std::function<void(Session&)>& setUp = {}) {
  Session s;
  if (setUp) setUp(s);
  s.pipe.setInput(packed);
  s.decoder.bytesWanted = wanted;
  return s.decoder.decodeEntry(29, false);
}

// A small LZ stream of kLzSize bytes: "hello", then record (when given),
// then the rest.
const std::string kLzHead = "hello", kLzTail = " world, and the rest of the entry";
const int64_t kLzSize = int64_t(kLzHead.size() + kLzTail.size());

Bytes lzStream(const Bytes& record) {
  LzScript s;
  s.header(flatLengths());
  s.literals(kLzHead);
  if (!record.empty()) s.writer.writeFilterRecordBytes(record.data(), record.size());
  s.literals(kLzTail);
  return s.finish(false);
}

TEST(DecodeOutcome, CodedStreamsCompleteOrCutAnywhere) {
  const Bytes data = text();
  for (pack::EntryCoding coding : {pack::EntryCoding::Lz, pack::EntryCoding::Ppm}) {
    const Bytes packed = coded(coding, data);
    const char* name = coding == pack::EntryCoding::Lz ? "LZ" : "PPM";
    ASSERT_GT(packed.size(), 1000u) << name;
    const int64_t size = static_cast<int64_t>(data.size());
    EXPECT_EQ(decode(packed, size), DecodeOutcome::Complete) << name;
    // The stream's own end comes before the declared size.
    EXPECT_EQ(decode(packed, size + 1), DecodeOutcome::CorruptData) << name;
    // Cut at 40 points spread over the stream, some in its first block
    // header: the decoder reads garbage past each cut, never corrupt data.
    for (size_t i = 0; i < 40; i++) {
      size_t cut = i < 4 ? 1 + i * 5 : packed.size() * i / 40;
      Bytes head(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(decode(head, size), DecodeOutcome::InputEnded) << name << " cut at " << cut;
    }
    // A read that fails halfway ends the input too.
    EXPECT_EQ(decode(packed, size, [&](Session& s) { s.pipe.failAt = int64_t(packed.size() / 2); }),
              DecodeOutcome::InputEnded)
        << name;
  }
}

// A cut inside a filter record: the record read past the cut is invalid,
// and the cut explains it.
TEST(DecodeOutcome, ACutInsideAFilterRecordEndsTheInput) {
  const Bytes packed = lzStream(farFilterRecord(true, 40));
  ASSERT_EQ(decode(packed, kLzSize), DecodeOutcome::Complete);
  for (size_t cut = 8; cut + 8 < packed.size(); cut++) {
    Bytes head(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(decode(head, kLzSize), DecodeOutcome::InputEnded) << "cut at " << cut;
  }
}

TEST(DecodeOutcome, InvalidDataIsCorrupt) {
  // A filter record that opens a slot without a program.
  pack::FilterRecordFields empty;
  empty.slotNumber = 1;
  empty.blockStart = 0;
  Bytes emptyProgram = pack::makeFilterRecord(empty);
  ASSERT_FALSE(emptyProgram.empty());
  // A filter program that never ends, over a budget of 1000 instructions:
  // its block stays unfiltered although the output is complete.
  static const Bytes endless = pack::assembleVmOrDie("loop:   inc r0\n        jmp loop\n");
  pack::FilterRecordFields loop;
  loop.slotNumber = 1;
  loop.program = &endless;
  loop.blockStart = 0;
  loop.blockLength = 4;
  Bytes endlessRecord = pack::makeFilterRecord(loop);
  ASSERT_FALSE(endlessRecord.empty());
  // PPM blocks: a first symbol with a count past the root's total, and a
  // block that continues a model no block has started. Zeros follow, so the
  // damage lies well inside the input.
  const uint32_t pastTotal = 257 * (0xFFFFFFFFu / 257);
  Bytes badCount = {0xA5, 0x00, uint8_t(pastTotal >> 24), uint8_t(pastTotal >> 16), uint8_t(pastTotal >> 8),
                    uint8_t(pastTotal)};
  badCount.resize(64, 0);
  Bytes noModel = {0x80};
  noModel.resize(64, 0);

  struct Case {
    const char* name;
    Bytes packed;
    int32_t budget;  // 0: the default
  } cases[] = {
      {"filter record without a program", lzStream(emptyProgram), 0},
      {"filter program over its budget", lzStream(endlessRecord), 1000},
      {"PPM count past the total", badCount, 0},
      {"PPM block without a model", noModel, 0},
  };
  for (const Case& c : cases) {
    DecodeOutcome how = decode(c.packed, kLzSize, [&](Session& s) {
      if (c.budget != 0) s.budget = VmBudget(c.budget, 0);
    });
    EXPECT_EQ(how, DecodeOutcome::CorruptData) << c.name;
  }
  // The same stream without the record is complete.
  EXPECT_EQ(decode(lzStream({}), kLzSize), DecodeOutcome::Complete);
}

}  // namespace
}  // namespace qbx::lztest
