// Every coding of `qbxpack create` through the console module: a corpus of
// real files nobody here wrote (programs from /usr/bin, licences and
// package documentation from /usr/share) plus random bytes from a fixed
// seed and an empty file, packed into an installer with each method, solid
// and not, and installed silently into an empty folder: the same tree comes
// back byte for byte. The compression each method reaches is printed per
// kind of file (filters on, as by default). The x86 filter's gain is
// measured on the programs, and filtered installers (x86 and delta, solid
// and not) round-trip too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRandomBytes = 2 << 20;

// Copies of the first of these that exist, up to a byte budget, named
// after the file (or, byPackage, after its folder: /usr/share/doc/P/x -> P).
size_t copySome(const std::vector<std::string>& candidates, const std::string& into, size_t budget,
                bool byPackage = false) {
  size_t total = 0;
  for (const std::string& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    size_t size = fs::file_size(path, ec);
    if (ec || total + size > budget) continue;
    fs::path p(path);
    writeFile(into + "/" + (byPackage ? p.parent_path().filename() : p.filename()).string(), readFile(path));
    total += size;
  }
  return total;
}

// Files of /usr/share/doc with this name, in name order.
std::vector<std::string> docFiles(const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/share/doc", ec)) {
    std::string path = e.path().string() + "/" + name;
    if (fs::is_regular_file(path, ec)) found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

const std::string& randomData() {
  static const std::string data = [] {
    std::mt19937 random(20261212);
    std::string bytes(kRandomBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }();
  return data;
}

const std::vector<std::string> kPrograms = {"/usr/bin/ls",   "/usr/bin/grep", "/usr/bin/sed",  "/usr/bin/tar",
                                            "/usr/bin/cp",   "/usr/bin/find", "/usr/bin/gzip", "/usr/bin/diff",
                                            "/usr/bin/bash", "/usr/bin/cmake"};

// The corpus, made once: bin/ programs, text/ licences, doc/ copyright
// files (text) and changelogs (already compressed), random.bin, empty.txt.
const Folder& corpus() {
  static const Folder folder;
  static const bool made = [] {
    const std::string root = folder.path();
    copySome(kPrograms, root + "/bin", 1200000);
    copySome({"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
              "/usr/share/common-licenses/LGPL-2.1", "/usr/share/common-licenses/Artistic"},
             root + "/text", 200000);
    std::vector<std::string> docs = docFiles("copyright");
    if (docs.size() > 40) docs.resize(40);
    copySome(docs, root + "/doc/copyright", 300000, true);
    std::vector<std::string> logs = docFiles("changelog.Debian.gz");
    if (logs.size() > 30) logs.resize(30);
    copySome(logs, root + "/doc/changelog", 150000, true);
    writeFile(root + "/random.bin", randomData());
    writeFile(root + "/empty.txt", "");
    return true;
  }();
  (void)made;
  return folder;
}

// Bytes and packed bytes per top-level name, from `qbxpack list`.
struct Sizes {
  uint64_t size = 0, packed = 0;
};
std::map<std::string, Sizes> sizesByKind(const std::string& installer) {
  RunResult listed = run(packerPath(), {"list", installer}, fs::path(installer).parent_path().string());
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::map<std::string, Sizes> kinds;
  for (const std::string& line : linesOf(listed.out)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 7 || fields[4] == "0x00000010") continue;  // folders
    std::string kind = fields[0].substr(0, fields[0].find('\\'));
    if (kind == "doc") kind = fields[0].substr(0, fields[0].find('\\', 4));
    Sizes& s = kinds[kind];
    s.size += std::stoull(fields[1]);
    s.packed += std::stoull(fields[2]);
  }
  return kinds;
}

std::string percent(uint64_t packed, uint64_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", size == 0 ? 100.0 : 100.0 * double(packed) / double(size));
  return text;
}

// Packs the contents of `source` into an installer with these options;
// what the packer printed goes to `out`.
std::string pack(const Folder& work, const std::vector<std::string>& options, const std::string& source,
                 std::string* out = nullptr) {
  std::string installer = work / "installer";
  std::vector<std::string> args = {"create"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--sfx", modulePath(), installer, source + "/"});
  RunResult packed = run(packerPath(), args, work.path());
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  if (out != nullptr) *out = packed.out;
  return installer;
}

void expectInstallsTheTree(const std::string& installer, const std::string& source) {
  Folder target;
  RunResult installed = run(installer, {"-s"}, target.path());
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  std::map<std::string, std::string> want = treeOf(source), got = treeOf(target.path());
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, content] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << name << " was not installed";
    } else if (it->second != content) {
      ADD_FAILURE() << name << " differs (" << it->second.size() << " bytes, want " << content.size() << ")";
    }
  }
}

