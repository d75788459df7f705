// The script's text format: lines, value parts and text blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_script.h"
#include "platform/memory.h"
#include "platform/system_actions.h"
#include "script_test_support.h"

namespace qbx {
namespace {

struct Line {
  std::string name;
  std::string value;
  bool hasValue;
  bool cut;
};

// Every line of text as readLine gives it (with a value buffer).
std::vector<Line> readAll(const std::string& text, size_t size = kScriptLineSize) {
  std::vector<Line> lines;
  std::vector<char> name(size + 1);
  std::vector<char> value(size);
  const char* position = text.c_str();
  bool cut = false;
  bool hasValue = false;
  while ((position = SfxScript::readLine(position, name.data(), value.data(), size, &cut, &hasValue)) !=
         nullptr) {
    lines.push_back({name.data(), value.data(), hasValue, cut});
    EXPECT_LE(position, text.c_str() + text.size());
  }
  return lines;
}

std::string describe(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) {
    out += "[" + line.name + (line.hasValue ? "=" + line.value : "") + (line.cut ? " cut" : "") + "]";
  }
  return out;
}

TEST(ScriptLines, LineEndsAndValues) {
  test::ScopedVariable defined("QBX_SCRIPT_TEST_DIR", "C:\\Apps");
  test::ScopedVariable missing("QBX_SCRIPT_TEST_MISSING", nullptr);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"a=b\r\nc", "[a=b][c]"},
      {"a=b=c\n", "[a=b=c]"},
      {"\n\nA\n", "[][][A]"},
      {"key=\nkey", "[key=][key]"},
      // A lone carriage return eats the character after it...
      {"x\ryz", "[x][z]"},
      // ...but never the end of the text.
      {"x\r", "[x]"},
      {"x\r\r", "[x]"},
      {"Path=%QBX_SCRIPT_TEST_DIR%\\My App", "[Path=C:\\Apps\\My App]"},
      {"P=%QBX_SCRIPT_TEST_MISSING%\\x", "[P=%QBX_SCRIPT_TEST_MISSING%\\x]"},
      {"P=100%% %QBX_SCRIPT_TEST_DIR%", "[P=100%% C:\\Apps]"},
      {"P=%QBX_SCRIPT_TEST_MISSING%QBX_SCRIPT_TEST_DIR%", "[P=%QBX_SCRIPT_TEST_MISSINGC:\\Apps]"},
      // The name is not expanded, only the value.
      {"%QBX_SCRIPT_TEST_DIR%=1", "[%QBX_SCRIPT_TEST_DIR%=1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(readAll(c.text)), c.expected) << c.text;
}

TEST(ScriptLines, LongLinesAreCutAndContinue) {
  std::string longLine(5000, 'a');
  auto lines = readAll(longLine + "\nnext");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name.size(), kScriptLineSize);
  EXPECT_TRUE(lines[0].cut);
  EXPECT_EQ(lines[1].name.size(), 5000 - kScriptLineSize);
  EXPECT_FALSE(lines[1].cut);
  EXPECT_EQ(lines[2].name, "next");

  // Exactly as long as the buffer: not cut.
  lines = readAll(std::string(kScriptLineSize, 'b') + "\r\nx");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].cut);

  // The value keeps at most 4095 characters.
  lines = readAll("=" + std::string(5000, 'v'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "");
  EXPECT_EQ(lines[0].value.size(), kScriptValueSize - 1);
  EXPECT_TRUE(lines[0].cut);
}

TEST(ScriptLines, ValueParts) {
  struct Case {
    const char* value;
    std::vector<std::string> parts;
  } cases[] = {
      {"a, b,\tc", {"a", "b", "c"}},
      {"D,\"C:\\My Apps\\x.exe, now\",Sub", {"D", "C:\\My Apps\\x.exe, now", "Sub"}},
      {"say \"\"hi\"\"", {"say \"hi\""}},
      {"\"\",x", {"", "x"}},
      {"a,\"\"", {"a", ""}},
      {"\"open,x", {"\"open", "x"}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      // A part after a final comma is empty, like every part past the last.
      {"a,", {"a"}},
      {",,", {"", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    char part[kScriptValueSize];
    const char* rest = c.value;
    while (rest != nullptr && parts.size() < 10) {
      const char* next = SfxScript::nextPart(rest, part, sizeof part);
      if (next == nullptr) {
        EXPECT_STREQ(part, "");
        break;
      }
      parts.emplace_back(part);
      rest = next;
    }
    EXPECT_EQ(parts, c.parts) << c.value;
  }
  // A small buffer cuts the part but still finds the next one.
  char small[4];
  const char* rest = SfxScript::nextPart("abcdef,g", small, sizeof small);
  EXPECT_STREQ(small, "abc");
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "g");
}

std::string block(const std::string& text) {
  char* collected = SfxScript::readTextBlock(text.c_str());
  std::string result = collected;
  release(collected);
  return result;
}

TEST(ScriptLines, TextBlocks) {
  EXPECT_EQ(block("{\nline one  \n  line two\n}\nPath=x"), "line one\r\n  line two\r\n");
  EXPECT_EQ(block("{\r\n{\r\nx\r\n}"), "x\r\n");
  // A brace after text is text.
  EXPECT_EQ(block("a\n{\nb\n}"), "a\r\n{\r\nb\r\n");
  // No closing brace: the block runs to the end of the script.
  EXPECT_EQ(block("{\nno end\nSetup=x"), "no end\r\nSetup=x\r\n");
  EXPECT_EQ(block(""), "");
  EXPECT_EQ(block("}"), "");
  // A cut line continues without a line break, and keeps its blanks.
  std::string longLine = std::string(kScriptLineSize - 2, 'x') + "  yz  ";
  EXPECT_EQ(block("{\n" + longLine + "\n}"), std::string(kScriptLineSize - 2, 'x') + "  yz\r\n");
  // The limit: the line that would go past it is lost, and so is the rest.
  std::string lines;
  std::string line(998, 'L');
  for (int i = 0; i < 70; i++) lines += line + "\n";
  std::string text = block("{\n" + lines + "}");
  EXPECT_EQ(text.size(), 65 * 1000u);
  EXPECT_LE(text.size(), kTextBlockLimit + 2);
}

}  // namespace
}  // namespace qbx
