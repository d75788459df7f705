#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstring>
#include <new>
#include <utility>

#include "base/ui.h"
#include "driver/html_page.h"
#include "driver/html_to_text.h"
#include "platform/file_system.h"
#include "ui/win32/handles.h"
#include "ui/win32/pump.h"

namespace qbx::win32 {
namespace {

constexpr char kClassName[] = "QbxHtmlClassName";
// How long the browser may take to make its empty document.
constexpr DWORD kDocumentWait = 10000;
// A browser still without a document after this long is slow (or has no
// engine): the dialog is shown, so that it can be used (and cancelled)
// while the wait goes on.
constexpr DWORD kShowDialogAfter = 500;

// The first Windows 9x builds cannot convert to UTF-8.
bool pagesInUtf8() {
  if (ntMajorVersion() != 0) return true;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
  return info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS || LOWORD(info.dwBuildNumber) >= 1998;
}

}  // namespace

int64_t ansiToUtf8(const char* text, char* out, size_t capacity) {
  const int length = static_cast<int>(std::strlen(text));
  if (length == 0) return 0;
  const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (units <= 0) return -1;
  wchar_t* wide = new (std::nothrow) wchar_t[units];
  if (wide == nullptr) return -1;
  int64_t result = -1;
  if (MultiByteToWideChar(CP_ACP, 0, text, length, wide, units) == units) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes > 0 && static_cast<size_t>(bytes) <= capacity &&
        WideCharToMultiByte(CP_UTF8, 0, wide, units, out, bytes, nullptr, nullptr) == bytes)
      result = bytes;
  }
  delete[] wide;
  return result;
}

namespace {

// Waits until the browser has a document (dispatching window messages
// meanwhile) and loads the stream into it. Gives up after kDocumentWait, or
// at once when the window is gone, the run was cancelled or the dialog was
// ended while waiting.
bool waitAndLoad(IWebBrowser2* browser, IStream* stream, HWND window) {
  const DWORD start = GetTickCount();
  HWND dialog = GetAncestor(window, GA_ROOT);
  bool dialogShown = false;
  ComPtr<IDispatch> document;
  for (;;) {
    if (!IsWindow(window) || uiState.runState != RunState::Running) return false;
    if (dialogShown && !IsWindowVisible(dialog)) return false;
    if (SUCCEEDED(browser->get_Document(document.out())) && document) break;
    const DWORD waited = GetTickCount() - start;
    if (waited > kDocumentWait) return false;
    if (!dialogShown && waited >= kShowDialogAfter) {
      dialogShown = true;
      ShowWindow(dialog, SW_SHOW);
    }
    // Not a busy loop: with nothing pending, wait briefly for a message.
    if (!pumpOneWindowMessage()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  auto persist = queryInterface<IPersistStreamInit>(document.get(), IID_IPersistStreamInit);
  return persist && SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
}

}  // namespace

void HtmlView::show(HINSTANCE instance, HWND placeholder, const char* text) {
  if (!ole_.started()) {
    // OLE may well be started already (the dialogs start it); this view
    // balances only its own call.
    ole_.start();
    InitCommonControls();
  }
  loaded_ = false;
  ShowWindow(placeholder, SW_HIDE);

  // Registered on every call; a repeated registration fails harmlessly.
  WNDCLASSA windowClass{};
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  instance_ = instance;
  text_ = text;

  HWND parent = GetParent(placeholder);
  RECT rect;
  GetWindowRect(placeholder, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  // Mapping into a mirrored dialog swaps the horizontal ends.
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  close();
  // onCreate runs inside this call and may load the page.
  HWND created = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, rect.left + 1, rect.top,
                                 rect.right - rect.left - 2, rect.bottom - rect.top, parent,
                                 nullptr, instance, this);
  if (created != nullptr) {
    window_ = created;
    ShowWindow(created, SW_SHOW);  // the first WM_SIZE gives the browser its rectangle
    UpdateWindow(created);
  }
  text_ = nullptr;
  if (loaded_ && window_ != nullptr) return;

  // Fallback: the plain-text rendering of the same text in the placeholder.
  loaded_ = false;
  close();
  ShowWindow(placeholder, SW_SHOW);
  if (char* shown = plainTextRendering(text)) {
    SetWindowTextA(placeholder, shown);
    delete[] shown;
  }
}

void HtmlView::close() {
  if (window_ != nullptr) DestroyWindow(window_);  // WM_DESTROY forgets it
  window_ = nullptr;
}

void HtmlView::shutdown() { ole_.stop(); }

LRESULT CALLBACK HtmlView::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    switch (message) {
      case WM_CREATE:
        view->onCreate(window);
        break;
      case WM_DESTROY:
        view->onDestroy();
        break;
      case WM_SIZE:
        view->onSize(LOWORD(lParam), HIWORD(lParam));
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlView::onCreate(HWND window) {
  window_ = window;
  // Windows NT 4 and older: the plain-text fallback.
  const int32_t nt = ntMajorVersion();
  if (nt >= 1 && nt <= 4) return;
  site_.reset(BrowserSite::create(window));
  if (!site_) return;
  site_->createBrowser(L"Shell.Explorer");
  site_->activate();
  site_->uiActivate();
  browser_.reset(site_->webBrowser());
  if (browser_) browser_->put_Offline(VARIANT_TRUE);
  loadPage(text_);
}

void HtmlView::onDestroy() {
  browser_.reset();
  if (site_) {
    site_->closeBrowser();
    site_.reset();
  }
  window_ = nullptr;
}

void HtmlView::onSize(int width, int height) {
  if (site_) site_->setRect(width, height);
}

void HtmlView::loadPage(const char* text) {
  if (!browser_) return;
  // The wait dispatches messages, which may destroy the window (and with it
  // the view's reference): the wait keeps its own.
  browser_->AddRef();
  ComPtr<IWebBrowser2> browser(browser_.get());
  HWND window = window_;
  {
    UniqueBstr blank(SysAllocString(L"about:blank"));
    if (!blank) return;
    VARIANT none{};  // VT_EMPTY: no flags, target, post data or headers
    browser->Navigate(blank.get(), &none, &none, &none, &none);
  }

  const size_t capacity = htmlPageCapacity(std::strlen(text));
  UniqueGlobal memory(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, capacity));
  if (!memory) return;
  ULARGE_INTEGER size;
  size.QuadPart = buildHtmlPage(text, static_cast<char*>(memory.get()),
                                pagesInUtf8() ? ansiToUtf8 : nullptr);
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(memory.get(), TRUE, stream.out()))) return;
  memory.release();  // the stream frees it
  // The page, not the zero bytes behind it.
  stream->SetSize(size);
  loaded_ = waitAndLoad(browser.get(), stream.get(), window);
}

}  // namespace qbx::win32
