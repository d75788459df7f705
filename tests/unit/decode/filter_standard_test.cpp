// The standard filters: recognition of their programs and the native
// filters' results, checked against the filter definitions.
#include <gtest/gtest.h>

#include <random>

#include "crypto/crc32.h"
#include "decode/standard_filters.h"
#include "vm_test_util.h"
#include "qbxpack/filter_encoder.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx {
namespace {

using Bytes = std::vector<uint8_t>;
using test::VmFixture;

// Runs standard filter `number` over block through its recognised program,
// as a filter record would: R3, R4 and the header as the decoder sets them.
struct StandardRun : VmFixture {
  explicit StandardRun(uint32_t number) { load(pack::standardFilterProgram(number)); }
  Bytes operator()(const Bytes& block, uint32_t fileOffset = 0, uint32_t r0 = 0, uint32_t r1 = 0) {
    program.initRegs[0] = r0;
    program.initRegs[1] = r1;
    runOver(block, fileOffset);
    return output();
  }
};

TEST(StandardFilterPrograms, HaveTheTableSizeCrcAndCheckByteAndAreRecognised) {
  for (const StandardFilterInfo& info : StandardFilterTable) {
    const Bytes& code = pack::standardFilterProgram(info.number);
    ASSERT_EQ(code.size(), info.codeSize) << info.number;
    EXPECT_EQ(~Crc32::update(0xFFFFFFFFu, code.data(), code.size()), info.crc) << info.number;
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x) << info.number;
    EXPECT_EQ(StandardFilters::identify(code.data(), uint32_t(code.size())), info.number);

    VmFixture f;
    f.load(code);
    ASSERT_EQ(f.program.commandCount, 2);
    EXPECT_EQ(f.program.commands[0].opcode, uint32_t(VmStdFilter));
    EXPECT_EQ(f.program.commands[0].op1.value, info.number);
    EXPECT_EQ(f.program.commands[1].opcode, uint32_t(VmRet));
    EXPECT_EQ(f.program.staticData.count(), 0u);
  }
}

TEST(StandardFilterPrograms, OnlyTheExactSizeAndCrcAreRecognised) {
  Bytes code = pack::standardFilterProgram(X86Call);
  Bytes longer = code;
  longer.push_back(0);
  EXPECT_EQ(StandardFilters::identify(longer.data(), uint32_t(longer.size())), 0u);
  code[10] ^= 0x20;
  EXPECT_EQ(StandardFilters::identify(code.data(), uint32_t(code.size())), 0u);
  // A recognisable program behind a wrong check byte is not parsed at all.
  Bytes bad = pack::standardFilterProgram(Delta);
  bad[0] ^= 1;
  VmFixture f;
  f.load(bad);
  ASSERT_EQ(f.program.commandCount, 1);
  EXPECT_EQ(f.program.commands[0].opcode, uint32_t(VmRet));
}

// The genuine programs, interpreted, give what the native filter gives.
TEST(StandardFilterPrograms, GenuineProgramsMatchTheNativeFilters) {
  std::mt19937 rng(7);
  int genuine = 0;
  for (uint32_t number = 1; number <= 7; number++) {
    if (!pack::isGenuineStandardProgram(number)) continue;
    genuine++;
    const Bytes& code = pack::standardFilterProgram(number);
    const bool x86 = number == X86Call || number == X86CallJump;
    for (int round = 0; round < 120; round++) {
      uint32_t size = rng() % 2000;
      if (round < 10)
        size = uint32_t(std::vector<int>{0, 1, 4, 5, 6, 21, 22, 0x1DFFF, 0x1E000, 0x3C000}[size_t(round)]);
      Bytes block(size);
      for (uint8_t& b : block) {
        uint32_t r = rng();
        b = !x86 ? uint8_t(r)
            : r % 6 == 0 ? uint8_t(0xE8 + (r >> 8) % 2)
            : r % 5 == 0 ? uint8_t(r % 2 ? 0 : 0xFF)
                         : uint8_t(r >> 16);
      }
      uint32_t offset = round % 3 == 0 ? rng() : rng() % 100000;
      // RGB: a stride of whole pixels or any stride of at least 3 bytes,
      // and the start of the R/B correction.
      uint32_t stride = round % 2 ? 3 * (1 + rng() % 20) : 3 + rng() % 60;
      uint32_t posR = rng() % 3;
      VmFixture native, interpreted;
      native.load(code);
      interpreted.load(code, /*recogniseStandard=*/false);
      ASSERT_GT(interpreted.program.commandCount, 20);
      for (VmFixture* f : {&native, &interpreted}) {
        f->program.initRegs[0] = stride;
        f->program.initRegs[1] = posR;
        f->runOver(block, offset);
      }
      ASSERT_EQ(native.output(), interpreted.output()) << number << " size " << size;
    }
  }
  EXPECT_EQ(genuine, 4);
}

