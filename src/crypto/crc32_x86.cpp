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
#include <cpuid.h>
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

// The last 0..15 bytes after a 128-bit remainder x (see above).
__attribute__((target("pclmul,sse2"))) QBX_ALIGN_STACK uint32_t finish(__m128i x, const __m128i* p, size_t size) {
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  for (; size >= 16; size -= 16, p++) x = fold(x, k128, _mm_loadu_si128(p));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  uint32_t crc = Crc32::updatePortable(0, rest, 16);
  return Crc32::updatePortable(crc, p, size);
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
  return finish(fold(fold(fold(x0, k128, x1), k128, x2), k128, x3), p, size);
}

#if QBX_WIDE_CLMUL
bool crc32WideClmulUsable() {
  static int usable = -1;
  if (usable < 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool ok = __get_cpuid(1, &a, &b, &c, &d) && ((c >> 1) & 1) && ((c >> 27) & 1);  // PCLMULQDQ, OSXSAVE
    if (ok) {
      // The system saves the SSE, AVX, mask and both halves of the 512-bit state.
      unsigned lo = 0, hi = 0;
      __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      ok = (lo & 0xE6) == 0xE6;
    }
    if (ok) {
      a = b = c = d = 0;
      ok = __get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 16) & 1) &&
           ((c >> 10) & 1);  // AVX512F, VPCLMULQDQ
    }
    usable = ok ? 1 : 0;
  }
  return usable == 1;
}

// The same folding four 128-bit lanes an instruction: four 512-bit
// registers take 256 bytes a step, each lane moved 2048 bits on; at the end
// the registers are folded into one (512 bits apart), its lanes into one
// 128-bit remainder (128 bits apart), and the rest goes as above.
namespace {

constexpr uint64_t kFold2048Lo = foldConstant(64 + 2048);
constexpr uint64_t kFold2048Hi = foldConstant(2048);

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i r, __m512i k, __m512i next) {
  // 0x96: the XOR of all three.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(r, k, 0x00), _mm512_clmulepi64_epi128(r, k, 0x11), next,
                                   0x96);
}

__attribute__((target("avx512f"))) inline __m512i lanes(uint64_t hi, uint64_t lo) {
  const long long h = static_cast<long long>(hi), l = static_cast<long long>(lo);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

}  // namespace

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) uint32_t crc32FoldVpclmul(uint32_t crc,
                                                                                    const uint8_t* data,
                                                                                    size_t size) {
  if (size < 256) return crc32FoldPclmul(crc, data, size);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(data), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = _mm512_loadu_si512(data + 64);
  __m512i x2 = _mm512_loadu_si512(data + 128);
  __m512i x3 = _mm512_loadu_si512(data + 192);
  data += 256;
  size -= 256;
  const __m512i k2048 = lanes(kFold2048Hi, kFold2048Lo);
  for (; size >= 256; size -= 256, data += 256) {
    x0 = fold4(x0, k2048, _mm512_loadu_si512(data));
    x1 = fold4(x1, k2048, _mm512_loadu_si512(data + 64));
    x2 = fold4(x2, k2048, _mm512_loadu_si512(data + 128));
    x3 = fold4(x3, k2048, _mm512_loadu_si512(data + 192));
  }
  const __m512i k512 = lanes(kFold512Hi, kFold512Lo);
  __m512i x = fold4(fold4(fold4(x0, k512, x1), k512, x2), k512, x3);
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  alignas(64) __m128i part[4];
  _mm512_store_si512(part, x);
  __m128i r = fold(fold(fold(part[0], k128, part[1]), k128, part[2]), k128, part[3]);
  return finish(r, reinterpret_cast<const __m128i*>(data), size);
}
#endif

}  // namespace qbx
#endif
