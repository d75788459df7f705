// Window output of the LZ decoder: the flush of decoded window bytes into
// the data pipe, cut to what the entry still wants.
//
// Filter records are not applied yet: addFilter consumes a record without
// acting on it and the flush passes the window bytes as they are. The
// filter engine replaces addFilter, dropFilters and flushWindow here.
#include "decode/lz_decoder.h"

namespace qbx {

bool LzDecoder::addFilter(uint32_t flags, const uint8_t* bytes, uint32_t length) {
  (void)flags;
  (void)bytes;
  (void)length;
  return true;
}

void LzDecoder::dropFilters() {}

void LzDecoder::flushWindow() {
  // windowPos may stand at the window's end right after a literal.
  uint32_t end = windowPos & kLzWindowMask;
  writeRange(flushedPos, end);
  flushedPos = end;
}

void LzDecoder::writeRange(uint32_t start, uint32_t end) {
  if (end < start) {
    emit(window + start, (0 - start) & kLzWindowMask);
    emit(window, end);
  } else {
    emit(window + start, end - start);
  }
}

void LzDecoder::emit(const uint8_t* data, uint32_t size) {
  if (bytesOut >= bytesWanted) return;
  int64_t left = bytesWanted - bytesOut;
  uint32_t n = left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left) : size;
  if (n > 0) source->writeUnpacked(data, n);
  bytesOut += size;
}

}  // namespace qbx
