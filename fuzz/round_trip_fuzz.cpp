// libFuzzer target for the round trip: the input's data, split into two
// files, goes through the packer's coder (every method: stored, LZ at each
// level with and without filters, PPM at several orders, auto; solid or
// not; unpack version 29 or 36) and back through the LZ decoder. Each
// entry's output must equal its data, byte for byte.
//
// Input layout: byte 0: bits 0..2 the method (0 auto, 1..5 LZ at that
// level, 6 and 7 PPM), bit 3 filters, bit 4 solid, bits 5..7 the PPM order;
// byte 1: bit 7 unpack version 29, bits 0..6 where the data splits (in
// 128ths); the rest is the data.
#include <cstdlib>
#include <cstring>

#include "lz_fuzz_driver.h"
#include "qbxpack/archive_coder.h"
#include "cpu_limit.h"

namespace {

using qbx::pack::CodedData;
using qbx::pack::EntryCoding;

bool sameBytes(const std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  return out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  if (size < 2) return 0;
  static const int kOrders[8] = {2, 3, 4, 6, 8, 16, 32, 64};
  const uint8_t options = data[0];
  const uint8_t split = data[1];
  data += 2;
  size -= 2;

  qbx::pack::CodingOptions coding;
  const int method = options & 7;
  coding.method = method == 0 ? qbx::pack::PackMethod::Auto
                  : method <= 5 ? qbx::pack::PackMethod::Lz
                                : qbx::pack::PackMethod::Ppm;
  coding.level = method >= 1 && method <= 5 ? method : 3;
  coding.filters = (options & 8) ? qbx::pack::FilterMode::Auto : qbx::pack::FilterMode::None;
  coding.solid = (options & 16) != 0;
  coding.ppmOrder = kOrders[options >> 5];
  coding.ppmMemoryMb = 1;
  const int32_t version = (split & 0x80) ? 29 : 36;

  const size_t firstSize = size * (split & 0x7F) / 128;
  const struct {
    const uint8_t* data;
    size_t size;
  } files[2] = {{data, firstSize}, {data + firstSize, size - firstSize}};

  qbx::pack::ArchiveCoder coder(coding);
  const EntryCoding planned[2] = {coder.plan(files[0].data, files[0].size), coder.plan(files[1].data, files[1].size)};
  qbx::fuzz::FuzzPipe pipe;
  qbx::LzDecoder decoder(&pipe);
  decoder.setWindow();
  std::vector<uint8_t> out;
  pipe.collect = &out;
  for (int i = 0; i < 2; i++) {
    const EntryCoding next = i == 0 ? planned[1] : EntryCoding::Stored;
    CodedData coded = coder.code(files[i].data, files[i].size, planned[i], next);
    if (coded.coding == EntryCoding::Stored) continue;  // not in the stream
    out.clear();
    pipe.setInput(coded.packed.data(), coded.packed.size());
    decoder.bytesWanted = static_cast<int64_t>(files[i].size);
    decoder.decodeEntry(version, coded.solidEntry);
    if (!sameBytes(out, files[i].data, files[i].size)) std::abort();
  }
  return 0;
}
