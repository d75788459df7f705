// The coder of `qbxpack create`: what each file becomes under every method,
// whole archives of mixed entries decoded entry by entry through the
// module's LZ decoder (solid streams that switch between LZ, PPM and stored
// entries), and filter plans whose blocks the decoder's native filters
// restore.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decode/data_pipe.h"
#include "decode/filter_vm.h"
#include "decode/lz_decoder.h"
#include "decode/standard_filters.h"
#include "qbxpack/archive_coder.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx::test {
namespace {

using pack::Bytes;
using pack::EntryCoding;
using pack::PackMethod;

class BufferPipe final : public DataPipe {
 public:
  int32_t readPacked(uint8_t* buffer, int32_t size) override {
    size_t n = std::min(static_cast<size_t>(size), input.size() - readPos);
    std::memcpy(buffer, input.data() + readPos, n);
    readPos += n;
    return static_cast<int32_t>(n);
  }
  void writeUnpacked(const uint8_t* data, uint32_t size) override { output.insert(output.end(), data, data + size); }

  Bytes input;
  size_t readPos = 0;
  Bytes output;
};

Bytes fileBytes(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > limit) data.resize(limit);
  return data;
}

Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  return data;
}

// Machine code from the system when there is some, else bytes with the
// call pattern of code (E8 and a near target every few dozen bytes).
Bytes codeBytes(size_t size) {
  for (const char* path : {"/usr/bin/ls", "/usr/bin/grep", "/usr/bin/bash"}) {
    Bytes data = fileBytes(path, size);
    if (data.size() == size) return data;
  }
  Bytes data = randomBytes(size, 5);
  for (size_t i = 0; i + 5 <= size; i += 23) {
    data[i] = 0xE8;
    data[i + 3] = 0;
    data[i + 4] = 0;
  }
  return data;
}

