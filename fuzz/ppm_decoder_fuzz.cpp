// libFuzzer entry point for the PPM decoder: the input is a packed stream of
// PPM blocks, read as the LZ decoder reads them (fuzz/ppm_decoder_exercise.h).
// One decoder serves every input, so models continued by blocks without the
// restart flag carry over from earlier inputs, as they do across solid
// entries. Build with clang, e.g.:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc
//     fuzz/ppm_decoder_fuzz.cpp src/decode/ppm_*.cpp src/base/*.cpp
//     src/platform/*.cpp src/platform/posix/*.cpp -o ppm_decoder_fuzz
// Seeds: streams from the packer's PPM encoder (qbxpack --method ppm), or
// the first bytes of any of them.
#include <cstdint>

#include "ppm_decoder_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qbx::PpmDecoder decoder;
  int32_t escapeByte = 2;
  // Bound the work per input: at most 64 symbols per input byte and 1 M in all.
  size_t bound = size * 64 + 1024;
  if (bound > (1u << 20)) bound = 1u << 20;
  qbx::fuzz::decodePpmStream(decoder, escapeByte, data, size, bound);
  return 0;
}
