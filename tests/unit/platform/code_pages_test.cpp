#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qbx {
namespace {

std::u16string decode(const char* utf8, size_t units = 64) {
  std::vector<wchar16> out(units + 1, 0x7777);
  utf8ToWide(utf8, out.data(), units);
  EXPECT_EQ(out[units], 0x7777);  // never writes past the given size
  return std::u16string(out.data());
}

TEST(Utf8ToWide, DecodesAndStopsAtBadInput) {
  EXPECT_EQ(decode("abc"), u"abc");
  EXPECT_EQ(decode("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(decode("\xE2\x82\xAC"), u"\u20AC");
  EXPECT_EQ(decode("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(decode("\xF4\x90\x80\x80"), u"");     // beyond 0x10FFFF
  EXPECT_EQ(decode("ab\xE2\x82"), u"ab");         // text ends inside a sequence
  EXPECT_EQ(decode("ab\xE2\x82x"), u"ab");        // a missing continuation byte
  EXPECT_EQ(decode("\x80" "abc"), u"");           // a continuation byte first
  EXPECT_EQ(decode("a\xF8z"), u"a");              // 0xF8..0xFF
  EXPECT_EQ(decode("\xC0\x80x"), u"");  // an overlong form of 0 is written as decoded: it ends the text
  EXPECT_EQ(decode("\xED\xA0\x80"), std::u16string({0xD800}));  // surrogates kept as decoded
}

TEST(Utf8ToWide, RespectsTheOutputSize) {
  EXPECT_EQ(decode("abc", 1), u"");
  EXPECT_EQ(decode("\xF0\x9F\x98\x80z", 2), u"");  // no room for the pair
  EXPECT_EQ(decode("a\xF0\x9F\x98\x80", 3), u"a");
  EXPECT_EQ(decode("\xF0\x9F\x98\x80", 3), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(decode("abcdef", 4), u"abc");
  wchar16 untouched = 0x1234;
  utf8ToWide("abc", &untouched, 0);
  EXPECT_EQ(untouched, 0x1234);
}

TEST(CodePages, WideAnsiRoundTripAndCut) {
  const wchar16 text[] = u"Caf\u00E9 a";
  char ansi[64];
  ASSERT_TRUE(wideToAnsi(text, ansi, sizeof ansi));
  wchar16 back[64];
  ASSERT_TRUE(ansiToWide(ansi, back, 64));
  EXPECT_EQ(std::u16string(back), std::u16string(text));

  char small[4];
  EXPECT_FALSE(wideToAnsi(u"abcdef", small, sizeof small));
  EXPECT_STREQ(small, "abc");
  wchar16 wsmall[3];
  EXPECT_FALSE(ansiToWide("abcdef", wsmall, 3));
  EXPECT_EQ(std::u16string(wsmall), u"ab");
}

TEST(CodePages, OemConversionOfCodePage437Bytes) {
  // 0x82 e-acute, 0x8E A-diaeresis, 0x9C pound sign: the ANSI text of each
  // converts to the same UTF-16 as the character itself.
  struct Case {
    const char* oem;
    std::u16string expected;
  } cases[] = {{"\x82", u"\u00E9"}, {"\x8E", u"\u00C4"}, {"\x9C", u"\u00A3"}, {"abc", u"abc"}};
  for (const Case& c : cases) {
    char ansi[16];
    oemToAnsi(c.oem, ansi, sizeof ansi);
    wchar16 wide[16];
    ASSERT_TRUE(ansiToWide(ansi, wide, 16));
    EXPECT_EQ(std::u16string(wide), c.expected);
    char oem[16];
    ansiToOem(ansi, oem, sizeof oem);
    EXPECT_STREQ(oem, c.oem);
    // In place.
    char inPlace[16];
    std::strcpy(inPlace, ansi);
    ansiToOem(inPlace, inPlace, sizeof inPlace);
    EXPECT_STREQ(inPlace, c.oem);
  }
  EXPECT_STREQ(oemToAnsiCopy("abc"), "abc");
  EXPECT_EQ(upperOemChar(0x82), 0x90);  // e-acute -> E-acute
  EXPECT_EQ(upperOemChar(0x84), 0x8E);  // a-diaeresis -> A-diaeresis
  EXPECT_EQ(upperOemChar('q'), 'Q');
  EXPECT_EQ(upperOemChar('1'), '1');
}

TEST(CodePages, CompareNoCase) {
  EXPECT_EQ(compareNoCase("Setup.EXE", "setup.exe"), 0);
  EXPECT_EQ(compareNoCase("abc", "abd"), -1);
  EXPECT_EQ(compareNoCase("abd", "ABC"), 1);
  EXPECT_EQ(compareNoCase("ab", "abc"), -1);
  EXPECT_EQ(compareNoCaseN("DOCS\\x", "docs\\y", 5), 0);
  EXPECT_EQ(compareNoCaseN("do", "docs", 4), -1);  // stops at the shorter string's end
  char upper[8];
  char lower[8];
  wideToAnsi(u"\u00C9T\u00C9", upper, sizeof upper);
  wideToAnsi(u"\u00E9t\u00E9", lower, sizeof lower);
  EXPECT_EQ(compareNoCase(upper, lower), 0);
  EXPECT_TRUE(isPlainAscii("plain ~"));
  EXPECT_FALSE(isPlainAscii("tab\t"));
  EXPECT_FALSE(isPlainAscii(u"caf\u00E9"));
  EXPECT_TRUE(isPlainAscii(u""));
}

}  // namespace
}  // namespace qbx
