// libFuzzer target for the filter VM and the standard filters. Build, e.g.:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Ifuzz \
//     fuzz/filter_vm_fuzz.cpp src/decode/filter_vm.cpp src/decode/standard_filters.cpp \
//     src/crypto/crc32.cpp src/base/*.cpp src/platform/*.cpp src/platform/posix/*.cpp \
//     -o filter_vm_fuzz
// The input layout is described in filter_vm_exercise.h; the unit tests
// replay generated inputs through the same function.
#include "filter_vm_exercise.h"
#include "cpu_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  static qbx::FilterVm vm;  // one machine, kept between inputs like a decoder's
  if (!qbx::fuzz::exerciseFilterVm(vm, data, size)) __builtin_trap();
  return 0;
}
