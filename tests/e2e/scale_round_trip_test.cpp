// Round trips at the scale users pack: more than three 4 MiB windows of
// this machine's programs and text, coded with every method and level (solid
// and not, filters on), installed silently by the console module and
// compared byte for byte. Faults of the LZ fast path that need matches
// reaching across a whole window (distances near the window size) show only
// at this scale.
//
// The same coded streams also go through two decoders in this process, one
// with its fast loop and one that takes the checked step for every symbol.
// Both flush every 256 KiB, and their whole windows (the oldest history ahead
// of the write position included) must be equal at every flush and after
// every entry: a fast path that writes a byte it should not shows at once,
// even where no later match happens to read that byte. That difference test
// needs no knowledge of how a fault in the fast loop would look.
//
// The corpus is fixed: files that every Debian machine with the build's
// packages has (the packer's CMake, Perl, Python's library). Too few bytes
// found is a failure, not a skip.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_records.h"
#include "crypto/crc32.h"
#include "decode/data_pipe.h"
#include "decode/lz_decoder.h"
#include "e2e/e2e_support.h"
#include "qbxpack/archive_coder.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::Bytes;
using pack::CodedData;
using pack::CodingOptions;
using pack::EntryCoding;
using pack::FilterMode;
using pack::PackMethod;

struct CorpusFile {
  std::string name;
  Bytes data;
};

Bytes fileBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

// Two large programs (one of them over two windows on its own, with code
// that repeats far apart) and Python's library text, in a fixed order.
const std::vector<CorpusFile>& corpus() {
  static const std::vector<CorpusFile> files = [] {
    std::vector<CorpusFile> out;
    for (const char* path : {"/usr/bin/cpack", "/usr/bin/perl"}) {
      out.push_back({fs::path(path).filename().string(), fileBytes(path)});
    }
    std::vector<fs::path> library;
    std::error_code ec;
    for (const fs::directory_entry& dir : fs::directory_iterator("/usr/lib", ec)) {
      std::string name = dir.path().filename().string();
      if (name.rfind("python3.", 0) == 0 && fs::exists(dir.path() / "os.py")) library.push_back(dir.path());
    }
    std::sort(library.begin(), library.end());
    if (!library.empty()) {
      std::vector<fs::path> texts;
      for (const fs::directory_entry& e : fs::directory_iterator(library.back(), ec)) {
        if (e.is_regular_file() && e.path().extension() == ".py") texts.push_back(e.path());
      }
      std::sort(texts.begin(), texts.end());
      size_t textBytes = 0;
      for (const fs::path& p : texts) {
        if (textBytes >= (3u << 19)) break;  // 1.5 MiB of text
        out.push_back({p.filename().string(), fileBytes(p.string())});
        textBytes += out.back().data.size();
      }
    }
    return out;
  }();
  return files;
}