TEST(X86Filters, CallTargetsAsDefined) {
  const struct {
    const char* name;
    uint32_t filter;
    Bytes in;
    uint32_t fileOffset;
    Bytes out;
  } cases[] = {
      {"addr 0 at offset 1 becomes -1", X86Call, {0xE8, 0, 0, 0, 0, 0x90}, 0,
       {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90}},
      {"negative addr with addr + offset < 0 stays", X86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0}, 2,
       {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0}},
      {"negative addr with addr + offset >= 0 gets 0x1000000", X86Call,
       {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0}, 4, {0xE8, 0xFB, 0xFF, 0xFF, 0x00, 0}},
      {"addr at 0x1000000 or above stays", X86Call, {0xE8, 0, 0, 0, 1, 0}, 0,
       {0xE8, 0, 0, 0, 1, 0}},
      {"addr below 0x1000000 less offset", X86Call, {0xE8, 0x10, 0, 0, 0, 0}, 0x0F,
       {0xE8, 0, 0, 0, 0, 0}},
      {"E9 untouched by the call filter", X86Call, {0xE9, 0, 0, 0, 0, 0}, 0,
       {0xE9, 0, 0, 0, 0, 0}},
      {"E9 converted by the call-and-jump filter", X86CallJump, {0xE9, 0, 0, 0, 0, 0}, 0,
       {0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
      {"address bytes are never opcodes", X86Call, {0xE8, 0xE8, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0}, 0,
       {0xE8, 0xE7, 0, 0, 0, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0}},
      {"an E8 within the last four bytes is not processed", X86Call,
       {0, 0, 0, 0, 0xE8, 0, 0, 0}, 0, {0, 0, 0, 0, 0xE8, 0, 0, 0}},
      {"the last processed E8 position", X86Call, {0, 0, 0, 0xE8, 0, 0, 0, 0}, 0,
       {0, 0, 0, 0xE8, 0xFC, 0xFF, 0xFF, 0xFF}},
      {"blocks below 5 bytes are left alone", X86Call, {0xE8, 0, 0, 0}, 0, {0xE8, 0, 0, 0}},
      {"the offset is 32-bit", X86Call, {0xE8, 5, 0, 0, 0, 0}, 0xFFFFFFFF,
       {0xE8, 5, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    StandardRun run(c.filter);
    EXPECT_EQ(run(c.in, c.fileOffset), c.out) << c.name;
  }
}

TEST(X86Filters, BlocksOf0x3C000BytesOrMoreStayUnchanged) {
  for (uint32_t size : {0x3BFFFu, 0x3C000u}) {
    Bytes block(size, 0x90);
    block[0] = 0xE8;
    block[1] = block[2] = block[3] = block[4] = 0;
    StandardRun run(X86Call);
    Bytes out = run(block);
    EXPECT_EQ(out[1], size < 0x3C000 ? 0xFF : 0x00) << size;
  }
}

TEST(Ia64Filter, BranchTargetsOfBranchSlots) {
  // Bundle 1 (template 0x10: slot 2 only) and bundle 2 (template 0x16:
  // slots 0..2, with opcode 5 only in slots 0 and 2).
  auto setField = [](uint8_t* b, uint32_t bit, uint32_t bits, uint32_t v) {
    for (uint32_t k = 0; k < bits; k++) {
      uint32_t at = bit + k;
      b[at / 8] = uint8_t((b[at / 8] & ~(1u << (at % 8))) | (((v >> k) & 1) << (at % 8)));
    }
  };
  auto field = [](const uint8_t* b, uint32_t bit, uint32_t bits) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bits; k++) v |= uint32_t((b[(bit + k) / 8] >> ((bit + k) % 8)) & 1) << k;
    return v;
  };
  Bytes block(64, 0);
  std::mt19937 rng(3);
  for (uint8_t& b : block) b = uint8_t(rng());
  uint8_t* b1 = block.data() + 16;
  uint8_t* b2 = block.data() + 32;
  b1[0] = uint8_t((b1[0] & 0xE0) | 0x10);
  b2[0] = uint8_t((b2[0] & 0xE0) | 0x16);
  auto slotBase = [](uint32_t s) { return 41 * s + 5; };
  setField(b1, slotBase(2) + 37, 4, 5);
  setField(b1, slotBase(2) + 13, 20, 0x00005);
  setField(b2, slotBase(0) + 37, 4, 5);
  setField(b2, slotBase(0) + 13, 20, 0x12345);
  setField(b2, slotBase(1) + 37, 4, 4);
  setField(b2, slotBase(2) + 37, 4, 5);
  setField(b2, slotBase(2) + 13, 20, 0xFFFFF);
  // The first bundle's template must not be a branch form.
  block[0] = uint8_t((block[0] & 0xE0) | 0x04);
  uint32_t slot1Field = field(b2, slotBase(1) + 13, 20);

  StandardRun run(Ia64Branch);
  const uint32_t fileOffset = 0x100;  // bundle numbers 0x10, 0x11, 0x12, 0x13
  Bytes out = run(block, fileOffset);
  Bytes expect = block;
  setField(expect.data() + 16, slotBase(2) + 13, 20, (0x00005 - 0x11) & 0xFFFFF);
  setField(expect.data() + 32, slotBase(0) + 13, 20, 0x12345 - 0x12);
  setField(expect.data() + 32, slotBase(2) + 13, 20, 0xFFFFF - 0x12);
  EXPECT_EQ(out, expect);
  EXPECT_EQ(field(out.data() + 32, slotBase(1) + 13, 20), slot1Field);
  // The last bundle (48..63) lies at i = 48, not below size - 21 = 43.
}

TEST(DeltaFilter, OutputFollowsTheBlock) {
  StandardRun run(Delta);
  EXPECT_EQ(run({1, 1, 1}, 0, 1), (Bytes{0xFF, 0xFE, 0xFD}));
  EXPECT_EQ(run.program.outData, run.vm.memory + 3);
  EXPECT_EQ(run({1, 2, 3, 4}, 0, 2), (Bytes{0xFF, 0xFD, 0xFD, 0xF9}));
}

TEST(DeltaFilter, RoundTripsTheEncoder) {
  std::mt19937 rng(11);
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 40u}) {
    Bytes data(1000 + rng() % 500);
    uint8_t v = 0;
    for (uint8_t& b : data) b = v = uint8_t(v + rng() % 5);
    Bytes encoded(data.size());
    ASSERT_TRUE(pack::encodeDeltaFilter(data.data(), data.size(), channels, encoded.data()));
    StandardRun run(Delta);
    EXPECT_EQ(run(encoded, 0, channels), data) << channels;
  }
}

