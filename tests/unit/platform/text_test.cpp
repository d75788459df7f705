/*
 * Unit tests for the text helpers: equality tests, bounded copy, append and format, character
 * search, overlapping moves, decimal parsing, trailing backslashes and the conversion between
 * 16-bit text and little-endian bytes. Most tests fill their buffers with a sentinel ('Z' or 0xEE)
 * first, so a byte written past the promised limit shows up in the comparison. The tests share no
 * state.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qbx {
namespace {

TEST(Text, EqualityTestsAnswerZeroOrMinusOne) {
  // bytesEqual answers -1 for any difference, whichever side is larger, so it cannot order text;
  // with n=2 only "ab" against "ab" is compared.
  EXPECT_EQ(bytesEqual("abc", "abd", 3), -1);
  EXPECT_EQ(bytesEqual("abd", "abc", 3), -1);
  EXPECT_EQ(bytesEqual("abc", "abd", 2), 0);
  EXPECT_FALSE(sameText("a", "b"));
  EXPECT_FALSE(sameText("b", "a"));
  // A prefix is unequal: the terminator of "a" meets 'b'.
  EXPECT_FALSE(sameText("ab", "a"));
  EXPECT_TRUE(sameText("", ""));
  EXPECT_TRUE(sameTextMax("abcX", "abcY", 3));
  EXPECT_TRUE(sameTextMax("ab", "ab", 10));  // ending together before n
  // Within n=10 the terminator of "ab" meets 'c', so the texts differ.
  EXPECT_FALSE(sameTextMax("ab", "abc", 10));
  EXPECT_TRUE(sameText(u"ab", u"ab"));
  EXPECT_FALSE(sameText(u"ab", u"aB"));
}

TEST(Text, CopiesStayInsideTheirBuffers) {
  char dest[8];
  std::memset(dest, 'Z', sizeof dest);
  // Three bytes are copied and nothing more, so dest[3] to dest[7] keep their 'Z'.
  copyTextMax(dest, "abc", 3);  // n equal to the length: no terminator
  EXPECT_EQ(std::string(dest, 8), "abcZZZZZ");
  // Positions 3 and 4 lie inside n yet keep 'Z': no zero padding up to n.
  copyTextMax(dest, "ab", 5);  // stops after the copied terminator
  EXPECT_EQ(std::string(dest, 8), std::string("ab\0ZZZZZ", 8));

  char small[4];
  // With size 4, at most 3 characters fit before the terminator; the result points at that
  // terminator, small + 3.
  char* end = copyText(small, "abcdef", sizeof small);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(end, small + 3);
  // small is already full, 3 characters plus terminator in 4 bytes, so nothing is appended.
  appendText(small, "xyz", sizeof small);
  EXPECT_STREQ(small, "abc");
  char room[8] = "ab";
  // 8 bytes hold "ab"; 8 - 1 - 2 = 5 more fit, "cdefg", then the terminator.
  appendText(room, "cdefghij", sizeof room);
  EXPECT_STREQ(room, "abcdefg");

  wchar16 wide[4];
  // For 16-bit text the size counts units: 4 units hold three and the terminator.
  copyText(wide, u"abcdef", 4);
  EXPECT_EQ(std::u16string(wide), u"abc");
  wchar16 wmax[4] = {'Z', 'Z', 'Z', 'Z'};
  // n equals the source length, so no terminator is written and wmax[2] keeps 'Z'.
  copyTextMax(wmax, u"ab", 2);
  EXPECT_EQ(wmax[2], u'Z');

  char formatted[6];
  // "abc-12345" needs 9 characters; the result is cut to 5 and formatText returns 5, the count
  // written, not the count needed.
  EXPECT_EQ(formatText(formatted, sizeof formatted, "%s-%d", "abc", 12345), 5);
  EXPECT_STREQ(formatted, "abc-1");
}

// Each platform formats with its own C library; the edges where those
// libraries differ (text that fills the buffer exactly, or one byte more)
// must come out the same: always terminated, the length written returned.
TEST(Text, FormatTextFitsFillsAndCuts) {
  // The argument, the length formatText should return and the text expected in a six-byte buffer.
  struct Case {
    const char* value;
    int length;
    const char* text;
  };
  // "[ab]" fits with room; "[abc]" fills all six bytes with its terminator; "[abcd]" needs one
  // byte more and is cut to five characters, as is longer text.
  const Case cases[] = {{"ab", 4, "[ab]"}, {"abc", 5, "[abc]"}, {"abcd", 5, "[abcd"}, {"abcdefgh", 5, "[abcd"}};
  for (const Case& c : cases) {
    char out[6];
    // The sentinel keeps an unterminated result from passing by chance.
    fillBytes(out, 'Z', sizeof out);
    EXPECT_EQ(formatText(out, sizeof out, "[%s]", c.value), c.length) << c.value;
    EXPECT_STREQ(out, c.text) << c.value;
  }
  char hex[9];
  // Eight digits and the terminator fill the nine bytes exactly.
  EXPECT_EQ(formatText(hex, sizeof hex, "%08x", 0x1A2Bu), 8);
  EXPECT_STREQ(hex, "00001a2b");
  char one[1] = {'Z'};
  // A one-byte buffer has room for the terminator only, so 0 is returned.
  EXPECT_EQ(formatText(one, sizeof one, "%u", 7u), 0);
  EXPECT_EQ(one[0], 0);
}

TEST(Text, FindMoveParseAndBackslash) {
  const char* s = "a\\b\\c";
  EXPECT_EQ(findChar(s, '\\'), s + 1);
  EXPECT_EQ(findLastChar(s, '\\'), s + 3);
  // Searching for 0 finds nothing, rather than the terminator.
  EXPECT_EQ(findChar(s, 0), nullptr);
  // The earliest position holding any character of the set: 'b' at s + 2 comes before 'c'.
  EXPECT_EQ(findAnyOf(s, "cb"), s + 2);
  EXPECT_EQ(findAnyOf(s, "xyz"), nullptr);

  char overlap[] = "0123456789";
  // Forward overlap copies as memmove does: "01234" lands at positions 2 to 6.
  moveBytes(overlap + 2, overlap, 5);
  EXPECT_STREQ(overlap, "0101234789");
  // Backward overlap: positions 2 to 6, now "01234", move to 0 to 4.
  moveBytes(overlap, overlap + 2, 5);
  EXPECT_STREQ(overlap, "0123434789");

  // Parsing stops at the first non-digit and accepts no leading space or sign, so " 1" and "-1"
  // give 0.
  EXPECT_EQ(parseDecimal("123abc"), 123u);
  EXPECT_EQ(parseDecimal(" 1"), 0u);
  EXPECT_EQ(parseDecimal("-1"), 0u);
  EXPECT_EQ(parseDecimal(u"42;"), 42u);

  char path[8] = "";
  // An empty path gets one backslash; the second call finds it already at the end.
  addTrailingBackslash(path, sizeof path);
  EXPECT_STREQ(path, "\\");
  addTrailingBackslash(path, sizeof path);
  EXPECT_STREQ(path, "\\");
  // "abc\\" and its terminator need 5 bytes, one more than full has.
  char full[4] = "abc";
  addTrailingBackslash(full, sizeof full);  // no room: unchanged
  EXPECT_STREQ(full, "abc");
}

TEST(Text, WideBytesRoundTrip) {
  // 'A', a surrogate pair and U+1234, written as little-endian bytes, low byte first.
  const wchar16 text[] = {0x0041, 0xD83D, 0xDE00, 0x1234, 0};
  uint8_t bytes[16];
  std::memset(bytes, 0xEE, sizeof bytes);
  // n counts units: the four units and the zero unit take 10 bytes, and bytes[10] keeps 0xEE.
  wideToBytes(text, bytes, 8);
  const uint8_t expected[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x34, 0x12, 0x00, 0x00, 0xEE};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  wchar16 back[8];
  bytesToWide(bytes, back, 8);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  wchar16 two[3] = {1, 1, 1};
  bytesToWide(bytes, two, 2);  // at most n units
  EXPECT_EQ(two[2], 1);
}

}  // namespace
}  // namespace qbx
