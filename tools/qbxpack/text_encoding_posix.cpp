/*
 * Converts UTF-8 text to a Windows code page with iconv. The text is first checked as well-formed
 * UTF-8, then converted through a fixed buffer in chunks that are appended to out. A character
 * that iconv rejects is named by its code point in the error message. Code page 65001 is given to
 * iconv as UTF-8, so valid input is copied through.
 */
#include <errno.h>
#include <iconv.h>

#include <cstdio>

#include "qbxpack/text_encoding.h"

namespace qbx::pack {
namespace {

// The character at p (UTF-8), for a message: "U+20AC".
std::string describeCharacter(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  uint32_t value = c;
  // The length comes from the lead byte: 0xC0..0xDF gives 2, 0xE0..0xEF gives 3, 0xF0 and up gives
  // 4. For the euro sign E2 82 AC, the value starts as 0xE2 & 0x0F = 0x2, becomes 0x82, then
  // 0x20AC.
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (length > 1) value = c & (0x3F >> (length - 1));
  for (size_t i = 1; i < length && at + i < text.size(); i++)
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  char name[32];
  std::snprintf(name, sizeof name, "U+%04X \"%s\"", static_cast<unsigned>(value), text.substr(at, length).c_str());
  return name;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    // Lead bytes C0, C1 and F5..FF get length 0 and fail, which rules out overlong two-byte forms
    // and anything past the four-byte range; overlong three- and four-byte forms are caught after
    // decoding.
    size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (length == 0 || static_cast<size_t>(end - p) < length) return false;
    // 0x7F >> length keeps the lead byte's payload bits: 5 for a length of 2, 4 for 3, 3 for 4.
    uint32_t value = length == 1 ? c : c & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || (value >= 0xD800 && value <= 0xDFFF) ||
        value > 0x10FFFF)
      return false;
    p += length;
  }
  return true;
}

}  // namespace

bool encodeText(const std::string& text, uint32_t codePage, std::string& out, std::string& error) {
  if (!validUtf8(text)) {
    error = "the text is not UTF-8";
    return false;
  }
  const std::string target = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
  iconv_t converter = iconv_open(target.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    error = "this system cannot convert text to code page " + std::to_string(codePage);
    return false;
  }
  out.clear();
  std::string input = text;
  char* in = input.data();
  size_t inLeft = input.size();
  char buffer[4096];
  bool ok = true;
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    size_t result = iconv(converter, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    // E2BIG only means the 4 KiB buffer filled; what was converted has already been appended, and
    // the loop resumes with the rest of the input.
    if (errno == E2BIG) continue;
    // in stops at the first byte iconv could not convert; input is a copy of text, so the same
    // offset locates the character in text.
    const size_t at = static_cast<size_t>(in - input.data());
    error = errno == EILSEQ && at < text.size()
                ? "code page " + std::to_string(codePage) + " has no form for " + describeCharacter(text, at)
                : "the text cannot be written in code page " + std::to_string(codePage);
    ok = false;
    break;
  }
  if (ok) {
    // The final shift sequence of a stateful code page.
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
  }
  iconv_close(converter);
  return ok;
}

}  // namespace qbx::pack