TEST(DeltaFilter, NoChannelsOrAnOversizedBlockWriteNothing) {
  for (uint32_t channels : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    StandardRun run(Delta);
    run.vm.setMemory(4, Bytes{7, 7, 7, 7}.data(), 4);
    Bytes out = run({1, 2, 3, 4}, 0, channels);
    EXPECT_EQ(out, (Bytes{7, 7, 7, 7})) << channels;
  }
  StandardRun big(Delta);
  Bytes block(0x1E000, 1);
  big(block, 0, 1);
  EXPECT_EQ(big.vm.read32(FilterVm::kOutPosAddress), 0x1E000u);
  EXPECT_EQ(big.program.outSize, 0x1E000u);  // position 0x1E000 + size fits
  EXPECT_EQ(big.vm.memory[0x1E000], 0);      // nothing was filtered
}

TEST(DeltaFilter, HugeChannelCountsStayInsideTheBlock) {
  StandardRun run(Delta);
  Bytes out = run({5, 6, 7}, 0, 0x7FFFFFFF);  // one byte per channel
  EXPECT_EQ(out, (Bytes{0xFB, 0xFA, 0xF9}));
}

TEST(CaseRestoreFilter, EscapesAreResolved) {
  StandardRun run(CaseRestore);
  EXPECT_EQ(run({2, 0x61}), (Bytes{0x41}));
  EXPECT_EQ(run({'a', 2, 'b', 2, 2, 'c', 2, 0x20}), (Bytes{'a', 'B', 2, 'c', 0}));
  EXPECT_EQ(run.program.outData, run.vm.memory + 8);
  EXPECT_EQ(run({}), Bytes{});
}

TEST(CaseRestoreFilter, OversizedBlocksLeaveTheHeader) {
  StandardRun run(CaseRestore);
  Bytes block(0x1E000, 2);
  Bytes out = run(block);
  EXPECT_EQ(run.program.outData, run.vm.memory);
  EXPECT_EQ(out.size(), 0x1E000u);
  EXPECT_EQ(out[0], 2);
}

