#include "driver/html_page.h"

#include <cstring>

#include "driver/html_to_text.h"

namespace qbx {
namespace {

const char kPageStart[] = "<html>";
const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kCharset[] = "utf-8\"></head>";
const char kPageEnd[] = "</html>";
const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// What the page adds around the text at most.
constexpr size_t kFrame = sizeof kPageStart + sizeof kHead + sizeof kCharset + sizeof kPageEnd;

size_t append(char* page, size_t at, const char* text) {
  size_t length = std::strlen(text);
  std::memcpy(page + at, text, length);
  return at + length;
}

bool startsWithPageTag(const char* p) {
  for (const char* tag = kPageStart; *tag; p++, tag++) {
    char c = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    if (c != *tag) return false;
  }
  return true;
}

}  // namespace

// textToHtml needs its own capacity for the whole page (text and frame); the
// UTF-8 form is smaller: a character it does not expand takes at most three
// bytes, an expanded one ("&nbsp;") six.
size_t htmlPageCapacity(size_t textLength) { return textHtmlCapacity(textLength + kFrame); }

size_t buildHtmlPage(const char* text, char* page, AnsiToUtf8 toUtf8) {
  const size_t capacity = htmlPageCapacity(std::strlen(text));
  const bool html = looksLikeHtml(text);
  size_t size = append(page, 0, kPageStart);
  size_t charset = 0;  // of the charset value, from the page start
  if (toUtf8 != nullptr) {
    size = append(page, size, kHead);
    charset = size;
    size = append(page, size, kCharset);
  }
  // A text of its own "<html>" (after leading blanks) keeps its own end.
  const char* start = text;
  while (*start == ' ') start++;
  if (startsWithPageTag(start)) {
    size = append(page, size, start + sizeof kPageStart - 1);
  } else {
    size = append(page, size, text);
    size = append(page, size, kPageEnd);
  }
  page[size] = 0;
  if (!html) {
    textToHtml(page);
    size = std::strlen(page);
    // The style element now stands in front of the page.
    charset += static_cast<size_t>(std::strstr(page, kPageStart) - page);
  }
  if (toUtf8 == nullptr) return size;
  int64_t converted = toUtf8(page, page + sizeof kByteOrderMark, capacity - sizeof kByteOrderMark);
  if (converted < 0) {
    page[charset] = '_';
    return size;
  }
  std::memcpy(page, kByteOrderMark, sizeof kByteOrderMark);
  return sizeof kByteOrderMark + static_cast<size_t>(converted);
}

}  // namespace qbx
