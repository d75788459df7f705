// LZ decode throughput against zlib's inflate and libdeflate's (the fastest
// inflate there is), on the same corpus in one run. The corpus is built from files of this machine: programs from
// /usr/bin (in name order) and text from /usr/share/common-licenses and
// /usr/share/doc, concatenated. Our side is packed by LzEncoder (level 3),
// zlib's by compress2 at level 6, libdeflate's at its level 6; all decode
// into memory, best of several runs, and all outputs are checked against the corpus. Times are the
// process's CPU time (the machines running this are shared, so wall time
// mostly measures the neighbours).
//
//   lz_bench [megabytes of programs = 24] [megabytes of text = 8] [runs = 5]
#include <time.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/data_pipe.h"
#include "decode/lz_decoder.h"
#include "qbxpack/lz_encoder.h"

namespace fs = std::filesystem;
// The process's CPU time as a clock.
struct Clock {
  using duration = std::chrono::duration<double>;
  using time_point = std::chrono::time_point<Clock, duration>;
  // Reads CLOCK_PROCESS_CPUTIME_ID, which counts CPU time across all of the process's threads. It
  // turns seconds plus nanoseconds into one double; for example, tv_sec 2 and tv_nsec 500000000
  // give 2.5.
  static time_point now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return time_point(duration(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9));
  }
};

namespace {

// Serves the packed vector to the decoder and collects its output in a buffer the caller owns.
// Reads at the end return short counts and then 0. Writes beyond outSize are cut off, so written()
// never exceeds outSize.
class BufferPipe final : public qbx::DataPipe {
 public:
  BufferPipe(const std::vector<uint8_t>& in, uint8_t* out, size_t outSize) : in_(in), out_(out), outSize_(outSize) {}
  // pos_ never passes in_.size(), so the subtraction cannot wrap. Asking for 64 bytes when 10
  // remain returns 10.
  int32_t readPacked(uint8_t* buffer, int32_t size) override {
    size_t n = std::min(static_cast<size_t>(size), in_.size() - pos_);
    memcpy(buffer, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  void writeUnpacked(const uint8_t* data, uint32_t size) override {
    size_t n = std::min(static_cast<size_t>(size), outSize_ - written_);
    memcpy(out_ + written_, data, n);
    written_ += n;
  }
  size_t written() const { return written_; }

 private:
  // Held by reference, so the vector must outlive the pipe; in main, `ours` does.
  const std::vector<uint8_t>& in_;
  size_t pos_ = 0;
  uint8_t* out_;
  size_t outSize_;
  size_t written_ = 0;
};

// Collects the regular, non-symlink files that `accept` allows and sorts their paths, so the
// corpus keeps the same order between runs. It then appends whole files until `budget` bytes are
// in and returns the count added. Empty files and files over 8 MiB are skipped. The last file may
// be cut short: with 23 MiB added of a 24 MiB budget, only the first 1 MiB of a 3 MiB file goes
// in.
size_t addFiles(std::vector<uint8_t>& corpus, const fs::path& root, bool recursive, size_t budget,
                bool (*accept)(const fs::path&), size_t* files) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // A failed status query on one entry excludes that entry instead of throwing.
  auto visit = [&](const fs::directory_entry& e) {
    std::error_code ec2;
    if (e.is_regular_file(ec2) && !e.is_symlink(ec2) && accept(e.path())) paths.push_back(e.path());
  };
  if (recursive) {
    // The error_code overloads keep failures from throwing. An iteration error ends the walk, and
    // the files found so far are kept.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      visit(*it);
    }
  } else {
    // If `root` cannot be opened, the iterator is the end iterator, so nothing is added.
    for (const auto& e : fs::directory_iterator(root, ec)) visit(e);
  }
  std::sort(paths.begin(), paths.end());
  size_t added = 0;
  for (const fs::path& p : paths) {
    if (added >= budget) break;
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Each file is read whole before the size test, and *files counts only files that contribute
    // bytes.
    if (data.empty() || data.size() > 8u << 20) continue;
    size_t n = std::min(data.size(), budget - added);
    corpus.insert(corpus.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
    added += n;
    (*files)++;
  }
  return added;
}

bool anyFile(const fs::path&) { return true; }
bool textFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::string name = p.filename().string();
  return ext.empty() || ext == ".txt" || ext == ".md" || name == "copyright" || name.rfind("README", 0) == 0 ||
         name.rfind("NEWS", 0) == 0 || (name.rfind("changelog", 0) == 0 && ext != ".gz");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument parses as 0, which gives an empty budget. With runs at 0, the best
  // times stay at 1e9.
  size_t programMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  size_t textMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;

  std::vector<uint8_t> corpus;
  size_t programFiles = 0, textFiles = 0;
  size_t programBytes = addFiles(corpus, "/usr/bin", false, programMb << 20, anyFile, &programFiles);
  size_t textBytes = addFiles(corpus, "/usr/share/common-licenses", false, textMb << 20, textFile, &textFiles);
  // Both text sources share one budget. addFiles never exceeds its budget, so this subtraction
  // cannot wrap. For example, with 8 MB asked and 0.2 MiB from the licenses, /usr/share/doc gets
  // the remaining 7.8 MiB.
  textBytes += addFiles(corpus, "/usr/share/doc", true, (textMb << 20) - textBytes, textFile, &textFiles);
  printf("corpus: %.1f MB = %.1f MB from %zu files in /usr/bin + %.1f MB text from %zu files in "
         "/usr/share/common-licenses and /usr/share/doc\n",
         corpus.size() / 1e6, programBytes / 1e6, programFiles, textBytes / 1e6, textFiles);

