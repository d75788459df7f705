// Our PPM model against an independent implementation of the same model
// (python3-ppmd, run as a black box). It codes with another, carry-based
// range coder; we decode its output with our PpmModel driven by a decoder
// for that coder (only the coder is swapped) and must get the input back
// byte for byte. Small heaps force many model restarts, so the allocator's
// successes and failures are checked too.
#include <gtest/gtest.h>

#include "decode/ppm_model.h"
#include "qbxpack/ppm_carry_decoder.h"
#include "ppm_test_util.h"
#include "support/temp_folder.h"

namespace qbx {
namespace {

struct ModelDecodeResult {
  std::vector<uint8_t> bytes;
  int restarts = 0;
};

// The other implementation takes the order and the heap size in bytes; our
// block header gives order and megabytes, and the two lay out the heap alike.
ModelDecodeResult decodeWithOurModel(const std::vector<uint8_t>& stream, size_t count,
                                     int order, uint32_t megabytes) {
  ModelDecodeResult r;
  PpmModel model;
  model.start(megabytes, order);
  CarryRangeDecoder rc(stream.data(), stream.size());
  r.bytes.reserve(count);
  size_t textBefore = 0;
  for (size_t i = 0; i < count; ++i) {
    int32_t c = model.decodeSymbol(rc);
    if (c < 0) break;
    r.bytes.push_back(static_cast<uint8_t>(c));
    const PpmMemory& memory = PpmModelProbe::memory(model);
    size_t text = static_cast<size_t>(memory.textPos - memory.heap);
    if (text + 1 < textBefore) ++r.restarts;
    textBefore = text;
  }
  return r;
}

struct CheckCase {
  const char* name;
  char source;  // t = text, b = program, r = random, w = word soup
  size_t size;
  int order;
  uint32_t megabytes;
  bool expectRestarts;
};

class PpmModelCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PpmModelCheck, DecodesTheIndependentEncodersOutput) {
  if (!test::pythonPpmdAvailable()) {
    GTEST_SKIP() << "python3-ppmd is not installed (apt-get install python3-ppmd); the "
                    "independent check of the PPM model cannot run";
  }
  const CheckCase& c = GetParam();
  std::vector<uint8_t> data;
  switch (c.source) {
    case 't': data = test::systemText(c.size); break;
    case 'b': data = test::systemBinary(c.size); break;
    case 'w': data = test::wordSoup(c.size, 7); break;
    default: data = test::randomBytes(c.size, 12345); break;
  }
  ASSERT_GE(data.size(), c.size / 2) << "test data source too small";

  test::TempFolder dir;
  std::vector<uint8_t> stream = test::pythonPpmdEncode(
      data, c.order, c.megabytes << 20, test::toNativePath(dir.path()));
  ASSERT_FALSE(stream.empty()) << "the independent encoder failed";

  ModelDecodeResult r = decodeWithOurModel(stream, data.size(), c.order, c.megabytes);
  ASSERT_EQ(r.bytes.size(), data.size()) << "decoding stopped with a data error";
  size_t firstDiff = 0;
  while (firstDiff < data.size() && r.bytes[firstDiff] == data[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, data.size()) << "first difference at byte " << firstDiff
                                    << " (model restarts so far: " << r.restarts << ")";
  if (c.expectRestarts) {
    EXPECT_GE(r.restarts, 2) << "the heap was meant to run out several times";
  }
  RecordProperty("restarts", r.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PpmModelCheck,
    ::testing::Values(CheckCase{"TextOrder2", 't', 1 << 20, 2, 1, false},
                      CheckCase{"TextOrder6", 't', 2 << 20, 6, 1, true},
                      CheckCase{"TextOrder16", 't', 2 << 20, 16, 1, true},
                      CheckCase{"TextOrder64", 't', 2 << 20, 64, 1, true},
                      CheckCase{"TextOrder6BigHeap", 't', 2 << 20, 6, 16, false},
                      CheckCase{"ProgramOrder2", 'b', 1 << 20, 2, 1, false},
                      CheckCase{"ProgramOrder6", 'b', 2 << 20, 6, 1, true},
                      CheckCase{"ProgramOrder16", 'b', 2 << 20, 16, 1, true},
                      CheckCase{"ProgramOrder64", 'b', 2 << 20, 64, 2, true},
                      CheckCase{"RandomOrder2", 'r', 1 << 19, 2, 1, false},
                      CheckCase{"RandomOrder6", 'r', 1 << 19, 6, 1, true},
                      CheckCase{"RandomOrder64", 'r', 1 << 19, 64, 1, true},
                      CheckCase{"WordsOrder64", 'w', 2 << 20, 64, 1, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qbx
