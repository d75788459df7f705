/*
 * Converts UTF-8 text to a Windows code page with the system's own conversion. UTF-8 goes to
 * UTF-16 first, then to the code page with best-fit mapping off. When any character has no form,
 * the UTF-16 text is converted again one character at a time to name the first such character.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "qbxpack/text_encoding.h"

namespace qbx::pack {

bool encodeText(const std::string& text, uint32_t codePage, std::string& out, std::string& error) {
  out.clear();
  // Empty text returns at once, since the sizing calls below would return 0 for it and be taken as
  // an error.
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  // This is a sizing call: with MB_ERR_INVALID_CHARS, any ill-formed UTF-8 makes it return 0.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (units <= 0) {
    error = "the text is not UTF-8";
    return false;
  }
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), units);
  // For a UTF-8 target, the conversion above served only to validate the text, which is copied
  // unchanged.
  if (codePage == CP_UTF8) {
    out = text;
    return true;
  }
  if (!IsValidCodePage(codePage)) {
    error = "this system cannot convert text to code page " + std::to_string(codePage);
    return false;
  }
  // No best-fit look-alikes, and any character without a form is an error.
  BOOL usedDefault = FALSE;
  const int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr,
                                        &usedDefault);
  if (bytes <= 0 || usedDefault) {
    // Name the first character without a form.
    for (int i = 0; i < units; i++) {
      BOOL missing = FALSE;
      // A high surrogate is converted together with the unit after it, so a surrogate pair is
      // tested as one character.
      const int length = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < units) ? 2 : 1;
      char one[8];
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &wide[i], length, one, sizeof one, nullptr, &missing);
      if (missing) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(wide[i]));
        error = "code page " + std::to_string(codePage) + " has no form for " + name;
        return false;
      }
      i += length - 1;
    }
    error = "the text cannot be written in code page " + std::to_string(codePage);
    return false;
  }
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(), bytes, nullptr, nullptr);
  return true;
}

}  // namespace qbx::pack
