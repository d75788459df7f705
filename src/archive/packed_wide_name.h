// Decoding of the compact UTF-16 name stored after a narrow name (the
// packer's wide_name_encoder writes it).
//
// Encoded bytes: E[0] is the high byte H; then flag bytes, each leading up
// to four operations chosen by its bit pairs from the top:
//   0  E[p]                 -> unit E[p]
//   1  E[p]                 -> unit E[p] + 256 * H
//   2  E[p] E[p+1]          -> unit E[p] + 256 * E[p+1]
//   3  C [D]                -> (C & 0x7F) + 2 units from the narrow name at
//                              the output position: as they are, or, when
//                              C has bit 7, ((N[o] + D) & 0xFF) + 256 * H
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

// Decodes into output (capacity units, at least 1), always terminated; at
// most capacity - 1 units. Operations whose operand bytes lie beyond the
// encoded bytes end the name there; a run that reaches past the narrow name
// ends at its end. Returns the number of units.
size_t decodePackedWideName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded,
                            size_t encodedLength, wchar16* output, size_t capacity);

}  // namespace qbx
