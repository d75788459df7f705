// The HTML view on a system without a browser object (the Wine tests disable
// it), and the page built with the system's own conversion.
#include "ui/win32/html_view.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/html_page.h"

namespace qbx::win32 {
namespace {

bool browserObjectExists() {
  OleInitialize(nullptr);
  CLSID classId;
  IUnknown* object = nullptr;
  if (SUCCEEDED(CLSIDFromString(L"Shell.Explorer", &classId)) &&
      SUCCEEDED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                 IID_IUnknown, reinterpret_cast<void**>(&object))))
    object->Release();
  OleUninitialize();
  return object != nullptr;
}

std::string windowText(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

HWND findHtmlWindow(HWND parent) { return FindWindowExA(parent, nullptr, "QbxHtmlClassName", nullptr); }

TEST(HtmlView, WithoutABrowserObjectThePlaceholderShowsThePlainText) {
  if (browserObjectExists())
    GTEST_SKIP() << "this system has a browser object (the Wine tests disable ieframe)";
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, instance, nullptr);
  HWND placeholder = CreateWindowExA(0, "EDIT", "old text", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                                     10, 10, 300, 200, dialog, nullptr, instance, nullptr);
  ASSERT_NE(nullptr, placeholder);
  HtmlView view;

  view.show(instance, placeholder, "<p>First</p><p><b>Second</b> &amp; more</p>");
  EXPECT_FALSE(view.loaded());
  EXPECT_EQ(nullptr, view.window());
  EXPECT_EQ(nullptr, findHtmlWindow(dialog));
  EXPECT_TRUE(GetWindowLongA(placeholder, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ("First\r\n\r\nSecond more\r\n\r\n", windowText(placeholder));

  // A later text replaces the earlier one; plain text keeps its line structure.
  view.show(instance, placeholder, "one\r\ntwo\r\n\r\nthree");
  EXPECT_EQ("one two\r\nthree", windowText(placeholder));
  EXPECT_EQ(nullptr, findHtmlWindow(dialog));

  view.close();
  EXPECT_EQ("one two\r\nthree", windowText(placeholder));
  view.shutdown();
  DestroyWindow(dialog);
}

TEST(HtmlView, PageInUtf8WithTheSystemConversion) {
  // Code page 1252 (the tests' Wine locale) has é at 0xE9.
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  const char* text = "caf\xE9</i>";
  std::unique_ptr<char[]> page(new char[htmlPageCapacity(std::strlen(text))]);
  size_t size = buildHtmlPage(text, page.get(), ansiToUtf8);
  EXPECT_EQ("\xEF\xBB\xBF<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
            "charset=utf-8\"></head>caf\xC3\xA9</i></html>",
            std::string(page.get(), size));
  // Too little room: nothing written.
  char small[4] = "abc";
  EXPECT_EQ(-1, ansiToUtf8("caf\xE9", small, 4));
  EXPECT_EQ(std::string("abc"), small);
}

}  // namespace
}  // namespace qbx::win32
