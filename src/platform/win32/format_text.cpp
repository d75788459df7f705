// Formatting through the system C library's own _vsnprintf. The C++ library
// turns the standard snprintf into the toolchain's C99 printf, which brings
// a floating-point converter (some 18 KiB) into the module; the module only
// ever formats text and 32-bit integers, which the system's printf does the
// same way.
#include <cstdio>

#include "platform/text.h"

namespace qbx {

int formatTextV(char* destination, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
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
}

}  // namespace qbx