  // Pack both ways.
  auto t0 = Clock::now();
  qbx::LzEncoder encoder(3);
  std::vector<uint8_t> ours = encoder.encodeEntry(corpus.data(), corpus.size(), false);
  double encodeTime = seconds(Clock::now() - t0);
  // compressBound is zlib's worst-case output size, so compress2 cannot run out of room. compress2
  // then overwrites zlibSize with the real packed length.
  uLongf zlibSize = compressBound(corpus.size());
  std::vector<uint8_t> zlibPacked(zlibSize);
  t0 = Clock::now();
  if (compress2(zlibPacked.data(), &zlibSize, corpus.data(), corpus.size(), 6) != Z_OK) {
    fprintf(stderr, "zlib compress failed\n");
    return 1;
  }
  double zlibEncodeTime = seconds(Clock::now() - t0);
  zlibPacked.resize(zlibSize);
  libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> deflatePacked(libdeflate_deflate_compress_bound(deflater, corpus.size()));
  // libdeflate returns 0 on failure, which empties the vector; that is tested just below.
  deflatePacked.resize(
      libdeflate_deflate_compress(deflater, corpus.data(), corpus.size(), deflatePacked.data(), deflatePacked.size()));
  libdeflate_free_compressor(deflater);
  if (deflatePacked.empty()) {
    fprintf(stderr, "libdeflate compress failed\n");
    return 1;
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  printf("packed:  ours (LzEncoder level 3) %.2f MB (%.1f%%, %.1f MB/s)   zlib level 6 %.2f MB (%.1f%%, %.1f MB/s)\n",
         ours.size() / 1e6, 100.0 * ours.size() / corpus.size(), corpus.size() / 1e6 / encodeTime, zlibSize / 1e6,
         100.0 * zlibSize / corpus.size(), corpus.size() / 1e6 / zlibEncodeTime);

  // One output buffer serves all three decoders. It is zeroed after every check, so no decoder can
  // pass on bytes left by the one before.
  std::vector<uint8_t> out(corpus.size());
  double bestOurs = 1e9, bestZlib = 1e9, bestDeflate = 1e9;
  for (int r = 0; r < runs; r++) {
    // Ours: one decoder with its window, as an extraction run has.
    BufferPipe p(ours, out.data(), out.size());
    qbx::LzDecoder decoder(&p);
    decoder.setWindow();
    // Set to the corpus length before decoding.
    decoder.bytesWanted = static_cast<int64_t>(corpus.size());
    auto s = Clock::now();
    decoder.decodeEntry(29, false);
    bestOurs = std::min(bestOurs, seconds(Clock::now() - s));
    // The length is checked first, because a short decode would otherwise leave old zeros that
    // memcmp would catch only by chance.
    if (p.written() != corpus.size() || memcmp(out.data(), corpus.data(), corpus.size()) != 0) {
      fprintf(stderr, "our decode differs from the corpus\n");
      return 1;
    }
    memset(out.data(), 0, out.size());

    // uncompress takes the buffer capacity in outSize and returns the decoded length there.
    uLongf outSize = out.size();
    s = Clock::now();
    int rc = uncompress(out.data(), &outSize, zlibPacked.data(), zlibPacked.size());
    bestZlib = std::min(bestZlib, seconds(Clock::now() - s));
    if (rc != Z_OK || outSize != corpus.size() || memcmp(out.data(), corpus.data(), corpus.size()) != 0) {
      fprintf(stderr, "zlib decode differs from the corpus\n");
      return 1;
    }
    memset(out.data(), 0, out.size());

    size_t deflateOut = 0;
    s = Clock::now();
    // Passing actual_out lets libdeflate report a shorter output instead of failing, so deflateOut
    // is checked against the corpus size.
    libdeflate_result dr = libdeflate_deflate_decompress(inflater, deflatePacked.data(), deflatePacked.size(),
                                                         out.data(), out.size(), &deflateOut);
    bestDeflate = std::min(bestDeflate, seconds(Clock::now() - s));
    if (dr != LIBDEFLATE_SUCCESS || deflateOut != corpus.size() ||
        memcmp(out.data(), corpus.data(), corpus.size()) != 0) {
      fprintf(stderr, "libdeflate decode differs from the corpus\n");
      return 1;
    }
    memset(out.data(), 0, out.size());
  }
  // Rates use decimal megabytes (1e6 bytes).
  double oursMbs = corpus.size() / 1e6 / bestOurs;
  double zlibMbs = corpus.size() / 1e6 / bestZlib;
  double deflateMbs = corpus.size() / 1e6 / bestDeflate;
  libdeflate_free_decompressor(inflater);
  printf("decode, CPU time (best of %d): ours %.0f MB/s   zlib inflate %.0f MB/s   libdeflate %.0f MB/s\n", runs,
         oursMbs, zlibMbs, deflateMbs);
  // A ratio above 1 means our decoder is faster.
  printf("decoder ratios: ours/zlib %.2f   ours/libdeflate %.2f\n", oursMbs / zlibMbs, oursMbs / deflateMbs);
  return 0;
}
