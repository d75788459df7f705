// printf-style formatting into a buffer, for every layer: cut to fit, always
// terminated, the length written returned.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace qbx {

int formatTextV(char* destination, size_t destinationSize, const char* format, va_list args);

}  // namespace qbx
