// LICENSEDLG: the licence text with Accept and Decline.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// Shows text (HTML or plain) as a page in licenseView, or as its plain-text
// rendering when there is no browser, owned by owner; a
// non-empty title replaces the dialog's (translated) title. True when
// accepted, false on Decline, Esc or the close box. The text stays the
// caller's.
bool showLicenseDialog(HWND owner, const char* title, const char* text);

}  // namespace qbx::win32
