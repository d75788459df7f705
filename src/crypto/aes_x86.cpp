// AES-128 CBC decryption with AES-NI. CBC decryption has no dependency
// between blocks (each needs only its own and the previous ciphertext), so
// eight blocks go through the rounds together to hide the instruction
// latency; a simple loop takes the remaining 0 to 7.
#include "crypto/x86_crypto.h"

#if QBX_X86_CRYPTO
#include <immintrin.h>

namespace qbx {

__attribute__((target("aes,sse2"))) QBX_ALIGN_STACK void aesDecryptCbcNi(
    const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);

  for (; blocks >= 8; blocks -= 8, p += 8) {
    __m128i c[8], s[8];
    for (int b = 0; b < 8; b++) {
      c[b] = _mm_loadu_si128(p + b);
      s[b] = _mm_xor_si128(c[b], k[10]);
    }
    for (int r = 9; r >= 1; r--)
      for (int b = 0; b < 8; b++) s[b] = _mm_aesdec_si128(s[b], k[r]);
    for (int b = 0; b < 8; b++) s[b] = _mm_aesdeclast_si128(s[b], k[0]);
    _mm_storeu_si128(p, _mm_xor_si128(s[0], iv));
    for (int b = 1; b < 8; b++) _mm_storeu_si128(p + b, _mm_xor_si128(s[b], c[b - 1]));
    iv = c[7];
  }
  for (; blocks > 0; blocks--, p++) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; r--) s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[0]);
    _mm_storeu_si128(p, _mm_xor_si128(s, iv));
    iv = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), iv);
}

}  // namespace qbx
#endif
