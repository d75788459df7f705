// `qbxpack create` on several threads: the archive is the same, byte for
// byte, for any number of threads, solid or not, under every method that
// mixes coders and filters, and at the levels whose match finders differ
// (level 5 of a solid stream finds matches on a second thread). (The archives themselves are decoded by the
// end-to-end round trips, which pack on all the machine's threads.)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qbxpack/pack_commands.h"
#include "support/temp_folder.h"

namespace qbx::test {
namespace {
namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A tree of every kind of file the coders treat differently, in sizes that
// keep several threads busy at once.
void makeTree(const fs::path& tree) {
  std::string code;
  for (const char* program : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/grep"}) code += fileBytes(program);
  // A larger program: an entry that level 5 parses in several ranges, cut
  // where the code filter's records sit.
  writeFile(tree / "bin" / "program", code.substr(0, 640000));
  std::mt19937 random(7);
  for (int i = 0; i < 8; i++) {
    const size_t size = 40000 + random() % 200000;
    const size_t at = code.size() > size ? random() % (code.size() - size) : 0;
    writeFile(tree / "bin" / ("tool" + std::to_string(i)), code.substr(at, size));
  }
  std::string text;
  for (int i = 0; text.size() < 120000; i++)
    text += "Line " + std::to_string(i * 37 % 1001) + " of the notes, with words that repeat now and then.\n";
  for (int i = 0; i < 4; i++) writeFile(tree / "doc" / ("notes" + std::to_string(i) + ".txt"), text.substr(i * 20000));
  std::string noise(90000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  writeFile(tree / "noise.bin", noise);
  std::string samples;
  for (int i = 0; i < 60000; i++) {
    const int16_t s = static_cast<int16_t>(9000 * std::sin(i / 25.0));
    samples += static_cast<char>(s);
    samples += static_cast<char>(s >> 8);
  }
  writeFile(tree / "sound.raw", samples);
  writeFile(tree / "empty", "");
  writeFile(tree / "tiny.txt", "ok\n");
}

TEST(CreateThreads, TheArchiveDoesNotDependOnTheNumberOfThreads) {
  TempFolder folder;
  const fs::path root = toNativePath(folder.path());
  makeTree(root / "tree");
  struct Case {
    const char* label;
    pack::PackMethod method;
    bool solid;
    int level;
  };
  const Case cases[] = {{"lz", pack::PackMethod::Lz, false, 1},
                        {"auto", pack::PackMethod::Auto, false, 1},
                        {"auto solid", pack::PackMethod::Auto, true, 1},
                        {"lz solid", pack::PackMethod::Lz, true, 1},
                        {"lz solid level 3", pack::PackMethod::Lz, true, 3},
                        {"lz solid level 5", pack::PackMethod::Lz, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string first;
    pack::CreateStats firstStats;
    for (unsigned threads : {1u, 2u, 3u}) {
      pack::CreateOptions options;
      options.archive = (root / ("out" + std::to_string(threads) + ".qbx")).string();
      options.paths = {(root / "tree").string() + "/"};
      options.coding.method = c.method;
      options.coding.solid = c.solid;
      options.coding.filters = pack::FilterMode::Auto;
      options.coding.level = c.level;
      options.coding.ppmOrder = 4;
      options.threads = threads;
      std::string error;
      std::vector<std::string> warnings;
      pack::CreateStats stats;
      ASSERT_TRUE(pack::createArchive(options, error, warnings, &stats)) << error;
      const std::string bytes = fileBytes(options.archive);
      if (threads == 1) {
        first = bytes;
        firstStats = stats;
        EXPECT_GT(stats.lz, 0u);
        continue;
      }
      EXPECT_TRUE(bytes == first) << threads << " threads";
      EXPECT_EQ(stats.packedBytes, firstStats.packedBytes);
      EXPECT_EQ(stats.x86Blocks + stats.deltaBlocks, firstStats.x86Blocks + firstStats.deltaBlocks);
    }
  }
}

}  // namespace
}  // namespace qbx::test
