// Helpers of the PPM tests: byte sources, test data, and the independent
// PPM implementation (python3-ppmd, run as a black box through python3).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/byte_input.h"
#include "decode/ppm_model.h"

namespace qbx {

// The tests' way into the model's private state: they put it into the
// states that only damage or long runs reach, and read what a step did.
struct PpmModelProbe {
  static uint32_t& hitState(PpmModel& m) { return m.hitState; }
  static uint32_t& currentContext(PpmModel& m) { return m.currentContext; }
  static uint8_t& maskStamp(PpmModel& m) { return m.maskStamp; }
  static const uint8_t* symbolMask(const PpmModel& m) { return m.symbolMask; }
  static PpmMemory& memory(PpmModel& m) { return m.memory; }
  static PpmContext* context(const PpmModel& m, uint32_t ref) { return m.context(ref); }
};

}  // namespace qbx

namespace qbx::test {

// A ByteInput over memory; past the end it yields zeros (as the LZ input
// buffer does once the data is gone) and counts how far it was read.
class MemoryByteInput final : public ByteInput {
 public:
  MemoryByteInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemoryByteInput(const std::vector<uint8_t>& v) : MemoryByteInput(v.data(), v.size()) {}
  uint8_t nextByte() override { return pos_ < size_ ? data_[pos_++] : (++pos_, 0); }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline std::vector<uint8_t> readFileBytes(const std::filesystem::path& path, size_t limit) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (!f) return bytes;
  std::error_code ec;
  uintmax_t fileSize = std::filesystem::file_size(path, ec);
  if (!ec && fileSize < limit) limit = static_cast<size_t>(fileSize);
  bytes.resize(limit);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

inline void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Real text: the system's Perl library and licence texts (sorted by path,
// so the same machine always gives the same bytes).
inline std::vector<uint8_t> collectSystemText(size_t size) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"/usr/share/perl", "/usr/share/common-licenses", "/usr/share/doc"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
        std::string ext = it->path().extension().string();
        if (ext == ".pm" || ext == ".pl" || ext == ".pod" || ext == ".txt" || ext.empty()) {
          files.push_back(it->path());
        }
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> text;
  for (const auto& f : files) {
    if (text.size() >= size) break;
    std::vector<uint8_t> b = readFileBytes(f, size - text.size());
    // Text files only: no NUL bytes.
    if (std::find(b.begin(), b.end(), 0) != b.end()) continue;
    text.insert(text.end(), b.begin(), b.end());
  }
  return text;
}

inline std::vector<uint8_t> systemText(size_t size) {
  static std::vector<uint8_t> cache;  // walking the folders is slow: once per size class
  if (cache.size() < size) cache = collectSystemText(std::max(size, size_t{3} << 20));
  return std::vector<uint8_t>(cache.begin(), cache.begin() + std::min(size, cache.size()));
}

// A real program: cmake (always there, the build needs it), else ourselves.
inline std::vector<uint8_t> systemBinary(size_t size) {
  std::vector<uint8_t> b = readFileBytes("/usr/bin/cmake", size);
  if (b.size() < size) b = readFileBytes("/proc/self/exe", size);
  return b;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng() >> 24);
  return b;
}

// Text-like data with a small alphabet and long repeats: drives runs, deep
// contexts and many binary contexts.
inline std::vector<uint8_t> wordSoup(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ",
                                       "zeta ",  "eta ",  "theta ", "iota ",   "kappa, "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> b;
  while (b.size() < size) {
    const char* w = kWords[rng() % 10];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  b.resize(size);
  return b;
}

constexpr const char* kPython = "/usr/bin/python3";

inline bool pythonPpmdAvailable() {
  std::string cmd = std::string(kPython) + " -c 'import ppmd' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Encodes data with the independent implementation (order, memory in
// bytes). Empty on failure.
inline std::vector<uint8_t> pythonPpmdEncode(const std::vector<uint8_t>& data, int order,
                                             uint32_t memoryBytes,
                                             const std::filesystem::path& dir) {
  std::filesystem::path in = dir / "ppm_in.bin";
  std::filesystem::path out = dir / "ppm_out.bin";
  writeFileBytes(in, data);
  std::string cmd = std::string(kPython) +
                    " -c 'import ppmd,sys\n"
                    "data=open(sys.argv[1],\"rb\").read()\n"
                    "with open(sys.argv[2],\"wb\") as f:\n"
                    "  e=ppmd.Ppmd7Encoder(f,int(sys.argv[3]),int(sys.argv[4]))\n"
                    "  e.encode(data)\n"
                    "  e.flush()\n' " +
                    in.string() + " " + out.string() + " " + std::to_string(order) + " " +
                    std::to_string(memoryBytes);
  if (std::system(cmd.c_str()) != 0) return {};
  return readFileBytes(out, size_t{1} << 31);
}

}  // namespace qbx::test
