// The page that an HTML pane loads from memory: the text (HTML, or plain text
// made into HTML) inside "<html>", with a head that declares UTF-8 and the
// bytes converted to UTF-8 behind a byte-order mark. Systems too old for
// UTF-8 get the ANSI page without a head. The conversion itself is the
// platform's (passed in), so that the page format is checked everywhere.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

// Converts the zero-terminated ANSI text to UTF-8 (no terminator) into out,
// which has capacity bytes and may overlap the text (all of it is read before
// anything is written). Returns the bytes written, or -1 when the text cannot
// be converted or does not fit; out is then unchanged.
using AnsiToUtf8 = int64_t (*)(const char* text, char* out, size_t capacity);

// Bytes of the page buffer for a text of this length: room for the head and
// the worst expansion of plain text, in ANSI and in UTF-8.
size_t htmlPageCapacity(size_t textLength);

// Builds the page for text into page (htmlPageCapacity(strlen(text)) bytes)
// and returns its size in bytes. toUtf8 null: the ANSI page without a head.
// When the conversion fails the page stays ANSI and its charset value is
// spoilt ("_tf-8") so that it no longer claims UTF-8.
size_t buildHtmlPage(const char* text, char* page, AnsiToUtf8 toUtf8);

}  // namespace qbx
