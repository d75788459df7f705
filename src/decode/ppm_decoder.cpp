// The PPM block header (see ppm_decoder.h).
#include "decode/ppm_decoder.h"

namespace qbx {

namespace {
// With this flag the header restarts the model: a memory-size byte follows, and the flags' low
// five bits give the order.
constexpr uint32_t kFlagRestart = 0x20;
constexpr uint32_t kFlagEscapeByte = 0x40;
}  // namespace

bool PpmDecoder::startBlock(ByteInput& in, int32_t& escapeByte) {
  const uint32_t flags = in.nextByte();
  uint32_t megabytes = 0;
  if (flags & kFlagRestart) {
    megabytes = in.nextByte();
  } else if (!model.hasHeap()) {
    return false;
  }
  if (flags & kFlagEscapeByte) escapeByte = in.nextByte();
  rc.start(in);

  if (flags & kFlagRestart) {
    int order = static_cast<int>(flags & 0x1F) + 1;
    // Orders above 16 spread out by threes: low bits 17 give order 18, which becomes 16 + 3 * 2 =
    // 22.
    if (order > 16) order = 16 + 3 * (order - 16);
    if (order == 1) {
      model.stop();
      return false;
    }
    // The size byte counts from one megabyte: 0 asks for 1 MiB.
    model.start(megabytes + 1, order);
  }
  return model.usable();
}

}  // namespace qbx
