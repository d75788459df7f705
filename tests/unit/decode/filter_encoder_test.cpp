// The packer's side of the filters: forward transforms round-tripped
// through the decoder's native filters, the detector, and filter records
// read back field by field in the order the LZ decoder reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "decode/bounded_bit_reader.h"
#include "decode/standard_filters.h"
#include "vm_test_util.h"
#include "qbxpack/filter_encoder.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads in 64 KiB chunks. A file that cannot be opened gives the same empty result as an empty
// file.
Bytes readFile(const char* path) {
  Bytes data;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// A machine-code file of this system: the first of a few that exists.
Bytes systemBinary() {
  // Files of 100000 bytes or less are passed over. An empty result makes the callers skip their
  // test.
  for (const char* path : {"/usr/bin/cmake", "/usr/bin/g++", "/usr/bin/bash", "/usr/bin/ls"}) {
    Bytes data = readFile(path);
    if (data.size() > 100000) return data;
  }
  return {};
}

// Runs standard program `filter` in the VM fixture over the block at fileOffset, with r0 as the
// initial value of register 0.
Bytes decodeWith(uint32_t filter, const Bytes& block, uint32_t fileOffset, uint32_t r0 = 0) {
  test::VmFixture f;
  f.load(pack::standardFilterProgram(filter));
  f.program.initRegs[0] = r0;
  f.runOver(block, fileOffset);
  return f.output();
}

TEST(X86FilterEncoder, RoundTripsAnExecutableInBlocks) {
  Bytes file = systemBinary();
  if (file.empty()) GTEST_SKIP() << "no system binary to read";
  // Only the first 4,000,000 bytes are round-tripped.
  if (file.size() > 4000000) file.resize(4000000);
  for (bool jumps : {false, true}) {
    const uint32_t filter = jumps ? X86CallJump : X86Call;
    size_t changed = 0;
    // Each piece is encoded and decoded with the same file offset, and no piece is longer than
    // kX86FilterMaxBlock.
    for (size_t pos = 0; pos < file.size(); pos += pack::kX86FilterMaxBlock) {
      size_t n = std::min(pack::kX86FilterMaxBlock, file.size() - pos);
      Bytes block(file.begin() + long(pos), file.begin() + long(pos + n));
      Bytes original = block;
      ASSERT_TRUE(pack::encodeX86Filter(block.data(), n, uint32_t(pos), jumps));
      // At least one block must have changed; otherwise the round trip would prove nothing.
      changed += block != original;
      ASSERT_EQ(decodeWith(filter, block, uint32_t(pos)), original) << "block at " << pos;
    }
    EXPECT_GT(changed, 0u);
  }
}

TEST(X86FilterEncoder, RoundTripsAnyValueAtAnyOffset) {
  std::mt19937 rng(21);
  for (uint32_t base : {0u, 1000u, 0x00FFFFF0u, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFF0u}) {
    Bytes block(4000);
    for (size_t i = 0; i < block.size(); i++) {
      uint32_t r = rng();
      // Every fifth byte is 0xE8, and the bytes between lean towards 0xFF and 0. The bases include
      // values near both ends of the 32-bit range.
      block[i] = i % 5 == 0 ? 0xE8 : uint8_t(r % 3 == 0 ? 0xFF : r % 3 == 1 ? 0 : r >> 8);
    }
    Bytes original = block;
    // The encoder may refuse a block, and a refused block must be left untouched.
    if (pack::encodeX86Filter(block.data(), block.size(), base, false)) {
      EXPECT_EQ(decodeWith(X86Call, block, base), original) << base;
    } else {
      EXPECT_EQ(block, original) << base;
    }
  }
}

TEST(X86FilterEncoder, RefusesBlocksTheFilterSkips) {
  // One byte over the largest block is refused, and the block is left unchanged.
  Bytes block(pack::kX86FilterMaxBlock + 1, 0xE8);
  EXPECT_FALSE(pack::encodeX86Filter(block.data(), block.size(), 0, false));
  EXPECT_EQ(block[1], 0xE8);
}

TEST(FilterDetector, TellsMachineCodeFromTextAndNoise) {
  Bytes file = systemBinary();
  if (file.empty()) GTEST_SKIP() << "no system binary to read";
  // Takes the first 0x3B000 bytes, or the same length from offset 0x40000 when the file is larger
  // than 0x80000. The second range ends at 0x7B000, inside the file.
  Bytes code(file.begin(), file.begin() + long(std::min<size_t>(file.size(), 0x3B000)));
  // Skip the headers: look at a stretch from the middle of the file.
  if (file.size() > 0x80000)
    code.assign(file.begin() + 0x40000, file.begin() + 0x40000 + 0x3B000);
  pack::X86Detection x = pack::detectX86(code.data(), code.size());
  EXPECT_TRUE(x.isX86) << x.calls << " calls";

  std::string text;
  while (text.size() < 200000) text += "The quick brown fox jumps over the lazy dog; 0123456789. ";
  EXPECT_FALSE(pack::detectX86(reinterpret_cast<const uint8_t*>(text.data()), text.size()).isX86);
  Bytes noise(200000);
  std::mt19937 rng(4);
  for (uint8_t& b : noise) b = uint8_t(rng());
  EXPECT_FALSE(pack::detectX86(noise.data(), noise.size()).isX86);
}

TEST(FilterDetector, DeltaOnlyWhereItClearlyHelps) {
  // Two interleaved 16-bit-like channels of slowly changing samples.
  Bytes samples(60000);
  std::mt19937 rng(8);
  int a = 0, b = 100;
  // Channel a moves by -2..+2 and channel b by -1..+1 per sample, wrapping in uint8_t. Only this
  // data should yield 2 channels; noise and text yield 0.
  for (size_t i = 0; i < samples.size(); i += 2) {
    a += int(rng() % 5) - 2;
    b += int(rng() % 3) - 1;
    samples[i] = uint8_t(a);
    samples[i + 1] = uint8_t(b);
  }
  EXPECT_EQ(pack::detectDeltaChannels(samples.data(), samples.size()), 2u);
  Bytes noise(60000);
  for (uint8_t& x : noise) x = uint8_t(rng());
  EXPECT_EQ(pack::detectDeltaChannels(noise.data(), noise.size()), 0u);
  std::string text;
  while (text.size() < 60000) text += "Pack my box with five dozen liquor jugs. ";
  EXPECT_EQ(pack::detectDeltaChannels(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            0u);
}

// A filter record read back the way the LZ decoder reads one.
struct ParsedRecord {
  uint8_t flags = 0;
  uint32_t bodyLength = 0;
  bool hasSlot = false;
  uint32_t slotNumber = 0;
  uint32_t start = 0;  // relative start, 258 already added
  bool hasLength = false;
  uint32_t length = 0;
  uint32_t mask = 0;
  uint32_t regs[7] = {};
  Bytes program;
  bool hasExtra = false;
  Bytes extra;
};

// The low three flag bits give the body length: 0..5 mean 1..6 bytes, 6 means 7 plus the next
// byte, and 7 means a big-endian 16-bit length. Flag 0x80 adds a slot number, 0x40 adds 258 to the
// start, 0x20 adds a block length, 0x10 adds a 7-bit register mask with a number for each set bit,
// and 0x08 adds extra data. Program bytes are present only when the caller says newSlot.
ParsedRecord parseRecord(const Bytes& record, bool newSlot) {
  ParsedRecord r;
  size_t at = 0;
  r.flags = record.at(at++);
  uint32_t length = (r.flags & 7) + 1;
  if (length == 7) {
    length = 7 + record.at(at++);
  } else if (length == 8) {
    length = uint32_t(record.at(at)) << 8 | record.at(at + 1);
    at += 2;
  }
  r.bodyLength = length;
  // The record must be exactly the header plus its body.
  EXPECT_EQ(record.size(), at + length);
  Bytes body(record.begin() + long(at), record.end());
  BoundedBitReader in(body.data(), uint32_t(body.size()));
  if (r.flags & 0x80) {
    r.hasSlot = true;
    r.slotNumber = FilterVm::readNumber(in);
  }
  r.start = FilterVm::readNumber(in) + ((r.flags & 0x40) ? 258 : 0);
  if (r.flags & 0x20) {
    r.hasLength = true;
    r.length = FilterVm::readNumber(in);
  }
  if (r.flags & 0x10) {
    r.mask = in.readBits(7);
    for (int i = 0; i < 7; i++)
      if (r.mask & (1u << i)) r.regs[i] = FilterVm::readNumber(in);
  }
  if (newSlot) {
    uint32_t size = FilterVm::readNumber(in);
    for (uint32_t i = 0; i < size; i++) r.program.push_back(uint8_t(in.readBits(8)));
  }
  if (r.flags & 0x08) {
    r.hasExtra = true;
    uint32_t size = FilterVm::readNumber(in);
    for (uint32_t i = 0; i < size; i++) r.extra.push_back(uint8_t(in.readBits(8)));
  }
  EXPECT_LE((in.bitPosition() + 7) / 8, body.size());
  // Together with the check above, this means the fields fill the body with fewer than 8 bits to
  // spare, so no byte goes unused.
  EXPECT_GT(in.bitPosition() + 8, body.size() * 8) << "body longer than its fields";
  return r;
}

TEST(FilterRecordWriter, SlotsAndLengthsAreLeftOutWhenTheDecoderKnowsThem) {
  pack::FilterRecordWriter writer;
  const Bytes& e8 = pack::standardFilterProgram(X86Call);
  const Bytes& delta = pack::standardFilterProgram(Delta);

  // The first use of a program carries a slot number of 1, its block length and its program bytes.
  ParsedRecord first = parseRecord(writer.makeFilterRecord(e8, 10, 5000), true);
  EXPECT_TRUE(first.hasSlot);
  EXPECT_EQ(first.slotNumber, 1u);
  EXPECT_EQ(first.start, 10u);
  EXPECT_TRUE(first.hasLength);
  EXPECT_EQ(first.length, 5000u);
  EXPECT_EQ(first.program, e8);
  EXPECT_EQ(first.mask, 0u);
  EXPECT_FALSE(first.hasExtra);

  // The same program and length again: slot and length are left out, and a start of 300 takes the
  // 258 form.
  ParsedRecord again = parseRecord(writer.makeFilterRecord(e8, 300, 5000), false);
  EXPECT_FALSE(again.hasSlot);
  EXPECT_FALSE(again.hasLength);
  EXPECT_EQ(again.start, 300u);
  EXPECT_TRUE(again.flags & 0x40);  // 42 codes in 10 bits, 300 in 18
  EXPECT_EQ(writer.slotCount(), 1u);

  std::array<std::optional<uint32_t>, 7> regs;
  regs[0] = 2;
  // A second program is numbered 2. Setting only register 0 gives mask 1.
  ParsedRecord d = parseRecord(writer.makeFilterRecord(delta, 0, 300, regs), true);
  EXPECT_EQ(d.slotNumber, 2u);
  EXPECT_EQ(d.mask, 1u);
  EXPECT_EQ(d.regs[0], 2u);
  EXPECT_EQ(d.program, delta);

  // Going back to the first program writes its slot number again, and writes the length because
  // 4000 differs from 5000.
  ParsedRecord back = parseRecord(writer.makeFilterRecord(e8, 300, 4000), false);
  EXPECT_TRUE(back.hasSlot);
  EXPECT_EQ(back.slotNumber, 1u);
  EXPECT_TRUE(back.hasLength);
  EXPECT_EQ(back.length, 4000u);

  writer.reset();
  // After reset the writer holds no slots, so the program is sent again under slot number 1.
  ParsedRecord fresh = parseRecord(writer.makeFilterRecord(e8, 0, 4000), true);
  EXPECT_EQ(fresh.slotNumber, 1u);
  EXPECT_EQ(fresh.program, e8);
}

TEST(FilterRecordWriter, StartUses258OnlyWhenShorter) {
  pack::FilterRecordFields fields;
  fields.blockStart = 260;  // 2 (6 bits) instead of 260 (18 bits)
  ParsedRecord r = parseRecord(pack::makeFilterRecord(fields), false);
  EXPECT_EQ(r.start, 260u);
  EXPECT_EQ(r.flags & 0x40, 0);  // the raw form asks for nothing
  // Forcing the 258 form still gives start 260. A start of 100 cannot take that form, so that
  // record comes out empty.
  fields.startMinus258 = true;
  r = parseRecord(pack::makeFilterRecord(fields), false);
  EXPECT_EQ(r.flags & 0x40, 0x40);
  EXPECT_EQ(r.start, 260u);
  fields.blockStart = 100;
  EXPECT_TRUE(pack::makeFilterRecord(fields).empty());
}

TEST(FilterRecordWriter, AllThreeLengthFormsAndExtraData) {
  // The sizes reach bodies of up to 6 bytes, up to 262 bytes (7 plus a byte) and longer, covering
  // all three length forms.
  for (size_t extra : {0u, 2u, 10u, 250u, 300u, 20000u}) {
    pack::FilterRecordFields fields;
    fields.blockStart = 3;
    fields.extraData = Bytes(extra, 0x5A);
    Bytes record = pack::makeFilterRecord(fields);
    ParsedRecord r = parseRecord(record, false);
    EXPECT_TRUE(r.hasExtra);
    EXPECT_EQ(r.extra, Bytes(extra, 0x5A)) << extra;
    uint32_t form = r.flags & 7;
    EXPECT_EQ(form, r.bodyLength <= 6 ? r.bodyLength - 1 : r.bodyLength <= 262 ? 6u : 7u);
  }
  pack::FilterRecordFields tooBig;
  tooBig.extraData = Bytes(40000, 1);  // the body would pass 32 KiB
  EXPECT_TRUE(pack::makeFilterRecord(tooBig).empty());
  Bytes empty;
  tooBig.extraData.reset();
  // A record with an empty program is refused as well.
  tooBig.program = &empty;
  EXPECT_TRUE(pack::makeFilterRecord(tooBig).empty());
}

}  // namespace
}  // namespace qbx