Bytes textBytes(size_t size) {
  Bytes data = fileBytes("/usr/share/common-licenses/GPL-3", size);
  if (data.size() == size) return data;
  std::string text;
  for (int i = 0; text.size() < size; i++) text += "Line " + std::to_string(i) + " of a plain text file.\n";
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// 16-bit stereo samples of two slow tones: the delta filter's kind of data.
Bytes audioBytes(size_t frames) {
  Bytes data;
  for (size_t i = 0; i < frames; i++) {
    for (double f : {0.003, 0.0047}) {
      int16_t s = static_cast<int16_t>(12000 * std::sin(double(i) * f * 6.283) + (i * 7 % 5));
      data.push_back(static_cast<uint8_t>(s));
      data.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return data;
}

struct Named {
  const char* name;
  Bytes data;
};

std::vector<Named> mixedFiles() {
  std::string cjk;
  for (int i = 0; i < 400; i++) cjk += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text, \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\n";
  return {{"text", textBytes(30000)},
          {"code", codeBytes(60000)},
          {"empty", {}},
          {"utf8 text", Bytes(cjk.begin(), cjk.end())},
          {"random", randomBytes(40000, 11)},
          {"more code", codeBytes(40000)},
          {"tiny", Bytes{'a', 'b'}},
          {"text again", textBytes(20000)}};
}

// Plans and codes the files as `qbxpack create` does, then decodes every
// coded entry in order with one decoder (as the module's extraction does).
void codeAndDecode(const pack::CodingOptions& options, const std::vector<Named>& files,
                   std::vector<EntryCoding>* codings = nullptr) {
  pack::ArchiveCoder coder(options);
  std::vector<EntryCoding> plans;
  for (const Named& f : files) plans.push_back(coder.plan(f.data.data(), f.data.size()));
  BufferPipe pipe;
  LzDecoder decoder(&pipe);
  decoder.setWindow();
  bool first = true;
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(files[i].name);
    EntryCoding next = EntryCoding::Stored;
    for (size_t j = i + 1; j < files.size() && next == EntryCoding::Stored; j++) next = plans[j];
    const Bytes& data = files[i].data;
    pack::CodedData coded = coder.code(data.data(), data.size(), plans[i], next);
    if (codings) codings->push_back(coded.coding);
    if (coded.coding == EntryCoding::Stored) {
      EXPECT_TRUE(coded.packed.empty());
      continue;
    }
    EXPECT_EQ(coded.solidEntry, options.solid && !first);
    EXPECT_EQ(coded.method, 0x30 + options.level);
    first = false;
    pipe.input = coded.packed;
    pipe.readPos = 0;
    pipe.output.clear();
    decoder.bytesWanted = static_cast<int64_t>(data.size());
    decoder.decodeEntry(36, coded.solidEntry);
    ASSERT_EQ(pipe.output.size(), data.size());
    EXPECT_TRUE(pipe.output == data);
  }
}

TEST(ArchiveCoder, EveryMethodDecodesEntryByEntry) {
  const std::vector<Named> files = mixedFiles();
  for (PackMethod method : {PackMethod::Lz, PackMethod::Ppm, PackMethod::Auto}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE(std::string(method == PackMethod::Lz ? "lz" : method == PackMethod::Ppm ? "ppm" : "auto") +
                   (solid ? " solid" : ""));
      pack::CodingOptions options;
      options.method = method;
      options.solid = solid;
      options.level = 2;
      options.ppmOrder = 4;
      options.ppmMemoryMb = 8;
      std::vector<EntryCoding> codings;
      codeAndDecode(options, files, &codings);
      ASSERT_EQ(codings.size(), files.size());
      EXPECT_EQ(codings[2], EntryCoding::Stored);  // the empty file
      if (method == PackMethod::Auto) {
        // Text to PPM, code to LZ, random bytes stored; the two-byte file
        // grows when coded and is stored unless the stream is solid.
        EXPECT_EQ(codings, (std::vector<EntryCoding>{EntryCoding::Ppm, EntryCoding::Lz, EntryCoding::Stored,
                                                     EntryCoding::Ppm, EntryCoding::Stored, EntryCoding::Lz,
                                                     solid ? EntryCoding::Ppm : EntryCoding::Stored,
                                                     EntryCoding::Ppm}));
      }
    }
  }
}

// Entries of a normal archive are coded on several threads, each with its
// own coder reused for whatever entries it takes: a reused coder must code
// every entry exactly as a new one does (filter slots, PPM model, LZ match
// history and tables all start afresh), also after an entry larger than the
// LZ window.
TEST(ArchiveCoder, AReusedCoderCodesNormalEntriesAsANewOne) {
  pack::CodingOptions options;
  options.method = PackMethod::Auto;
  options.filters = pack::FilterMode::Auto;
  options.level = 1;
  options.ppmOrder = 4;
  options.ppmMemoryMb = 8;
  std::vector<Named> files = mixedFiles();
  Bytes large;
  const Bytes code = codeBytes(1 << 20);
  for (int copy = 0; copy < 5; copy++)  // 5 MiB: more than the window
    for (size_t i = 0; i < code.size(); i++) large.push_back(static_cast<uint8_t>(code[i] ^ ((i >> 12) % 7 == 0 ? copy : 0)));
  files.push_back({"audio", audioBytes(40000)});
  files.push_back({"large", large});
  const std::vector<Named> after = mixedFiles();
  files.insert(files.end(), after.begin(), after.begin() + 2);
  pack::ArchiveCoder reused(options);
  for (const Named& f : files) {
    SCOPED_TRACE(f.name);
    pack::ArchiveCoder fresh(options);
    const EntryCoding planned = fresh.plan(f.data.data(), f.data.size());
    pack::CodedData a = reused.code(f.data.data(), f.data.size(), planned, EntryCoding::Stored);
    pack::CodedData b = fresh.code(f.data.data(), f.data.size(), planned, EntryCoding::Stored);
    EXPECT_EQ(a.coding, b.coding);
    EXPECT_EQ(a.x86Blocks + a.deltaBlocks, b.x86Blocks + b.deltaBlocks);
    EXPECT_TRUE(a.packed == b.packed);
  }
}

// A solid stream whose first coded entry comes after stored ones, and one
// that switches coders at every entry (each LZ entry followed by PPM must
// end so that the decoder reads the next block header).
TEST(ArchiveCoder, SolidStreamsAroundStoredAndAlternatingEntries) {
  pack::CodingOptions options;
  options.method = PackMethod::Auto;
  options.solid = true;
  std::vector<Named> files = {{"empty", {}},
                              {"random", randomBytes(5000, 3)},
                              {"code 1", codeBytes(30000)},
                              {"text 1", textBytes(9000)},
                              {"code 2", codeBytes(20000)},
                              {"text 2", textBytes(12000)},
                              {"random 2", randomBytes(5000, 4)},
                              {"code 3", codeBytes(25000)}};
  std::vector<EntryCoding> codings;
  codeAndDecode(options, files, &codings);
  EXPECT_EQ(codings, (std::vector<EntryCoding>{EntryCoding::Stored, EntryCoding::Stored, EntryCoding::Lz,
                                               EntryCoding::Ppm, EntryCoding::Lz, EntryCoding::Ppm,
                                               EntryCoding::Stored, EntryCoding::Lz}));
}

TEST(ArchiveCoder, ChoicesOfAuto) {
  struct Case {
    const char* label;
    Bytes data;
    bool text;
    bool incompressible;
  };
  std::string utf16;
  for (char c : std::string("UTF-16 text has zero bytes")) utf16 += std::string(1, c) + '\0';
  std::string control = "text\twith a bell\a and an escape \x1b[0m, ";
  while (control.size() < 200) control += "but mostly words ";
  const Case cases[] = {
      {"ASCII text", textBytes(5000), true, false},
      {"text with one control byte", Bytes(control.begin(), control.end()), true, false},
      {"UTF-16 text", Bytes(utf16.begin(), utf16.end()), false, false},
      {"machine code", codeBytes(50000), false, false},
      {"random bytes", randomBytes(300000, 7), false, true},
      {"random bytes, repeated", [] {
         Bytes half = randomBytes(150000, 8);
         Bytes twice = half;
         twice.insert(twice.end(), half.begin(), half.end());
         return twice;
       }(), false, false},
      {"short random (a small compressed file)", randomBytes(300, 10), false, true},
      {"short machine code", codeBytes(300), false, false},
      {"tiny random", randomBytes(40, 9), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pack::looksLikeText(c.data.data(), c.data.size()), c.text);
    EXPECT_EQ(pack::looksIncompressible(c.data.data(), c.data.size()), c.incompressible);
  }
}

// What each block of a plan becomes when the decoder's native filter runs
// over it with the registers a record sets (R0 channels, R3 the global
// area, R4 the block length, R6 the block's offset in the entry).
Bytes restoreThroughNativeFilters(const pack::FilterPlan& plan) {
  Bytes out = plan.transformed;
  FilterVm vm;
  vm.ensureMemory();
  for (const pack::FilterBlock& block : plan.blocks) {
    const Bytes& code = pack::standardFilterProgram(block.filter);
    FilterProgram program;
    vm.prepare(code.data(), static_cast<uint32_t>(code.size()), program);
    program.initRegs[0] = block.channels;
    program.initRegs[3] = FilterVm::kGlobalAddress;
    program.initRegs[4] = static_cast<uint32_t>(block.length);
    FilterVm::writeGlobalHeader(program, static_cast<uint32_t>(block.length), 0);
    vm.setMemory(0, out.data() + block.offset, static_cast<uint32_t>(block.length));
    FilterVm::setBytesOut(program, block.offset);
    vm.run(program);
    EXPECT_EQ(program.outSize, block.length);
    if (program.outSize != block.length) continue;
    std::memcpy(out.data() + block.offset, program.outData, block.length);
  }
  return out;
}

TEST(FilterPlans, BlocksComeBackThroughTheNativeFilters) {
  struct Case {
    const char* label;
    Bytes data;
    bool x86;
    bool delta;
  };
  const Case cases[] = {
      {"machine code", codeBytes(300000), true, false},
      {"stereo samples", audioBytes(90000), false, true},
      {"text", textBytes(20000), false, false},
      {"random bytes", randomBytes(100000, 21), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pack::FilterRecordWriter records;
    pack::FilterPlan plan;
    const bool filtered = pack::planFilters(c.data.data(), c.data.size(), records, plan);
    EXPECT_EQ(filtered, c.x86 || c.delta);
    if (!filtered) {
      EXPECT_TRUE(plan.records.empty());
      continue;
    }
    EXPECT_EQ(plan.x86Blocks > 0, c.x86);
    EXPECT_EQ(plan.deltaBlocks > 0, c.delta);
    ASSERT_EQ(plan.records.size(), plan.blocks.size());
    for (size_t i = 0; i < plan.blocks.size(); i++) {
      EXPECT_EQ(plan.records[i].offset, plan.blocks[i].offset);
      EXPECT_FALSE(plan.records[i].bytes.empty());
      if (i > 0) {
        EXPECT_GE(plan.blocks[i].offset, plan.blocks[i - 1].offset + plan.blocks[i - 1].length);
      }
    }
    EXPECT_FALSE(plan.transformed == c.data);
    EXPECT_TRUE(restoreThroughNativeFilters(plan) == c.data);
  }
}

// The filters pay: machine code and samples come out smaller filtered.
TEST(FilterPlans, FilteredEntriesAreSmaller) {
  for (const Bytes& data : {codeBytes(300000), audioBytes(90000)}) {
    pack::CodingOptions options;
    options.method = PackMethod::Lz;
    pack::ArchiveCoder plain(options);
    options.filters = pack::FilterMode::Auto;
    pack::ArchiveCoder filtered(options);
    const size_t plainSize = plain.code(data.data(), data.size(), EntryCoding::Lz, EntryCoding::Stored).packed.size();
    pack::CodedData coded = filtered.code(data.data(), data.size(), EntryCoding::Lz, EntryCoding::Stored);
    EXPECT_GT(coded.x86Blocks + coded.deltaBlocks, 0u);
    EXPECT_LT(coded.packed.size(), plainSize);
  }
}

}  // namespace
}  // namespace qbx::test
