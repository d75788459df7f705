// The process environment on POSIX systems, and the expansion of %NAME%
// references in script values. A reference names a variable of at most 255
// characters; one that names no variable stays in the text as written, and
// its closing sign may open the next reference.
#include <cstdlib>

#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

bool getEnvironment(const char* name, char* output, size_t outputSize) {
  const char* value = getenv(name);
  if (value == nullptr) return false;
  copyText(output, value, outputSize);
  return true;
}

bool setEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void expandEnvironment(const char* source, char* output, size_t outputSize) {
  if (outputSize == 0) return;
  size_t n = 0;
  auto put = [&](const char* text, size_t length) {
    for (size_t i = 0; i < length && n + 1 < outputSize; i++) output[n++] = text[i];
  };
  const char* p = source;
  while (*p != 0) {
    if (*p != '%') {
      put(p, 1);
      p++;
      continue;
    }
    const char* close = findChar(p + 1, '%');
    if (close == nullptr) {
      put(p, textLength(p));
      break;
    }
    const char* value = nullptr;
    size_t nameLength = static_cast<size_t>(close - (p + 1));
    if (nameLength > 0 && nameLength < 256) {
      char name[256];
      copyBytes(name, p + 1, nameLength);
      name[nameLength] = 0;
      value = getenv(name);
    }
    if (value != nullptr) {
      put(value, textLength(value));
      p = close + 1;
    } else {
      // Not a variable: "%name" stays, and the closing sign may open the next.
      put(p, nameLength + 1);
      p = close;
    }
  }
  output[n] = 0;
}

}  // namespace qbx
