// The instruction-set forms of the SHA-1 block transform, of AES-128 CBC
// decryption and of CRC-32. Only declared where GCC can compile them for x86 (built with
// per-function target attributes, so the rest of the library keeps the
// baseline instruction set); callers check CryptoAcceleration first.
#pragma once
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QBX_X86_CRYPTO 1
#else
#define QBX_X86_CRYPTO 0
#endif

#if QBX_X86_CRYPTO
// On a function that keeps SSE registers on its stack. On i686 the stack is
// only sure to be 4-byte aligned (the system's own callers, e.g. at a
// thread's start, keep no more), while a spilled vector needs 16 bytes: such
// a function realigns its own frame. The x86-64 ABIs align to 16 already.
// The 512-bit fold only on 64-bit systems other than Windows, where GCC may
// spill such registers to a stack it has not aligned for them.
#if defined(__x86_64__) && !defined(_WIN32)
#define QBX_WIDE_CLMUL 1
#else
#define QBX_WIDE_CLMUL 0
#endif

#if defined(__i386__)
#define QBX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define QBX_ALIGN_STACK
#endif

namespace qbx {

// SHA-1 transform of `blocks` consecutive 64-byte blocks; with writeBack the
// message words W[64..79] of each block replace its bytes (least significant
// byte first), exactly as the portable transform does.
void sha1BlocksShaNi(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);

// CBC decryption of `blocks` 16-byte blocks in place with round keys in the
// equivalent-inverse-cipher form; `chain` is the running chaining value.
void aesDecryptCbcNi(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                     size_t blocks);

// CRC-32 (as Crc32::update) by folding with carry-less multiplication.
uint32_t crc32FoldPclmul(uint32_t crc, const uint8_t* data, size_t size);

#if QBX_WIDE_CLMUL
// The same with 512-bit registers (AVX-512 and VPCLMULQDQ): for processors
// where crc32WideClmulUsable says so.
uint32_t crc32FoldVpclmul(uint32_t crc, const uint8_t* data, size_t size);
// The processor has AVX-512F and VPCLMULQDQ and the system saves the 512-bit
// registers; asked once.
bool crc32WideClmulUsable();
#endif

}  // namespace qbx
#endif
