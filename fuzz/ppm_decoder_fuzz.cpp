// libFuzzer target for the PPM path of the LZ decoder: the input is laid out
// as for the LZ target (lz_fuzz_driver.h), and each entry's first byte is
// marked as a PPM block header, so the decoder's own PPM loop reads it (its
// escapes, matches, runs and filter records, and the switches back to LZ
// blocks). Seeds are PPM entries from the packer's encoder. An entry that
// writes more than it declares is a finding.
#include <cstdio>
#include <cstdlib>

#include "lz_fuzz_driver.h"
#include "cpu_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  qbx::fuzz::FuzzPipe pipe;
  qbx::LzDecoder decoder(&pipe);
  decoder.setWindow();
  if (!qbx::fuzz::decodeLzFuzzInput(decoder, pipe, data, size, true)) {
    std::fprintf(stderr, "ppm_decoder_fuzz: an entry wrote %llu bytes, more than it declares\n",
                 static_cast<unsigned long long>(pipe.entryWritten));
    std::abort();
  }
  return 0;
}
