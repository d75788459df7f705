// Slicing-by-8: table k holds the CRC of a byte followed by k zero bytes, so
// eight input bytes are folded with eight independent lookups. The result is
// identical to applying the byte rule to every byte in order.
#include "crypto/crc32.h"

#include "crypto/crypto_acceleration.h"
#include "crypto/x86_crypto.h"

namespace qbx {
namespace {

uint32_t slices[8][256];

void buildTables() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    slices[0][i] = c;
  }
  for (int s = 1; s < 8; s++)
    for (int i = 0; i < 256; i++)
      slices[s][i] = (slices[s - 1][i] >> 8) ^ slices[0][slices[s - 1][i] & 0xFF];
}

inline uint32_t load32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const uint32_t* Crc32::table() {
  // Entry 1 of a built table is never zero.
  if (slices[0][1] == 0) buildTables();
  return slices[0];
}

uint32_t Crc32::update(uint32_t crc, const void* data, size_t size) {
#if QBX_X86_CRYPTO
  // Below a few blocks the folding's fixed cost outweighs its speed.
  if (size >= 256 && CryptoAcceleration::useClmul()) {
#if QBX_WIDE_CLMUL
    if (size >= 1024 && crc32WideClmulUsable())
      return crc32FoldVpclmul(crc, static_cast<const uint8_t*>(data), size);
#endif
    return crc32FoldPclmul(crc, static_cast<const uint8_t*>(data), size);
  }
#endif
  return updatePortable(crc, data, size);
}

uint32_t Crc32::updatePortable(uint32_t crc, const void* data, size_t size) {
  table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = slices[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  while (size >= 8) {
    uint32_t lo = load32le(p) ^ crc;
    uint32_t hi = load32le(p + 4);
    crc = slices[7][lo & 0xFF] ^ slices[6][(lo >> 8) & 0xFF] ^ slices[5][(lo >> 16) & 0xFF] ^
          slices[4][lo >> 24] ^ slices[3][hi & 0xFF] ^ slices[2][(hi >> 8) & 0xFF] ^
          slices[1][(hi >> 16) & 0xFF] ^ slices[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    crc = slices[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  return crc;
}

}  // namespace qbx
