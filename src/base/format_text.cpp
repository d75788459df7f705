// Text formatting for every layer. On Windows the formatting goes through the
// system C library's own _vsnprintf: the C++ library turns the standard
// snprintf into the toolchain's C99 printf, which brings a floating-point
// converter (some 18 KiB) into the module; the module only ever formats text
// and 32-bit integers, which the system's printf does the same way.
#include "base/format_text.h"

#include <cstdio>

namespace qbx {

int formatTextV(char* destination, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
#if defined(_WIN32)
  // _vsnprintf writes no terminator when the text fills the count exactly
  // and returns -1 when it is cut: count one byte less and always terminate.
  int n = _vsnprintf(destination, size - 1, format, args);
  destination[size - 1] = 0;
  if (n < 0 || static_cast<size_t>(n) >= size - 1) {
    size_t length = 0;
    while (destination[length] != 0) length++;
    return static_cast<int>(length);
  }
  return n;
#else
  int n = std::vsnprintf(destination, size, format, args);
  if (n < 0) {
    destination[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
#endif
}

}  // namespace qbx
