/*
 * Wraps vsnprintf so the returned count covers only the characters actually stored in destination.
 */
#include <cstdio>

#include "platform/text.h"

namespace qbx {

int formatTextV(char* destination, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = std::vsnprintf(destination, size, format, args);
  if (n < 0) {
    destination[0] = 0;
    return 0;
  }
  // On truncation, size 8 with 20 characters of output returns 7.
  return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}

}  // namespace qbx
