/*
 * Detects once, on the first query, whether the processor has the SHA, AES and carry-less-multiply
 * instructions. The supported queries report that detection. The use queries also check one
 * process-wide switch that covers all three.
 */
#include "crypto/crypto_acceleration.h"

#include "crypto/x86_crypto.h"

#if QBX_X86_CRYPTO
#include <cpuid.h>
#endif

namespace qbx {
namespace {

struct Features {
  bool detected = false;
  bool sha = false;
  bool aes = false;
  bool clmul = false;
};

Features features;
bool enabled = true;

const Features& detect() {
  // Detection runs lazily and without a lock; every later call returns the stored flags.
  if (!features.detected) {
#if QBX_X86_CRYPTO
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      // SHA-1 support also requires SSSE3 and SSE4.1, and all three features require SSE2.
      const bool sse2 = (d >> 26) & 1;
      const bool ssse3 = (c >> 9) & 1;
      const bool sse41 = (c >> 19) & 1;
      features.aes = sse2 && ((c >> 25) & 1);
      features.clmul = sse2 && ((c >> 1) & 1);
      unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
      // Leaf 7 is read only when the highest leaf reaches it; otherwise sha stays false.
      if (__get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
        features.sha = sse2 && ssse3 && sse41 && ((b7 >> 29) & 1);
    }
#endif
    // Set even off x86 or when leaf 1 fails, so the flags stay false and detection is not tried
    // again.
    features.detected = true;
  }
  return features;
}

}  // namespace

bool CryptoAcceleration::shaSupported() { return detect().sha; }
bool CryptoAcceleration::aesSupported() { return detect().aes; }
bool CryptoAcceleration::clmulSupported() { return detect().clmul; }
bool CryptoAcceleration::useSha() { return enabled && detect().sha; }
bool CryptoAcceleration::useAes() { return enabled && detect().aes; }
bool CryptoAcceleration::useClmul() { return enabled && detect().clmul; }
void CryptoAcceleration::setEnabled(bool on) { enabled = on; }

}  // namespace qbx