TEST(PackMethods, EveryMethodRoundTripsTheCorpus) {
  const std::string source = corpus().path();
  struct Config {
    const char* label;
    std::vector<std::string> options;
  } configs[] = {
      {"lz", {"--method", "lz"}},
      {"lz solid", {"--method", "lz", "--solid"}},
      {"ppm", {"--method", "ppm"}},
      {"ppm solid", {"--method", "ppm", "--solid"}},
      {"auto", {"--method", "auto"}},
      {"auto solid", {"--method", "auto", "--solid"}},
  };
  std::printf("[ corpus ] packed/size per kind of file (bin: programs, text: licences, doc\\copyright: "
              "package copyright texts, doc\\changelog: gzip files, random.bin: %zu random bytes)\n",
              kRandomBytes);
  for (const Config& c : configs) {
    SCOPED_TRACE(c.label);
    Folder work;
    std::string installer = pack(work, c.options, source);
    std::map<std::string, Sizes> kinds = sizesByKind(installer);
    Sizes all;
    std::string line;
    for (const auto& [kind, s] : kinds) {
      all.size += s.size;
      all.packed += s.packed;
      if (s.size != 0) line += "  " + kind + " " + percent(s.packed, s.size);
    }
    std::printf("[ %-10s ] all %s (%llu -> %llu bytes)%s\n", c.label, percent(all.packed, all.size).c_str(),
                static_cast<unsigned long long>(all.size), static_cast<unsigned long long>(all.packed), line.c_str());
    EXPECT_LT(all.packed, all.size);
    expectInstallsTheTree(installer, source);
  }
}

// 16-bit stereo samples: what the delta filter is for.
std::string samples(size_t frames) {
  std::string data;
  std::mt19937 random(7);
  for (size_t i = 0; i < frames; i++) {
    for (double f : {0.0021, 0.0033}) {
      int v = static_cast<int>(9000 * std::sin(double(i) * f * 6.2832)) + static_cast<int>(random() % 7);
      data += static_cast<char>(v & 0xFF);
      data += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return data;
}

TEST(PackMethods, FiltersOnProgramsAndSamples) {
  Folder programs;
  const size_t total = copySome(kPrograms, programs.path(), 1200000);
  ASSERT_GT(total, 0u) << "no program of /usr/bin to pack";
  Folder work;
  std::map<std::string, Sizes> plain =
      sizesByKind(pack(work, {"--method", "lz", "--filters", "none"}, programs.path()));
  Folder work2;
  std::string filteredInstaller = pack(work2, {"-v", "--method", "lz", "--filters", "auto"}, programs.path());
  std::map<std::string, Sizes> filtered = sizesByKind(filteredInstaller);
  Sizes a, b;
  for (const auto& [name, s] : plain) {
    a.size += s.size;
    a.packed += s.packed;
    const Sizes& f = filtered[name];
    b.packed += f.packed;
    std::printf("[ x86 filter ] %-8s %8llu bytes: LZ %s, LZ + x86 %s\n", name.c_str(),
                static_cast<unsigned long long>(s.size), percent(s.packed, s.size).c_str(),
                percent(f.packed, s.size).c_str());
  }
  std::printf("[ x86 filter ] all programs: %llu -> %llu bytes without, %llu with the filter: %.1f%% smaller\n",
              static_cast<unsigned long long>(a.size), static_cast<unsigned long long>(a.packed),
              static_cast<unsigned long long>(b.packed), 100.0 * (double(a.packed) - double(b.packed)) / double(a.packed));
  EXPECT_LT(b.packed, a.packed);

  expectInstallsTheTree(filteredInstaller, programs.path());

  // Solid, with the filter slots carried from entry to entry, next to
  // text (PPM) and delta-filtered samples.
  Folder mixed;
  copySome(kPrograms, mixed.path() + "/bin", 400000);
  copySome({"/usr/share/common-licenses/GPL-3"}, mixed.path() + "/text", 100000);
  writeFile(mixed / "audio/tones.raw", samples(60000));
  Folder work3;
  std::string summary;
  std::string installer = pack(work3, {"-v", "--method", "auto", "--solid"}, mixed.path(), &summary);
  EXPECT_TRUE(contains(summary, "1 PPM")) << summary;
  EXPECT_TRUE(contains(summary, "filters: ")) << summary;
  EXPECT_FALSE(contains(summary, " 0 x86 blocks")) << summary;
  EXPECT_FALSE(contains(summary, " 0 delta blocks")) << summary;
  expectInstallsTheTree(installer, mixed.path());
}

}  // namespace
}  // namespace qbx::e2e