// A 64-bit digest of the whole window, four lanes wide so that it runs at
// memory speed.
uint64_t windowDigest(const uint8_t* window) {
  uint64_t lanes[4] = {1, 2, 3, 4};
  for (size_t i = 0; i < kLzWindowSize; i += 32) {
    for (int k = 0; k < 4; k++) {
      uint64_t word;
      memcpy(&word, window + i + 8 * k, 8);
      lanes[k] = (lanes[k] ^ word) * 0x9E3779B97F4A7C15ull;
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  return lanes[0] ^ (lanes[1] * 3) ^ (lanes[2] * 5) ^ (lanes[3] * 7);
}

// Feeds one entry's packed data and keeps what comes out, with a digest of
// the decoder's whole window at every write: the bytes ahead of the write
// position (the oldest history) count as much as the new output.
class BufferPipe final : public DataPipe {
 public:
  int32_t readPacked(uint8_t* buffer, int32_t size) override {
    size_t n = std::min(static_cast<size_t>(size), input.size() - readPos);
    memcpy(buffer, input.data() + readPos, n);
    readPos += n;
    return static_cast<int32_t>(n);
  }
  void writeUnpacked(const uint8_t* data, uint32_t size) override {
    output.insert(output.end(), data, data + size);
    digests.push_back(windowDigest(decoder->windowBytes()));
  }
  const LzDecoder* decoder = nullptr;
  Bytes input;
  size_t readPos = 0;
  Bytes output;
  std::vector<uint64_t> digests;
};

struct Config {
  PackMethod method;
  int level;
  bool solid;
  FilterMode filters;
};

std::string describe(const Config& c) {
  static const char* methods[] = {"store", "lz", "ppm", "auto"};
  return std::string(methods[static_cast<int>(c.method)]) + " level " + std::to_string(c.level) +
         (c.solid ? " solid" : " non-solid") + (c.filters == FilterMode::Auto ? " filters" : " no filters");
}

// Decodes every coded entry with the fast loop (in its BMI2 form where the
// processor has one, and in its plain form) and with checked steps only,
// and holds the windows and outputs against each other and against the
// data. The decoders flush every kFlushSpan bytes, so their whole windows
// are compared at hundreds of points of the stream where they stand at the
// same symbol, and at every entry's end.
void compareDecoders(const std::vector<CorpusFile>& files, const std::vector<CodedData>& coded) {
  constexpr uint32_t kFlushSpan = 1u << 18;  // above the largest filter block
  BufferPipe checkedPipe, fastPipe, plainPipe;
  LzDecoder checked(&checkedPipe), fast(&fastPipe), plain(&plainPipe);
  checked.checkedOnly = true;
  plain.useBmi2 = false;
  const std::pair<LzDecoder*, BufferPipe*> decoders[] = {
      {&checked, &checkedPipe}, {&fast, &fastPipe}, {&plain, &plainPipe}};
  for (auto [decoder, pipe] : decoders) {
    pipe->decoder = decoder;
    decoder->flushSpan = kFlushSpan;
    decoder->setWindow();
  }
  for (size_t i = 0; i < files.size(); i++) {
    if (coded[i].coding == EntryCoding::Stored) continue;
    SCOPED_TRACE(files[i].name);
    for (auto [decoder, pipe] : decoders) {
      pipe->input = coded[i].packed;
      pipe->readPos = 0;
      pipe->output.clear();
      pipe->digests.clear();
      decoder->bytesWanted = static_cast<int64_t>(files[i].data.size());
      decoder->decodeEntry(29, coded[i].solidEntry);
    }
    ASSERT_TRUE(checkedPipe.output == files[i].data) << "output differs from the file";
    ASSERT_GE(checkedPipe.digests.size(), files[i].data.size() / kFlushSpan) << "too few flushes";
    for (auto [decoder, pipe] : {decoders[1], decoders[2]}) {
      SCOPED_TRACE(decoder->useBmi2 ? "fast loop, BMI2 form" : "fast loop, plain form");
      ASSERT_EQ(pipe->digests.size(), checkedPipe.digests.size()) << "the decoders flushed at different points";
      auto differ = std::mismatch(pipe->digests.begin(), pipe->digests.end(), checkedPipe.digests.begin());
      ASSERT_TRUE(differ.first == pipe->digests.end())
          << "windows differ at write " << (differ.first - pipe->digests.begin()) << " of " << pipe->digests.size();
      ASSERT_EQ(memcmp(decoder->windowBytes(), checked.windowBytes(), kLzWindowSize), 0) << "windows differ";
      ASSERT_TRUE(pipe->output == checkedPipe.output) << "outputs differ";
    }
  }
}

void roundTrip(const Config& config) {
  SCOPED_TRACE(describe(config));
  const std::vector<CorpusFile>& files = corpus();
  CodingOptions options;
  options.method = config.method;
  options.level = config.level;
  options.solid = config.solid;
  options.filters = config.filters;
  options.matchThread = config.solid;  // as `qbxpack create` codes a solid stream on two or more threads
  pack::ArchiveCoder coder(options);
  std::vector<EntryCoding> plans;
  for (const CorpusFile& f : files) plans.push_back(coder.plan(f.data.data(), f.data.size()));
  std::vector<CodedData> coded;
  for (size_t i = 0; i < files.size(); i++) {
    EntryCoding next = EntryCoding::Stored;
    for (size_t j = i + 1; j < files.size() && next == EntryCoding::Stored; j++) next = plans[j];
    coded.push_back(coder.code(files[i].data.data(), files[i].data.size(), plans[i], next));
  }

  compareDecoders(files, coded);

  pack::MainSpec main;
  if (config.solid) main.flags |= MainSolidArchive;
  Folder source;
  writeInstaller(
      source / "installer",
      [&](pack::ArchiveWriter& w) {
        for (size_t i = 0; i < files.size(); i++) {
          pack::EntrySpec desc = fileEntry(files[i].name);
          desc.unpackedSize = files[i].data.size();
          desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, files[i].data.data(), files[i].data.size());
          const Bytes* payload = &files[i].data;
          if (coded[i].coding != EntryCoding::Stored) {
            desc.method = coded[i].method;
            desc.neededVersion = 29;
            if (coded[i].solidEntry) desc.flags |= SolidEntry;
            payload = &coded[i].packed;
          }
          EXPECT_TRUE(w.writeEntry(desc, *payload)) << w.error();
        }
      },
      "", main);
  Folder target;
  RunResult installed = run(source / "installer", {"-s"}, target.path());
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  std::map<std::string, std::string> tree = treeOf(target.path());
  EXPECT_EQ(tree.size(), files.size());
  for (const CorpusFile& f : files) {
    auto it = tree.find(f.name);
    ASSERT_NE(it, tree.end()) << f.name;
    EXPECT_TRUE(it->second.size() == f.data.size() && memcmp(it->second.data(), f.data.data(), f.data.size()) == 0)
        << f.name << " differs";
  }
}

TEST(ScaleRoundTrip, CorpusSpansMoreThanThreeWindows) {
  size_t total = 0;
  for (const CorpusFile& f : corpus()) {
    EXPECT_FALSE(f.data.empty()) << f.name << " missing";
    total += f.data.size();
  }
  ASSERT_GE(total, 3u * kLzWindowSize) << "too few bytes of programs and text on this machine";
  ASSERT_GT(corpus().front().data.size(), 2u * kLzWindowSize) << "the first program spans two windows";
}

// A sanitizer build codes and decodes this corpus some ten times slower:
// there the whole corpus goes through one coding of each kind (the deepest
// LZ level, PPM, and the two mixed in one solid stream), solid, which keeps
// the far matches, the decoders' windows and the module's output under the
// sanitizers without the sweep over every level and form.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryCoding = false;
#else
constexpr bool kEveryCoding = true;
#endif

// LZ at every level, solid and not, filters on: the whole corpus each time.
TEST(ScaleRoundTrip, LzEveryLevel) {
  if (!kEveryCoding) {
    roundTrip({PackMethod::Lz, 5, true, FilterMode::Auto});
    return;
  }
  for (int level = 1; level <= 5; level++) {
    for (bool solid : {false, true}) roundTrip({PackMethod::Lz, level, solid, FilterMode::Auto});
  }
}

// The other methods and the filters off, solid and not.
TEST(ScaleRoundTrip, OtherMethods) {
  if (!kEveryCoding) {
    roundTrip({PackMethod::Ppm, 3, true, FilterMode::None});
    roundTrip({PackMethod::Auto, 2, true, FilterMode::Auto});
    return;
  }
  roundTrip({PackMethod::Store, 3, false, FilterMode::None});
  for (bool solid : {false, true}) {
    roundTrip({PackMethod::Lz, 3, solid, FilterMode::None});
    roundTrip({PackMethod::Ppm, 3, solid, FilterMode::None});
    roundTrip({PackMethod::Auto, 2, solid, FilterMode::Auto});
  }
}

}  // namespace
}  // namespace qbx::e2e
