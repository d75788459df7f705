/*
 * Tests the path helpers in both narrow and UTF-16 forms: safe relative extraction, splitting into
 * name, extension and folder, cutName, name validity and replacement, device names, slash
 * conversion, roots and version suffixes. A fixture installs a double-byte lead table to show that
 * trail bytes never act as separators or dots.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/code_pages.h"

namespace qbx {
namespace {

// Widens one byte per unit, which is correct only for ASCII input, and every input given here is
// ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(SafeRelativePath, StaysBelowTheDestinationInBothForms) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"..\\..\\a\\b", "a\\b"},
      {"C:\\x\\y", "x\\y"},
      {"\\\\srv\\share\\z", "z"},
      {"a\\..\\..\\b", "b"},
      {"./.\\c", "c"},
      {"..", ""},
      {"...", "..."},
      {"a/../b", "b"},
      {"\\a\\b", "a\\b"},
      {"C:..\\x", "x"},
      {"C:\\\\srv\\share\\..\\x", "x"},
      {"\\\\srv", "srv"},
      {"..\\", ""},
      {"dir\\file.txt", "dir\\file.txt"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char in[kPathSize];
    std::strcpy(in, c.path);
    char out[kPathSize];
    // The returned pointer shows the same text as out. Drives, server and share prefixes and
    // leading separators are dropped, and ".." never climbs past the start. For example,
    // "a\..\..\b" gives "b".
    const char* d = safeRelativePath(in, out);
    EXPECT_STREQ(d, c.expected);
    EXPECT_STREQ(out, c.expected);
    // The output may be the path itself.
    safeRelativePath(in, in);
    EXPECT_STREQ(in, c.expected);

    std::u16string w = wide(c.path);
    wchar16 wout[kPathSize];
    const wchar16* wd = safeRelativePath(w.c_str(), wout);
    EXPECT_EQ(std::u16string(wd), wide(c.expected));
    EXPECT_EQ(std::u16string(wout), wide(c.expected));
  }
}

// Every four-part join of the nine parts, 6561 paths in all, goes through the same checks.
TEST(SafeRelativePath, ResultNeverClimbsOutOrIsAbsolute) {
  // Whatever mix of separators, dots, drive letters and names: no result
  // begins with a separator or a drive, and walking its components never
  // goes above the folder it is extracted into.
  const char* parts[] = {"..", ".", "\\", "/", "a", "C:", ":", "\\\\", "b."};
  for (int a = 0; a < 9; a++)
    for (int b = 0; b < 9; b++)
      for (int c = 0; c < 9; c++)
        for (int d = 0; d < 9; d++) {
          std::string p = std::string(parts[a]) + parts[b] + parts[c] + parts[d];
          // With a null output, the result is still reached through the returned pointer.
          std::string r = safeRelativePath(p.c_str(), nullptr);
          SCOPED_TRACE(p + " -> " + r);
          ASSERT_FALSE(!r.empty() && isSeparator(static_cast<uint8_t>(r[0])));
          ASSERT_FALSE(r.size() >= 2 && r[1] == ':');
          // Each name component adds one level and each ".." removes one, so a negative depth
          // would mean the result climbs out.
          int depth = 0;
          std::string component;
          for (size_t i = 0; i <= r.size(); i++) {
            if (i < r.size() && !isSeparator(static_cast<uint8_t>(r[i]))) {
              component += r[i];
              continue;
            }
            if (component == "..") depth--;
            else if (!component.empty() && component != ".") depth++;
            ASSERT_GE(depth, 0);
            component.clear();
          }
        }
}

TEST(Paths, NameExtensionAndDirectory) {
  EXPECT_STREQ(nameOf("C:\\dir\\file.txt"), "file.txt");
  EXPECT_STREQ(nameOf("C:readme"), "readme");
  EXPECT_STREQ(nameOf("C:"), "");
  EXPECT_STREQ(nameOf("dir\\"), "");
  EXPECT_STREQ(nameOf("a/b"), "b");
  EXPECT_EQ(std::u16string(nameOf(u"C:\\dir\\f")), u"f");
  EXPECT_EQ(std::u16string(nameOf(u"C:x")), u"x");

  // Only the last component is searched, so a dot in a folder name gives no extension.
  EXPECT_EQ(extensionOf("arc.part1\\file"), nullptr);
  EXPECT_STREQ(extensionOf("a.b\\file.tar.gz"), ".gz");
  // The extension is given without its dot and compared ignoring case.
  EXPECT_TRUE(hasExtension("SETUP.EXE", "exe"));
  EXPECT_FALSE(hasExtension("SETUP.EXEC", "exe"));
  EXPECT_FALSE(hasExtension("setup", "exe"));

  EXPECT_STREQ(lastCharOf("abc"), "c");
  EXPECT_STREQ(lastCharOf(""), "");

  char dir[kPathSize];
  directoryPartOf("a\\b\\c.txt", dir);
  EXPECT_STREQ(dir, "a\\b\\");
  directoryPartOf("c.txt", dir);
  EXPECT_STREQ(dir, "");

  EXPECT_TRUE(hasWildcards("a*", nullptr));
  EXPECT_FALSE(hasWildcards("a*", u"plain"));  // the wide name decides when given
  EXPECT_TRUE(hasWildcards("plain", u"a?"));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
}

TEST(Paths, CutName) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"C:\\dir\\file", "C:\\dir"}, {"C:\\file", "C:\\"}, {"dir\\file", "dir"},
               {"C:file", "C:"},             {"\\file", "\\"},     {"a\\b\\c\\", "a\\b\\c"}};
  // cutName drops the last component but keeps a root separator ("C:\", "\") and strips a trailing
  // separator.
  for (const Case& c : cases) {
    char p[kPathSize];
    std::strcpy(p, c.path);
    cutName(p);
    EXPECT_STREQ(p, c.expected) << c.path;
    std::u16string w = wide(c.path);
    wchar16 wp[kPathSize];
    std::memcpy(wp, w.c_str(), (w.size() + 1) * sizeof(wchar16));
    cutName(wp);
    EXPECT_EQ(std::u16string(wp), wide(c.expected)) << c.path;
  }
}

TEST(Paths, ValidNamesAndReplacement) {
  EXPECT_FALSE(isValidName(""));
  // A colon is allowed only as a drive prefix in the second position.
  EXPECT_TRUE(isValidName("C:name"));
  EXPECT_FALSE(isValidName("ab:c"));
  EXPECT_FALSE(isValidName("a\x01"));
  EXPECT_FALSE(isValidName("a\"b"));
  EXPECT_TRUE(isValidName("plain name.txt"));

  struct Case {
    const char* name;
    bool strict;
    const char* expected;
  } cases[] = {{"a:b?c", false, "a:b_c"}, {"ab:?", false, "ab__"},     {"a<b>|\"*?", false, "a<b>|\"__"},
               {"a<b>|\"*?", true, "a_b_____"}, {"x\x01y\x1f", true, "x_y_"}, {"x\x01y", false, "x\x01y"}};
  // Non-strict mode replaces only ? and * and a colon past the drive position. Strict mode also
  // replaces < > | " and control characters.
  for (const Case& c : cases) {
    char n[64];
    std::strcpy(n, c.name);
    replaceInvalidChars(n, c.strict);
    EXPECT_STREQ(n, c.expected) << c.name;
  }
}

// The wide check follows the narrow one unit for unit; units above 127 are
// ordinary characters.
TEST(Paths, WideNamesPassTheSameCheck) {
  for (const char* name : {"", "C:name", "ab:c", "a.txt:evil", "..:x", "a\x01", "a\"b", "a|b", "plain name.txt",
                           "dir\\sub\\file"}) {
    EXPECT_EQ(isValidName(wide(name).c_str()), isValidName(name)) << name;
  }
  // The full-width colon is an ordinary character; only the ASCII colon counts.
  EXPECT_TRUE(isValidName(u"caf\u00e9 \u4e2d\uff1a.txt"));
  EXPECT_FALSE(isValidName(u"\u00e9\u00e9:x"));
}

// Devices in any component, in any case, before an extension, a stream or
// trailing blanks; names that only begin like one are ordinary.
TEST(Paths, DeviceNames) {
  const char* devices[] = {"CON", "con", "aux.log", "LPT1.bin", "CONIN$", "conout$.txt", "NUL.txt", "nul.tar.gz",
                           "Com1", "com0", "lpt9", "PRN.", "CON ", "com1 .txt", "con:x", "dir\\AUX\\file.txt",
                           "a/b/prn.c", "dir\\nul"};
  const char* ordinary[] = {"", "CONSOLE", "com10", "lpt", "xcon", "con_", "CO.N", "aux-1.log", "COMA", "conin",
                            "CONIN$$", " con", "dir\\console\\x", "nulx\\y", "a.con", "file.nul"};
  // Each name must give the same answer in its narrow and widened forms.
  for (const char* name : devices) {
    EXPECT_TRUE(hasDeviceName(name)) << name;
    EXPECT_TRUE(hasDeviceName(wide(name).c_str())) << name;
  }
  for (const char* name : ordinary) {
    EXPECT_FALSE(hasDeviceName(name)) << name;
    EXPECT_FALSE(hasDeviceName(wide(name).c_str())) << name;
  }
  // A superscript digit counts in UTF-16 only, where it is unambiguous.
  EXPECT_TRUE(hasDeviceName(u"COM\u00b9"));
  EXPECT_TRUE(hasDeviceName(u"x\\lpt\u00b3.txt"));
  EXPECT_FALSE(hasDeviceName(u"COM\u00b4"));
  // The same byte in a narrow name is not taken as a digit.
  EXPECT_FALSE(hasDeviceName("COM\xb9"));
}

TEST(Paths, SlashesRootDriveAndVersion) {
  char src[16] = "a/b/c";
  // With no output buffer the conversion is done in place.
  slashesToBackslashes(src, nullptr, 0);
  EXPECT_STREQ(src, "a\\b\\c");
  char out[10];
  char ten[] = "0123456789";
  std::strcpy(out, "junk");
  // Ten characters plus the terminator do not fit in 10 bytes, so the output is left empty. Nine
  // fit, and the source stays untouched.
  slashesToBackslashes(ten, out, sizeof out);
  EXPECT_STREQ(out, "");
  char nine[] = "01234/678";
  slashesToBackslashes(nine, out, sizeof out);
  EXPECT_STREQ(out, "01234\\678");
  EXPECT_STREQ(nine, "01234/678");

  EXPECT_TRUE(isDriveLetterPath("d:\\x"));
  EXPECT_TRUE(isDriveLetterPath("Z:"));
  EXPECT_FALSE(isDriveLetterPath("1:"));
  EXPECT_FALSE(isDriveLetterPath("\\\\s"));

  char root[kPathSize];
  // A network root needs both server and share, and keeps the trailing separator only when the
  // path has one. A server alone gives an empty root.
  pathRoot("\\\\server\\share\\dir", root);
  EXPECT_STREQ(root, "\\\\server\\share\\");
  pathRoot("\\\\server\\share", root);
  EXPECT_STREQ(root, "\\\\server\\share");
  pathRoot("\\\\server", root);
  EXPECT_STREQ(root, "");
  pathRoot("d:\\x", root);
  EXPECT_STREQ(root, "d:\\");
  pathRoot("relative\\x", root);
  EXPECT_STREQ(root, "");

  char name[32] = "file.txt;3";
  // The number after the last ';' is returned, and the suffix is cut off only when the third
  // argument is true.
  EXPECT_EQ(takeVersionSuffix(name, nullptr, true), 3u);
  EXPECT_STREQ(name, "file.txt");
  char name2[32] = "a;1;12";
  EXPECT_EQ(takeVersionSuffix(name2, nullptr, false), 12u);
  EXPECT_STREQ(name2, "a;1;12");
  char name3[32] = "plain";
  wchar16 wide3[32] = u"plain;7";
  EXPECT_EQ(takeVersionSuffix(name3, wide3, true), 7u);  // the wide number when the narrow gives 0
  EXPECT_EQ(std::u16string(wide3), u"plain");
}

// A double-byte code page where 0x81..0x9F are lead bytes; trail bytes may
// equal "\" (0x5C) or "." (0x2E).
class DoubleByteCodePage : public ::testing::Test {
 protected:
  // Saves the global lead-byte table and marks 0x81 to 0x9F as lead bytes. TearDown restores the
  // table so later tests see it unchanged.
  void SetUp() override {
    saved_ = leadByteTable;
    for (int b = 0; b < 256; b++) leadByteTable.isLead[b] = b >= 0x81 && b <= 0x9F;
    leadByteTable.multiByte = true;
  }
  void TearDown() override { leadByteTable = saved_; }
  LeadByteTable saved_;
};

TEST_F(DoubleByteCodePage, TrailBytesAreNeverSeparatorsOrDots) {
  const char name[] = "dir\\\x81\\x\x82.";  // dir \ [81 5C] x [82 2E]
  EXPECT_STREQ(findCharMb(name, '\\'), name + 3);
  EXPECT_EQ(findLastCharMb(name, '\\'), name + 3);
  EXPECT_EQ(findCharMb("\x81\\", '\\'), nullptr);
  // The only real separator is at index 3, so the name starts at index 4.
  EXPECT_EQ(nameOf(name), name + 4);
  // The dot is a trail byte, so the name has no extension.
  EXPECT_EQ(extensionOf(name), nullptr);
  EXPECT_STREQ(lastCharOf("ab\x81\\"), "\x81\\");
  // A lead byte right before the terminator is a single byte.
  const char tail[] = "a\x81";
  EXPECT_EQ(nextChar(tail + 1), tail + 2);
  // "C:" whose first byte is a lead byte is not a drive prefix.
  EXPECT_STREQ(nameOf("\x81:x"), "\x81:x");
  char replaced[] = "\x81?a?";
  replaceInvalidChars(replaced, false);
  // The first ? follows a lead byte and is kept as its trail byte; only the second is replaced.
  EXPECT_STREQ(replaced, "\x81?a_");
  // A trail byte "\" does not start a component that could name a device.
  EXPECT_FALSE(hasDeviceName("\x81\\con"));
  EXPECT_TRUE(hasDeviceName("\x81x\\con"));
}

}  // namespace
}  // namespace qbx
