/*
 * Overwrites a buffer with zeros one byte at a time through volatile stores.
 */
#include "platform/secure_zero.h"

namespace qbx {

void secureZero(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

}  // namespace qbx
