// libFuzzer entry point for the archive reader: every input is written to a
// file and read as an archive (fuzz/archive_reader_exercise.h). Build with
// clang, e.g.:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc
//     -D_FILE_OFFSET_BITS=64 fuzz/archive_reader_fuzz.cpp src/archive/*.cpp
//     src/extract/*.cpp src/decode/*.cpp src/crypto/*.cpp src/base/*.cpp
//     src/platform/*.cpp src/platform/posix/*.cpp -o archive_reader_fuzz
// Seeds: any archive the packer writes (`qbxpack create`), with and without
// a module in front.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "archive_reader_exercise.h"
#include "cpu_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/qbx-archive-fuzz-" +
           std::to_string(getpid()) + ".qbx";
  }();
  if (!qbx::fuzz::exerciseArchiveReader(path, data, size)) std::abort();  // the walk did not end
  return 0;
}
