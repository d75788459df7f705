#include "archive/archive_signature.h"

#include <cstring>

#include "platform/text.h"

namespace qbx {
namespace {

// The two halves, each byte XORed with kMask, so that neither the halves nor
// two halves placed side by side by the linker spell the signature.
constexpr uint8_t kMask = 0xA5;
const uint8_t kHead[4] = {0x51 ^ kMask, 0x62 ^ kMask, 0x78 ^ kMask, 0x21 ^ kMask};
const uint8_t kTail[3] = {0x1A ^ kMask, 0x07 ^ kMask, 0x00 ^ kMask};

}  // namespace

void buildSignature(uint8_t out[kSignatureSize]) {
  const volatile uint8_t* head = kHead;
  const volatile uint8_t* tail = kTail;
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(head[i] ^ kMask);
  for (int i = 0; i < 3; i++) out[4 + i] = static_cast<uint8_t>(tail[i] ^ kMask);
}

int matchSignature(const uint8_t* data) {
  uint8_t signature[kSignatureSize];
  buildSignature(signature);
  return bytesEqual(data, signature, kSignatureSize);
}

int64_t findSignature(const uint8_t* data, size_t size) {
  if (size < kSignatureSize) return -1;
  uint8_t signature[kSignatureSize];
  buildSignature(signature);
  // The first byte rules out almost every offset: memchr skips to the next
  // candidate many bytes a step.
  const size_t last = size - kSignatureSize;  // the last offset a signature fits at
  for (size_t i = 0; i <= last; i++) {
    const void* hit = memchr(data + i, signature[0], last + 1 - i);
    if (hit == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (bytesEqual(data + i, signature, kSignatureSize) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace qbx
