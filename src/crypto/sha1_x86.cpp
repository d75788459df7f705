// SHA-1 block transform with the x86 SHA extensions.
//
// Register layout: a message register holds four schedule words with the
// earliest in the highest lane (the input block is byte-reversed as a whole
// on load). The registers rotate through the schedule, so after round 79
// msg0..msg3 hold W[64..67], W[68..71], W[72..75] and W[76..79]; reversing
// their lanes and storing them gives the same write-back as the portable
// transform.
#include "crypto/x86_crypto.h"

#if QBX_X86_CRYPTO
#include <immintrin.h>

namespace qbx {

__attribute__((target("sha,sse4.1,ssse3,sse2"))) QBX_ALIGN_STACK void sha1BlocksShaNi(
    uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i e1, msg0, msg1, msg2, msg3;

    // Rounds 0-3
    msg0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), mask);
    e0 = _mm_add_epi32(e0, msg0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

    // Rounds 4-7
    msg1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), mask);
    e1 = _mm_sha1nexte_epu32(e1, msg1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    msg0 = _mm_sha1msg1_epu32(msg0, msg1);

    // Rounds 8-11
    msg2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), mask);
    e0 = _mm_sha1nexte_epu32(e0, msg2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    msg1 = _mm_sha1msg1_epu32(msg1, msg2);
    msg0 = _mm_xor_si128(msg0, msg2);

    // Rounds 12-15
    msg3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), mask);
    e1 = _mm_sha1nexte_epu32(e1, msg3);
    e0 = abcd;
    msg0 = _mm_sha1msg2_epu32(msg0, msg3);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    msg2 = _mm_sha1msg1_epu32(msg2, msg3);
    msg1 = _mm_xor_si128(msg1, msg3);

// Rounds 16 to 63 follow one pattern of four rounds: a (e register in use,
// the other one) pair, the message register consumed (W[t..t+3]), the one
// completed for t+4, the one started for t+12 and the one that gets the
// consumed words mixed in for t+8.
#define QBX_SHA1_4ROUNDS(eUse, eNext, mCur, mNext, mStart, mMix, func) \
  eUse = _mm_sha1nexte_epu32(eUse, mCur);                            \
  eNext = abcd;                                                      \
  mNext = _mm_sha1msg2_epu32(mNext, mCur);                           \
  abcd = _mm_sha1rnds4_epu32(abcd, eUse, func);                      \
  mStart = _mm_sha1msg1_epu32(mStart, mCur);                         \
  mMix = _mm_xor_si128(mMix, mCur);

    QBX_SHA1_4ROUNDS(e0, e1, msg0, msg1, msg3, msg2, 0)  // 16-19
    QBX_SHA1_4ROUNDS(e1, e0, msg1, msg2, msg0, msg3, 1)  // 20-23
    QBX_SHA1_4ROUNDS(e0, e1, msg2, msg3, msg1, msg0, 1)  // 24-27
    QBX_SHA1_4ROUNDS(e1, e0, msg3, msg0, msg2, msg1, 1)  // 28-31
    QBX_SHA1_4ROUNDS(e0, e1, msg0, msg1, msg3, msg2, 1)  // 32-35
    QBX_SHA1_4ROUNDS(e1, e0, msg1, msg2, msg0, msg3, 1)  // 36-39
    QBX_SHA1_4ROUNDS(e0, e1, msg2, msg3, msg1, msg0, 2)  // 40-43
    QBX_SHA1_4ROUNDS(e1, e0, msg3, msg0, msg2, msg1, 2)  // 44-47
    QBX_SHA1_4ROUNDS(e0, e1, msg0, msg1, msg3, msg2, 2)  // 48-51
    QBX_SHA1_4ROUNDS(e1, e0, msg1, msg2, msg0, msg3, 2)  // 52-55
    QBX_SHA1_4ROUNDS(e0, e1, msg2, msg3, msg1, msg0, 2)  // 56-59
    QBX_SHA1_4ROUNDS(e1, e0, msg3, msg0, msg2, msg1, 3)  // 60-63
#undef QBX_SHA1_4ROUNDS

    // Rounds 64-67: msg0 = W[64..67] is final from here on.
    e0 = _mm_sha1nexte_epu32(e0, msg0);
    e1 = abcd;
    msg1 = _mm_sha1msg2_epu32(msg1, msg0);  // W[68..71]
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
    msg3 = _mm_sha1msg1_epu32(msg3, msg0);
    msg2 = _mm_xor_si128(msg2, msg0);

    // Rounds 68-71
    e1 = _mm_sha1nexte_epu32(e1, msg1);
    e0 = abcd;
    msg2 = _mm_sha1msg2_epu32(msg2, msg1);  // W[72..75]
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    msg3 = _mm_xor_si128(msg3, msg1);

    // Rounds 72-75
    e0 = _mm_sha1nexte_epu32(e0, msg2);
    e1 = abcd;
    msg3 = _mm_sha1msg2_epu32(msg3, msg2);  // W[76..79]
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);

    // Rounds 76-79
    e1 = _mm_sha1nexte_epu32(e1, msg3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);

    if (writeBack) {
      __m128i* out = reinterpret_cast<__m128i*>(data);
      _mm_storeu_si128(out + 0, _mm_shuffle_epi32(msg0, 0x1B));
      _mm_storeu_si128(out + 1, _mm_shuffle_epi32(msg1, 0x1B));
      _mm_storeu_si128(out + 2, _mm_shuffle_epi32(msg2, 0x1B));
      _mm_storeu_si128(out + 3, _mm_shuffle_epi32(msg3, 0x1B));
    }
  }

  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace qbx
#endif
