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

// Writes the 7 signature bytes into out.
void buildSignature(uint8_t out[kSignatureSize]);

// 0 when the 7 bytes at data are the signature, else -1.
int matchSignature(const uint8_t* data);

// Offset of the first signature that lies wholly within the size bytes, or
// -1 when there is none.
int64_t findSignature(const uint8_t* data, size_t size);

}  // namespace qbx
