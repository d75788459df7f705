// The plain-text rendering of pane texts (HTML or plain).
#include "driver/html_to_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"

namespace qbx {
namespace {

// plainTextRendering hands back an array that the unique_ptr frees with delete[]. A null result
// becomes "(null)", so a failing case shows up in the comparison instead of reaching the string
// constructor with a null pointer.
std::string render(const char* text) {
  std::unique_ptr<char[]> result(plainTextRendering(text));
  return result ? std::string(result.get()) : std::string("(null)");
}

// textToHtml rewrites the buffer in place. The buffer is therefore sized by textHtmlCapacity for
// the input length and filled with the text, terminator included, before the call.
std::string toHtml(const std::string& text) {
  std::unique_ptr<char[]> buffer(new char[textHtmlCapacity(text.size())]);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  textToHtml(buffer.get());
  return buffer.get();
}

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// An empty tag such as "a</>b" counts as a closing tag. A tag never closed by '>', or a '<' and
// '>' used as comparisons, does not.
TEST(LooksLikeHtml, NeedsAClosingTagOfUpTo17Characters) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"a</>b", true},
      {"x</abcdefghijklmnopq>", true},   // 17 characters between "</" and ">"
      {"x</abcdefghijklmnopqr>", false},  // 18
      {"<b>bold</b", false},
      {"<b>bold", false},
      {"1 < 2 and 3 > 2", false},
      {"plain text", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.html, looksLikeHtml(c.text)) << c.text;
}

TEST(LooksLikeHtml, TheDefaultDescriptiveTextIsHtml) {
  std::string text;
  for (int id = MsgHelpFirst; id <= MsgHelpLast; id++) text += std::string(" ") + englishMessage(id);
  EXPECT_TRUE(looksLikeHtml(text.c_str()));
}

TEST(TextToHtml, KeepsBlankRunsAndTurnsEmptyLinesIntoBreaks) {
  EXPECT_EQ(kStyle + "a &nbsp;b", toHtml("a  b"));
  // Only the first blank of a run stays a blank, and each following one becomes "&nbsp;", so three
  // blanks give " &nbsp;&nbsp;".
  EXPECT_EQ(kStyle + "a &nbsp;&nbsp;b", toHtml("a   b"));
  EXPECT_EQ(kStyle + "one\r\ntwo", toHtml("one\r\ntwo"));
  EXPECT_EQ(kStyle + "one<br>two", toHtml("one\r\n\r\ntwo"));
  EXPECT_EQ(kStyle + "one<br><br>two", toHtml("one\r\n\r\n\r\ntwo"));
  EXPECT_EQ(kStyle + "lone\nLF", toHtml("lone\nLF"));
  // The worst expansion fits the capacity.
  std::string blanks(1000, ' ');
  // 1000 blanks give one literal blank plus 999 entities of six bytes, 5995 bytes after the style
  // element, and the buffer from textHtmlCapacity(1000) must hold them.
  EXPECT_EQ(kStyle.size() + 1 + 999 * 6, toHtml(blanks).size());
}

// Plain text collapses blank runs and turns a single CRLF into a blank. HTML loses its tags and
// entities, whatever the letter case of the tags. A paragraph end becomes an empty line and <br>
// becomes CRLF. Style content is skipped up to its end tag, and an ampersand is kept as text when
// no semicolon follows close enough.
TEST(PlainTextRendering, ShowsTheLineStructureOfThePage) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      // Plain text: a single line break joins, an empty line separates.
      {"one\r\ntwo", "one two"},
      {"one\r\n\r\ntwo", "one\r\ntwo"},
      {"a  b", "a b"},
      {"Tom & Jerry", "Tom & Jerry"},
      // HTML.
      {"<p>First</p><P>Second</P>", "First\r\n\r\nSecond\r\n\r\n"},
      {"word &amp; word</b>", "word word"},
      {"a<br>b<BR>c</i>", "a\r\nb\r\nc"},
      {"<style>p{x:1}</style>text</b>", "text"},
      {"<STYLE>never closed</b>", ""},
      {"cut <b", "cut "},
      {"line\r\none</b>", "line one"},
      {"x &nosemicolonwithin20chars; y</b>", "x &nosemicolonwithin20chars; y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, render(c.text)) << c.text;
}

// Each message was joined with a leading blank, which survives at the start of every paragraph;
// the paragraphs come out separated by an empty line.
TEST(PlainTextRendering, DefaultDescriptiveText) {
  std::string text;
  for (int id = MsgHelpFirst; id <= MsgHelpLast; id++) text += std::string(" ") + englishMessage(id);
  EXPECT_EQ(" Press Install button to start extraction.\r\n\r\n Use Browse button to select the "
            "destination folder from the folders tree. It can be also entered manually.\r\n\r\n If "
            "the destination folder does not exist, it will be created automatically before "
            "extraction.",
            render(text.c_str()));
}

}  // namespace
}  // namespace qbx
