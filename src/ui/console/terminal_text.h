// Text from the archive (entry names, the script's texts, paths) on its way
// to the terminal: control characters would be obeyed by the terminal (an
// escape sequence in a name can set the window title, move the cursor or
// erase lines), so each one is shown as '?'. That covers C0 controls, DEL,
// the C1 controls U+0080 to U+009F and bytes that are not well-formed
// UTF-8 (a lone 0x9B is a control sequence introducer to some terminals).
// The file on disk keeps its name; only what is shown changes.
#pragma once
#include <cstddef>
#include <cstdio>

namespace qbx {

// Copies text into out (size bytes, always terminated, cut to fit at a
// character boundary). keepLineBreaks keeps LF, tab and CR LF (for the
// descriptive and licence texts); otherwise they become '?' as well.
void terminalSafeText(const char* text, char* out, size_t size, bool keepLineBreaks = false);
// The same, written to a stream, for texts of any length.
void putTerminalSafe(const char* text, std::FILE* stream, bool keepLineBreaks);

}  // namespace qbx
