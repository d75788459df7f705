// The page an HTML pane loads. Built natively and into the Windows test
// program, which also checks it with the system's own conversion.
#include "driver/html_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"

namespace qbx {
namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kHead =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kMark = "\xEF\xBB\xBF";

// Latin-1 to UTF-8, reading everything before writing (the page converts in
// place, behind the byte-order mark).
int64_t latin1ToUtf8(const char* text, char* out, size_t capacity) {
  std::string converted;
  for (const char* p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      converted += static_cast<char>(c);
    } else {
      converted += static_cast<char>(0xC0 | (c >> 6));
      converted += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  if (converted.size() > capacity) return -1;
  std::memcpy(out, converted.data(), converted.size());
  return static_cast<int64_t>(converted.size());
}

int64_t failingConversion(const char*, char*, size_t) { return -1; }

std::string page(const std::string& text, AnsiToUtf8 toUtf8) {
  const size_t capacity = htmlPageCapacity(text.size());
  std::unique_ptr<char[]> buffer(new char[capacity]);
  size_t size = buildHtmlPage(text.c_str(), buffer.get(), toUtf8);
  EXPECT_LE(size, capacity);
  return std::string(buffer.get(), size);
}

std::string defaultText() {
  std::string text;
  for (int id = MsgHelpFirst; id <= MsgHelpLast; id++) text += std::string(" ") + englishMessage(id);
  return text;
}

TEST(HtmlPage, Utf8PagesOfHtmlAndPlainText) {
  struct Case {
    std::string text;
    std::string page;  // after the byte-order mark
  } cases[] = {
      // The default text holds "</li>": HTML, loaded without the style element.
      {defaultText(), "<html>" + kHead + defaultText() + "</html>"},
      {"<b>bold</b>", "<html>" + kHead + "<b>bold</b></html>"},
      // Plain text: blank runs kept, one line break joins, an empty line breaks.
      {"a  b", kStyle + "<html>" + kHead + "a &nbsp;b</html>"},
      {"one\r\ntwo", kStyle + "<html>" + kHead + "one\r\ntwo</html>"},
      {"one\r\n\r\ntwo", kStyle + "<html>" + kHead + "one<br>two</html>"},
      // A text with its own <HTML> (after blanks) keeps its markup and its end.
      {"  <HTML><body>Hi</body></HTML>", "<html>" + kHead + "<body>Hi</body></HTML>"},
      {"<html>no closing tag", kStyle + "<html>" + kHead + "no closing tag"},
      {"", kStyle + "<html>" + kHead + "</html>"},
      // Converted: é is two bytes in UTF-8.
      {"caf\xE9</i>", "<html>" + kHead + "caf\xC3\xA9</i></html>"},
  };
  for (const Case& c : cases) EXPECT_EQ(kMark + c.page, page(c.text, latin1ToUtf8)) << c.text;
}

TEST(HtmlPage, OldSystemsGetTheAnsiPageWithoutHead) {
  EXPECT_EQ("<html>caf\xE9</i></html>", page("caf\xE9</i>", nullptr));
  EXPECT_EQ(kStyle + "<html>a &nbsp;b</html>", page("a  b", nullptr));
}

TEST(HtmlPage, FailedConversionLeavesAnAnsiPageThatClaimsNoCharset) {
  const std::string spoilt =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=_tf-8\"></head>";
  EXPECT_EQ("<html>" + spoilt + "caf\xE9</i></html>", page("caf\xE9</i>", failingConversion));
  // Plain text: the style element in front moves the head.
  EXPECT_EQ(kStyle + "<html>" + spoilt + "a &nbsp;b</html>", page("a  b", failingConversion));
}

TEST(HtmlPage, WorstExpansionFitsInAnsiAndUtf8) {
  // Blank runs (six bytes each as "&nbsp;") and characters of two UTF-8 bytes.
  std::string text;
  for (int i = 0; i < 50000; i++) text += (i % 3 == 2) ? "\xFF" : " ";
  const std::string utf8 = page(text, latin1ToUtf8);
  EXPECT_EQ(kMark + kStyle + "<html>" + kHead, utf8.substr(0, 3 + kStyle.size() + 6 + kHead.size()));
  EXPECT_GT(utf8.size(), 5 * text.size() / 3);
  EXPECT_EQ("</html>", utf8.substr(utf8.size() - 7));
  const std::string ansi = page(text, nullptr);
  EXPECT_EQ("</html>", ansi.substr(ansi.size() - 7));
}

}  // namespace
}  // namespace qbx
