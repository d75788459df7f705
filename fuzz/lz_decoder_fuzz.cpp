// libFuzzer target for the LZ decoder with its filters (the `fuzz` preset
// builds it; scripts/fuzz-smoke.sh runs it). The input layout is described
// in lz_fuzz_driver.h; the unit tests replay a generated corpus through the
// same driver. An entry that writes more than it declares is a finding.
#include <cstdio>
#include <cstdlib>

#include "lz_fuzz_driver.h"
#include "cpu_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  qbx::fuzz::FuzzPipe pipe;
  qbx::LzDecoder decoder(&pipe);
  decoder.setWindow();
  if (!qbx::fuzz::decodeLzFuzzInput(decoder, pipe, data, size)) {
    std::fprintf(stderr, "lz_decoder_fuzz: an entry wrote %llu bytes, more than it declares\n",
                 static_cast<unsigned long long>(pipe.entryWritten));
    std::abort();
  }
  return 0;
}
