// PPM decode throughput against an independent implementation of the same
// model (python3-ppmd's decoder, a C extension run from /usr/bin/python3),
// in one run, on the same data, order and heap size.
//
// For each input the peer encodes the data; a small python script times
// only its decode call (CPU time, best of 3) on the whole input in one call,
// so the interpreter's overhead does not count. We then time (CPU time, best
// of 3):
//   ours/peer-stream  our PpmModel decoding the peer's stream through a
//                     decoder for the peer's range coder: the same stream and
//                     the same model, so this compares model code;
//   ours/own-stream   our PpmDecoder (block header, carry-less range decoder,
//                     ByteInput) decoding our encoder's stream of the same
//                     input: the path the extractor runs.
// Each decode is checked against the input.
//
// Usage: ppm_bench [megabytes per input, default 4]
// (the peer codes binary data at 1-2 MB/s and every input is coded twice and
// decoded nine times, so 24 MB per input took some six minutes)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/ppm_decoder.h"
#include "qbxpack/ppm_carry_decoder.h"
#include "qbxpack/ppm_encoder.h"

namespace {

// CPU time of this process, and of the peer's interpreter (time.process_time):
// on a shared machine, wall time would mostly measure the neighbours.
struct CpuClock {
  using time_point = double;
  static double now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};
using Clock = CpuClock;
namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& p, size_t limit) {
  std::ifstream f(p, std::ios::binary);
  std::error_code ec;
  uintmax_t fileSize = fs::file_size(p, ec);
  if (!ec && fileSize < limit) limit = static_cast<size_t>(fileSize);
  std::vector<uint8_t> b(limit);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(limit));
  b.resize(static_cast<size_t>(f.gcount()));
  return b;
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> systemText(size_t size) {
  std::vector<fs::path> files;
  for (const char* dir : {"/usr/share/perl", "/usr/share/doc", "/usr/share/vim", "/usr/lib/python3"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string ext = it->path().extension().string();
      if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
          (ext == ".pm" || ext == ".pl" || ext == ".pod" || ext == ".txt" || ext == ".py" ||
           ext == ".html" || ext.empty())) {
        files.push_back(it->path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> text;
  for (const auto& f : files) {
    if (text.size() >= size) break;
    std::vector<uint8_t> b = readFile(f, size - text.size());
    if (std::find(b.begin(), b.end(), 0) != b.end()) continue;
    text.insert(text.end(), b.begin(), b.end());
  }
  return text;
}

std::vector<uint8_t> systemPrograms(size_t size) {
  std::vector<uint8_t> out;
  for (const char* p : {"/usr/bin/node", "/usr/bin/cmake", "/usr/bin/x86_64-linux-gnu-lto-dump-12",
                        "/usr/bin/ctest", "/usr/bin/cpack"}) {
    if (out.size() >= size) break;
    std::vector<uint8_t> b = readFile(p, size - out.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

class VectorInput final : public qbx::ByteInput {
 public:
  explicit VectorInput(const std::vector<uint8_t>& v) : p_(v.data()), end_(v.data() + v.size()) {}
  uint8_t nextByte() override { return p_ < end_ ? *p_++ : 0; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

double seconds(double a, double b) { return b - a; }

// Our model on the peer's stream. Returns seconds, or -1 on a mismatch.
double decodePeerStream(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data,
                        int order, uint32_t mb) {
  std::vector<uint8_t> out(data.size());
  qbx::PpmModel model;
  model.start(mb, order);
  auto t0 = Clock::now();
  qbx::CarryRangeDecoder rc(stream.data(), stream.size());
  for (size_t i = 0; i < data.size(); ++i) {
    int32_t c = model.decodeSymbol(rc);
    if (c < 0) return -1;
    out[i] = static_cast<uint8_t>(c);
  }
  auto t1 = Clock::now();
  return out == data ? seconds(t0, t1) : -1;
}

// Our decoder on our own stream, escape codes interpreted as the LZ decoder
// does.
double decodeOwnStream(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(data.size());
  qbx::PpmDecoder decoder;
  VectorInput in(stream);
  int32_t escapeByte = 2;
  auto t0 = Clock::now();
  if (!decoder.startBlock(in, escapeByte)) return -1;
  size_t n = 0;
  for (;;) {
    int32_t c = decoder.decodeChar();
    if (c < 0) return -1;
    if (c == escapeByte) {
      int32_t d = decoder.decodeChar();
      if (d == 2) break;
      if (d != 1) return -1;  // the bench's streams hold no other codes
    }
    if (n == out.size()) return -1;
    out[n++] = static_cast<uint8_t>(c);
  }
  auto t1 = Clock::now();
  return n == data.size() && out == data ? seconds(t0, t1) : -1;
}

// Encodes with the peer and times its decoder; returns its best seconds, or
// a negative value on failure. The stream is left in streamPath.
double runPeer(const fs::path& dir, int order, uint32_t mb, size_t size) {
  fs::path script = dir / "peer.py";
  std::ofstream(script) << R"PY(import io, sys, time, ppmd
data_path, stream_path, order, mem = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(data_path, 'rb').read()
with open(stream_path, 'wb') as f:
    e = ppmd.Ppmd7Encoder(f, order, mem)
    e.encode(data)
    e.flush()
stream = open(stream_path, 'rb').read()
best = None
for _ in range(3):
    src = io.BytesIO(stream)
    d = ppmd.Ppmd7Decoder(src, order, mem)
    t0 = time.process_time()
    out = d.decode(len(data))
    t1 = time.process_time()
    if out != data:
        print('MISMATCH'); sys.exit(1)
    best = t1 - t0 if best is None else min(best, t1 - t0)
print(best)
)PY";
  std::string cmd = "/usr/bin/python3 " + script.string() + " " + (dir / "data.bin").string() +
                    " " + (dir / "peer.stream").string() + " " + std::to_string(order) + " " +
                    std::to_string(static_cast<uint64_t>(mb) << 20);
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char line[128] = {};
  bool got = std::fgets(line, sizeof line, p) != nullptr;
  int rc = pclose(p);
  (void)size;
  if (!got || rc != 0) return -1;
  return std::atof(line);
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 4;
  if (std::system("/usr/bin/python3 -c 'import ppmd' 2>/dev/null") != 0) {
    std::fprintf(stderr, "python3-ppmd is missing (apt-get install python3-ppmd)\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("qbx-ppm-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  struct Case {
    const char* name;
    char source;
    int order;
    uint32_t mb;
  } cases[] = {{"text", 't', 6, 32}, {"text", 't', 16, 64}, {"programs", 'b', 6, 32}};

  std::printf("PPM decode, %zu MB per input; MB of decoded output per CPU second, best of 3\n", megabytes);
  std::printf("%-9s %5s %5s %8s | %9s %9s %9s | %7s %7s\n", "input", "order", "heap", "packed",
              "peer", "ours/peer", "ours/own", "ratio", "ratio");
  std::printf("%-9s %5s %5s %8s | %9s %9s %9s | %7s %7s\n", "", "", "MB", "MB", "MB/s",
              "-stream", "-stream", "peer-s", "own-s");
  int failures = 0;
  std::vector<uint8_t> text, programs;
  for (const Case& c : cases) {
    std::vector<uint8_t>& data = c.source == 't' ? text : programs;
    if (data.empty()) {
      data = c.source == 't' ? systemText(megabytes << 20) : systemPrograms(megabytes << 20);
    }
    writeFile(dir / "data.bin", data);
    double peer = runPeer(dir, c.order, c.mb, data.size());
    std::vector<uint8_t> peerStream = readFile(dir / "peer.stream", size_t{1} << 31);

    qbx::PpmEncoder encoder;
    qbx::PpmEntryOptions options;
    options.order = c.order;
    options.memoryMb = static_cast<int>(c.mb);
    std::vector<uint8_t> own = qbx::encodePpmEntry(encoder, data.data(), data.size(), options, false);

    double onPeer = 1e30, onOwn = 1e30;
    for (int i = 0; i < 3; ++i) {
      double a = decodePeerStream(peerStream, data, c.order, c.mb);
      double b = decodeOwnStream(own, data);
      if (a < 0 || b < 0) {
        onPeer = onOwn = -1;
        break;
      }
      onPeer = std::min(onPeer, a);
      onOwn = std::min(onOwn, b);
    }
    double mb = static_cast<double>(data.size()) / (1 << 20);
    if (peer <= 0 || onPeer <= 0) {
      std::printf("%-9s %5d %5u  FAILED (peer %g, ours %g)\n", c.name, c.order, c.mb, peer, onPeer);
      ++failures;
      continue;
    }
    std::printf("%-9s %5d %5u %8.2f | %9.2f %9.2f %9.2f | %7.2f %7.2f\n", c.name, c.order, c.mb,
                static_cast<double>(own.size()) / (1 << 20), mb / peer, mb / onPeer, mb / onOwn,
                peer / onPeer, peer / onOwn);
  }
  std::printf("ratio = peer time / our time (above 1: we are faster). packed = our stream; the "
              "peer's differs by its coder only.\n");
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
