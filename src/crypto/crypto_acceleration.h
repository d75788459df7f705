// Run-time choice between the portable SHA-1, AES and CRC-32 code and the
// x86 instruction-set forms (SHA extensions, AES-NI, carry-less multiply).
// Both forms give identical results, including the words the SHA-1
// transform writes back into the caller's buffer; the portable form is
// always there as the fallback.
#pragma once

namespace qbx {

struct CryptoAcceleration {
  // What the processor offers (detected once; false off x86 or without the
  // GCC built-ins).
  static bool shaSupported();
  static bool aesSupported();
  static bool clmulSupported();
  // Whether the accelerated forms are used: supported and not switched off.
  static bool useSha();
  static bool useAes();
  static bool useClmul();
  // Tests and benchmarks switch the accelerated forms off to reach the
  // portable code; on by default.
  static void setEnabled(bool enabled);
};

}  // namespace qbx
