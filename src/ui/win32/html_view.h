// A text shown as an HTML page in the system's web-browser control, laid over
// a placeholder control of a dialog. The browser lives in a child window of
// its own class, hosted through a BrowserSite, and loads the page from
// memory. Where the browser cannot be used (no browser object, Windows NT 4
// or older, no document within 10 seconds, no memory) the placeholder itself
// shows the plain-text rendering of the same text.
//
// The browser, its site and the window live and die together: the window's
// WM_DESTROY releases the browser and the site, so a dialog that ends takes
// its view's browser with it.
#pragma once
#include <windows.h>
#include <exdisp.h>

#include <cstddef>
#include <cstdint>

#include "platform/win32/com.h"
#include "ui/win32/browser_site.h"

namespace qbx::win32 {

// The page's conversion (an AnsiToUtf8): the ANSI code page to UTF-16 to
// UTF-8. The text is read whole before out (which may overlap it) is
// written, and out is written only when all of it fits.
int64_t ansiToUtf8(const char* text, char* out, size_t capacity);

class HtmlView {
 public:
  // Shows text over placeholder (whose parent is the dialog); a later call
  // replaces the earlier page. While the browser prepares its document the
  // dialog's messages are dispatched, so the dialog procedures can run
  // nested inside this call.
  void show(HINSTANCE instance, HWND placeholder, const char* text);
  // Destroys the HTML window; the placeholder is left as it is (hidden while
  // the page was shown).
  void close();
  // At exit, after the dialogs are gone: balances this view's own
  // OleInitialize (OLE that others started stays started).
  void shutdown();

  bool loaded() const { return loaded_; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void onCreate(HWND window);
  void onDestroy();
  void onSize(int width, int height);
  void loadPage(const char* text);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  ComPtr<BrowserSite> site_;
  ComPtr<IWebBrowser2> browser_;
  const char* text_ = nullptr;  // during show only
  OleSession ole_;
  bool loaded_ = false;
};

}  // namespace qbx::win32
