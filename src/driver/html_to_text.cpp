/*
 * Decides whether a text is HTML, turns plain text into HTML in its own buffer, and reduces HTML
 * to plain text. plainTextRendering copies the text into a buffer sized by textHtmlCapacity, lets
 * textToHtml expand it when looksLikeHtml says it is plain, then strips it with htmlToText.
 * textToHtml builds into a heap work buffer and copies back, so the caller's buffer must already
 * hold the expanded size.
 */
#include "driver/html_to_text.h"

#include <cstring>
#include <new>

namespace qbx {
namespace {

const char kPlainTextStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text at p starts with tag (lower case), ignoring case.
bool startsWithTag(const char* p, const char* tag) {
  for (; *tag; p++, tag++)
    if (lowerAscii(*p) != *tag) return false;
  return true;
}

}  // namespace

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    // Distance 2 is the first place a '>' counts, so "</>" qualifies; the loop stops at the
    // terminator and never reads past it.
    for (int distance = 1; distance <= 19 && p[distance] != 0; distance++)
      if (distance >= 2 && p[distance] == '>') return true;
  }
  return false;
}

void textToHtml(char* buffer) {
  size_t length = std::strlen(buffer);
  char* work = new (std::nothrow) char[textHtmlCapacity(length)];
  if (work == nullptr) return;
  size_t out = sizeof kPlainTextStyle - 1;
  std::memcpy(work, kPlainTextStyle, out);
  size_t in = 0;
  while (buffer[in] != 0) {
    if (buffer[in] == '\r' && buffer[in + 1] == '\n' && buffer[in + 2] == '\r' &&
        buffer[in + 3] == '\n') {
      // Counts every consecutive CR LF pair: with three pairs two "<br>" are written and the pairs
      // themselves are dropped, while a single pair is copied through unchanged.
      size_t pairs = 0;
      while (buffer[in] == '\r' && buffer[in + 1] == '\n') {
        pairs++;
        in += 2;
      }
      for (size_t i = 1; i < pairs; i++) {
        std::memcpy(work + out, "<br>", 4);
        out += 4;
      }
      continue;
    }
    // The check looks at the input, so three blanks become one blank and two "&nbsp;".
    if (buffer[in] == ' ' && in > 0 && buffer[in - 1] == ' ') {
      std::memcpy(work + out, "&nbsp;", 6);
      out += 6;
      in++;
      continue;
    }
    work[out++] = buffer[in++];
  }
  work[out] = 0;
  std::memcpy(buffer, work, out + 1);
  delete[] work;
}

char* htmlToText(const char* text) {
  size_t length = std::strlen(text);
  // The output never outgrows the input: "</p>" writes four bytes for four, "<br>" two for four,
  // and every other step writes at most one byte per byte read.
  char* out = new (std::nothrow) char[length + 1];
  if (out == nullptr) return nullptr;
  const bool html = looksLikeHtml(text);
  size_t o = 0;
  out[0] = 0;
  const char* p = text;
  while (*p != 0) {
    while (*p != 0 && *p != '<') {
      char c = *p;
      if (html && (c == '\r' || c == '\n')) {
        if (o > 0 && out[o - 1] != ' ') out[o++] = ' ';
        p++;
        continue;
      }
      if (html && c == '&') {
        int semicolon = -1;
        for (int k = 0; k < 20 && p[k] != 0; k++)
          if (p[k] == ';') {
            semicolon = k;
            break;
          }
        if (semicolon >= 0) {
          p += semicolon + 1;
          continue;
        }
      }
      if (c == ' ' && o > 0 && out[o - 1] == ' ') {
        p++;
        continue;
      }
      out[o++] = c;
      p++;
    }
    out[o] = 0;
    if (*p == 0) break;
    if (startsWithTag(p, "</p>")) {
      std::memcpy(out + o, "\r\n\r\n", 4);
      o += 4;
    } else if (startsWithTag(p, "<br>")) {
      std::memcpy(out + o, "\r\n", 2);
      o += 2;
    }
    out[o] = 0;
    if (startsWithTag(p, "<style>")) {
      const char* end = p;
      while (*end != 0 && !startsWithTag(end, "</style>")) end++;
      // Skips the eight characters of "</style>"; an unclosed style element drops the rest of the
      // text.
      p = *end != 0 ? end + 8 : end;
    } else {
      const char* close = std::strchr(p, '>');
      // A '<' without a later '>' ends the text.
      p = close != nullptr ? close + 1 : p + std::strlen(p);
    }
  }
  return out;
}

char* plainTextRendering(const char* text) {
  size_t length = std::strlen(text);
  char* page = new (std::nothrow) char[textHtmlCapacity(length)];
  if (page == nullptr) return nullptr;
  std::memcpy(page, text, length + 1);
  if (!looksLikeHtml(page)) textToHtml(page);
  char* result = htmlToText(page);
  delete[] page;
  return result;
}

}  // namespace qbx
