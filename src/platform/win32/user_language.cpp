// The user's interface language (the language of Windows' own texts, which
// is what the user reads) and the ANSI code page narrow texts are shown in.
#include <windows.h>

#include <cstring>

#include "platform/user_language.h"

namespace qbx {

void userLanguages(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  char language[16];
  char country[16];
  if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language, sizeof language) <= 0) return;
  if (GetLocaleInfoA(locale, LOCALE_SISO3166CTRYNAME, country, sizeof country) <= 0) country[0] = 0;
  const size_t languageLength = std::strlen(language);
  const size_t countryLength = std::strlen(country);
  if (languageLength + 1 + countryLength + 1 > size) return;
  std::memcpy(out, language, languageLength + 1);
  if (countryLength > 0) {
    out[languageLength] = '-';
    std::memcpy(out + languageLength + 1, country, countryLength + 1);
  }
}

uint32_t displayCodePage() { return GetACP(); }

}  // namespace qbx
