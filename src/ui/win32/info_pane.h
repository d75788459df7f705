// The start dialog's text pane: the descriptive text until something is
// reported, then the message log (normal lines, and error lines in bold dark
// red). A rich edit control when the system has one, else the plain EDIT
// placeholder of the template.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// Replaces the template's placeholder (control id) with a read-only rich
// edit control at the same place (one pixel wider and higher) and the
// dialog's font, limited to 4 MiB of text. When the rich edit class is
// missing the placeholder stays. Returns the pane.
HWND createTextPane(HWND dialog, int id);

// Appends one line; error lines are bold dark red, their line break in the
// normal format. On a plain EDIT the formatting has no effect.
void appendPaneLine(HWND pane, const char* text, bool error);
// Selects everything and replaces it by nothing.
void clearPane(HWND pane);

}  // namespace qbx::win32
