// The user's languages from the locale environment, in the order gettext
// reads it: LANGUAGE (a ':' list) only when messages are localised at all,
// then LC_ALL, LC_MESSAGES, LANG. "de_DE.UTF-8@euro" becomes "de-DE"; the
// C and POSIX locales name no language.
#include <cstdlib>
#include <cstring>

#include "platform/user_language.h"

namespace qbx {
namespace {

// Appends the tag of one locale name (up to its '.', '@' or ':').
void appendLocale(const char* name, size_t length, char* out, size_t size, size_t& n) {
  size_t end = 0;
  while (end < length && name[end] != '.' && name[end] != '@') end++;
  if (end == 0 || (end == 1 && name[0] == 'C') || (end == 5 && !std::strncmp(name, "POSIX", 5))) return;
  if (n + end + 2 > size) return;
  if (n > 0) out[n++] = ':';
  for (size_t i = 0; i < end; i++) out[n++] = name[i] == '_' ? '-' : name[i];
  out[n] = 0;
}

const char* localeVariable() {
  static const char* const kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return value;
  }
  return nullptr;
}

}  // namespace

void userLanguages(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  size_t n = 0;
  const char* locale = localeVariable();
  if (locale == nullptr) return;
  size_t localeLength = std::strlen(locale);
  appendLocale(locale, localeLength, out, size, n);
  // Without a language for messages, LANGUAGE is not read (gettext's rule).
  if (n == 0) return;
  const char* list = std::getenv("LANGUAGE");
  if (list == nullptr || *list == 0) return;
  char locales[256];
  std::memcpy(locales, out, n + 1);
  n = 0;
  out[0] = 0;
  for (const char* p = list; *p;) {
    const char* colon = std::strchr(p, ':');
    size_t length = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
    appendLocale(p, length, out, size, n);
    p += length;
    if (*p == ':') p++;
  }
  // The locale itself comes after the list.
  appendLocale(locales, std::strlen(locales), out, size, n);
}

uint32_t displayCodePage() { return kUtf8CodePage; }

}  // namespace qbx
