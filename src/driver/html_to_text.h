// Text of the descriptive and licence panes as HTML, and the plain-text
// rendering of it that a pane without an HTML engine shows. The text is HTML
// when it holds a closing tag; plain text is first made into HTML (blank
// runs kept, empty lines as line breaks) so that both kinds show the same
// line structure.
#pragma once
#include <cstddef>

namespace qbx {

// True when the text holds "</" with a ">" 2 to 19 characters after the "<"
// (a closing tag of up to 17 characters, the empty one included).
bool looksLikeHtml(const char* text);

// Rewrites plain text as HTML in place. The buffer must hold
// textHtmlCapacity(length) bytes. A style element comes first; in a run of
// k >= 2 CR LF pairs, each pair after the first becomes "<br>"; a blank after
// a blank becomes "&nbsp;". Without memory for the work buffer the text
// stays as it is.
void textToHtml(char* buffer);
// Room for the worst expansion of a text of this length (every character
// may become the six of "&nbsp;").
inline size_t textHtmlCapacity(size_t length) { return 6 * length + 256; }

// The plain text of an HTML (or plain) text: tags dropped, "</p>" gives two
// line breaks, "<br>" one, style elements dropped. For HTML input line ends
// become blanks, blank runs collapse and entities ("&...;" within 20
// characters) disappear. Returns a new buffer (delete[]) of the text's
// length + 1 bytes, or null without memory.
char* htmlToText(const char* text);

// What a pane shows without an HTML engine: text (HTML or plain) made into
// HTML when it is not, then htmlToText. New buffer (delete[]) or null.
char* plainTextRendering(const char* text);

}  // namespace qbx
