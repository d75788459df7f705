// The 7 bytes that start an archive, and the search for them behind a
// self-extracting module.
//
// The module finds its archive by searching its own file for these bytes,
// so its code and data must never hold them in one piece: the signature is
// kept as two masked halves and assembled at run time, through a volatile
// read the compiler cannot fold into a constant.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_records.h"

namespace qbx {

// How far a module looks into its own file for what follows it: after the
// first 7 bytes, this many bytes are searched for the signature, so the last
// offset an archive can start at behind a module is this same figure
// (524,272). The translated-message block, which lies between module and
// archive, is looked for within the same reach.
//
// A sanitizer build of the Linux module is some megabytes of instrumented
// code, far beyond that reach. Such a build (and only such a build: the
// definition comes with QBX_SANITIZE, which a release refuses) searches a
// wider window, so that an installer made from it finds its archive by the
// same path as a release one and the tests run it end to end.
#if defined(QBX_WIDE_MODULE_SEARCH)
constexpr int32_t kModuleSearchSize = 16 * 1024 * 1024 - 16;
#else
constexpr int32_t kModuleSearchSize = 512 * 1024 - 16;
#endif
constexpr int64_t kLastArchiveOffsetBehindModule = kModuleSearchSize;

// Writes the 7 signature bytes into out.
void buildSignature(uint8_t out[kSignatureSize]);

// 0 when the 7 bytes at data are the signature, else -1.
int matchSignature(const uint8_t* data);

// Offset of the first signature that lies wholly within the size bytes, or
// -1 when there is none.
int64_t findSignature(const uint8_t* data, size_t size);

}  // namespace qbx
