// CRC-32 by carry-less multiplication (PCLMULQDQ), folding 64 bytes a step.
//
// The reflected CRC of a message M is M(x) * x^32 mod P(x), where the first
// bit of the message (bit 0 of its first byte) is the highest coefficient.
// A 128-bit register R loaded from 16 message bytes holds the polynomial
// r(x) = sum of R_j * x^(127-j). Split into halves, r = x^64 * l(x) + h(x)
// with l = bits 0..63 and h = bits 64..127, each read "bit j is x^(63-j)".
// Moving R forward by D bits (past the D message bits that follow it):
//   r * x^D = l * x^(64+D) + h * x^D == l * K(64+D) + h * K(D)  (mod P)
// with K(n) = x^n mod P, degree below 32, so the sum stays below 2^96 and
// fits the 128-bit register. A carry-less product of two 64-bit values
// read "bit j is x^(63-j)" comes out as "bit k is x^(126-k)", one below
// the register's reading, so each constant is stored as K(n-1): bit 63-d
// holds coefficient d. The fold is then clmul(lo, lo) ^ clmul(hi, hi) with
// the constants in one register, XORed into the data D bits further on.
//
// The starting CRC value is XORed into the first four message bytes (the
// table rule does the same). What is left at the end is one 128-bit
// remainder; its CRC, and that of the last 0..15 bytes, comes from the
// table code: a few table steps per call.
#include "crypto/crc32.h"
#include "crypto/x86_crypto.h"

#if QBX_X86_CRYPTO
#include <immintrin.h>

namespace qbx {
namespace {

// x^n mod P, in the stored form described above (for x^(n-1)).
constexpr uint64_t foldConstant(uint32_t n) {
  uint32_t v = 1;  // x^0, normal bit order, degree below 32
  for (uint32_t i = 0; i < n - 1; i++) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
  uint64_t reflected = 0;
  for (uint32_t d = 0; d < 32; d++)
    if (v & (1u << d)) reflected |= uint64_t(1) << (63 - d);
  return reflected;
}

constexpr uint64_t kFold512Lo = foldConstant(64 + 512);
constexpr uint64_t kFold512Hi = foldConstant(512);
constexpr uint64_t kFold128Lo = foldConstant(64 + 128);
constexpr uint64_t kFold128Hi = foldConstant(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i r, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11)), next);
}

}  // namespace

__attribute__((target("pclmul,sse2"))) QBX_ALIGN_STACK uint32_t crc32FoldPclmul(uint32_t crc, const uint8_t* data,
                                                                                size_t size) {
  if (size < 64) return Crc32::updatePortable(crc, data, size);
  const __m128i* p = reinterpret_cast<const __m128i*>(data);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = _mm_loadu_si128(p + 1);
  __m128i x2 = _mm_loadu_si128(p + 2);
  __m128i x3 = _mm_loadu_si128(p + 3);
  p += 4;
  size -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  for (; size >= 64; size -= 64, p += 4) {
    x0 = fold(x0, k512, _mm_loadu_si128(p));
    x1 = fold(x1, k512, _mm_loadu_si128(p + 1));
    x2 = fold(x2, k512, _mm_loadu_si128(p + 2));
    x3 = fold(x3, k512, _mm_loadu_si128(p + 3));
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
  for (; size >= 16; size -= 16, p++) x = fold(x, k128, _mm_loadu_si128(p));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  crc = Crc32::updatePortable(0, rest, 16);
  return Crc32::updatePortable(crc, p, size);
}

}  // namespace qbx
#endif