// Encoder for the RGB filter with a stride that is a multiple of 3 (the
// row above then belongs to the same channel).
Bytes encodeRgb(const Bytes& image, uint32_t stride, uint32_t posR) {
  const int64_t size = int64_t(image.size());
  Bytes y = image;
  for (int64_t i = posR; i < size - 2; i += 3) {
    y[size_t(i)] = uint8_t(image[size_t(i)] - image[size_t(i + 1)]);
    y[size_t(i + 2)] = uint8_t(image[size_t(i + 2)] - image[size_t(i + 1)]);
  }
  Bytes out;
  const int64_t width = int64_t(stride) - 3;
  for (int c = 0; c < 3; c++) {
    int prev = 0;
    for (int64_t i = c; i < size; i += 3) {
      int pred = prev;
      int64_t u = i - width;
      if (u >= 3) {
        int up = y[size_t(u)], upLeft = y[size_t(u - 3)];
        int guess = prev + up - upLeft;
        int pa = abs(guess - prev), pb = abs(guess - up), pc = abs(guess - upLeft);
        pred = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
      }
      out.push_back(uint8_t(pred - y[size_t(i)]));
      prev = y[size_t(i)];
    }
  }
  return out;
}

TEST(RgbFilter, FirstRowIsAPerChannelDelta) {
  StandardRun run(RgbImage);
  // Stride 9 covers the whole 6-byte block: no row above.
  Bytes out = run({1, 1, 2, 2, 3, 3}, 0, 9, /*posR=*/3);
  // Channels: 0 <- 1,1 ; 1 <- 2,2 ; 2 <- 3,3; then R and B of pixel 1 += G.
  Bytes before = {0xFF, 0xFE, 0xFD, 0xFE, 0xFC, 0xFA};
  Bytes expect = before;
  expect[3] = uint8_t(before[3] + before[4]);
  expect[5] = uint8_t(before[5] + before[4]);
  EXPECT_EQ(out, expect);
}

TEST(RgbFilter, RoundTripsAnImage) {
  std::mt19937 rng(5);
  for (uint32_t stride : {6u, 12u, 30u}) {
    Bytes image(stride * 7);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i / 3 * 5 + (rng() % 3) + (i % 3) * 40);
    Bytes encoded = encodeRgb(image, stride, 0);
    StandardRun run(RgbImage);
    EXPECT_EQ(run(encoded, 0, stride, 0), image) << stride;
  }
}

TEST(RgbFilter, OddWidthsAndPositionsStayInsideMemory) {
  std::mt19937 rng(9);
  Bytes block(300);
  for (uint8_t& b : block) b = uint8_t(rng());
  for (uint32_t r0 : {0u, 1u, 2u, 3u, 4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x40000u}) {
    for (uint32_t r1 : {0u, 1u, 299u, 0xFFFFFFFFu}) {
      StandardRun run(RgbImage);
      Bytes out = run(block, 0, r0, r1);
      EXPECT_EQ(out.size(), 300u);
    }
  }
}

TEST(AudioFilter, StartsAsAPerChannelDelta) {
  StandardRun run(Audio);
  EXPECT_EQ(run({1, 1, 1}, 0, 1), (Bytes{0xFF, 0xFE, 0xFD}));
  // Two channels, channel-major input: 1, 2 for channel 0 and 3, 4 for 1.
  EXPECT_EQ(run({1, 2, 3, 4}, 0, 2), (Bytes{0xFF, 0xFD, 0xFD, 0xF9}));
}

TEST(AudioFilter, CoefficientsAdaptEvery32Bytes) {
  // Residuals of 0xFF make a ramp of slope 1. Over each 32 bytes the
  // prediction error is smallest with K1 one higher, so K1 grows by one
  // after bytes 32, 64, ..., 256; at K1 = 8 the prediction itself follows
  // the slope: byte 257 steps by 2, and byte 258 by 3 (the prediction now
  // extrapolates the last step of 2 and the residual adds 1).
  Bytes residuals(300, 0xFF);
  StandardRun run(Audio);
  Bytes out = run(residuals, 0, 1);
  for (uint32_t i = 0; i <= 256; i++) ASSERT_EQ(out[i], uint8_t(i + 1)) << i;
  EXPECT_EQ(out[257], 3);
  EXPECT_EQ(out[258], 6);
}

}  // namespace
}  // namespace qbx
