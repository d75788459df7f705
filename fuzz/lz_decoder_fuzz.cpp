// libFuzzer target for the LZ decoder. Build, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Ifuzz \
//     fuzz/lz_decoder_fuzz.cpp src/decode/*.cpp src/base/*.cpp src/platform/*.cpp \
//     src/platform/posix/*.cpp src/crypto/*.cpp -o lz_decoder_fuzz
// The input layout is described in lz_fuzz_driver.h; the unit tests replay a
// generated corpus through the same driver.
#include "lz_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbx::fuzz::FuzzPipe pipe;
  qbx::LzDecoder decoder(&pipe);
  decoder.setWindow();
  qbx::fuzz::decodeLzFuzzInput(decoder, pipe, data, size);
  return 0;
}
