// The translated-message table: keys, the search for the block in the
// program file, decoding and lookups.
#include "driver/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "base/messages.h"

namespace qbx {
namespace {

// A program file in memory.
class MemoryReader final : public BlockReader {
 public:
  // Serves a program file from a string, counting each call to read.
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t tell() override { return position_; }
  int32_t read(void* buffer, int32_t size) override {
    // Reads are clamped to the bytes left, so a read at the end returns 0 rather than failing.
    size_t n = std::min<size_t>(static_cast<size_t>(size), bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    reads++;
    return static_cast<int32_t>(n);
  }
  bool seekTo(int64_t position) override {
    // Seeking to exactly the end is allowed; a position before the start or past the end is
    // refused and leaves the position unchanged.
    if (position < 0 || static_cast<size_t>(position) > bytes_.size()) return false;
    position_ = static_cast<size_t>(position);
    return true;
  }
  int reads = 0;

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// The block's marker: three asterisks in front, two behind.
const std::string kMarker = "***messages**";
// The archive signature, assembled here so the test binary itself does not
// matter to anyone's search.
const std::string kSignature = std::string("Qbx!") + '\x1a' + '\x07' + '\0';

std::string filler(size_t n) { return std::string(n, 'x'); }

// The output buffer is outSize bytes and is read back up to its terminator, so a truncated copy
// shows as a shorter string.
std::string translate(const MessageTable& table, const char* text, const char* qualifier,
                      TranslationKind kind, int32_t outSize = 1024) {
  std::vector<char> out(static_cast<size_t>(outSize));
  table.translate(text, out.data(), outSize, qualifier, kind);
  return out.data();
}

TEST(TranslationKey, IsTheCrcOfPrefixQualifierAndText) {
  // Expected values from an independent CRC-32 (zlib's, over the same bytes).
  struct Case {
    const char* text;
    const char* qualifier;
    TranslationKind kind;
    const char* key;
  } cases[] = {
      {"Close", nullptr, TranslationKind::StringTableText, "28968711"},
      {"", nullptr, TranslationKind::StringTableText, "1b0ecf0b"},
      {"Install", "STARTDLG", TranslationKind::DialogText, "077e53df"},
      {"LTR", "LTR", TranslationKind::DialogText, "50a17ae8"},
      {"", "STARTDLG", TranslationKind::DialogText, "3478d231"},
      {"Errors encountered while performing the operation\nLook at the information window for "
       "more details",
       nullptr, TranslationKind::StringTableText, "f819b84b"},
  };
  for (const Case& c : cases) {
    // A key is eight lowercase hexadecimal digits plus the terminator.
    char key[9];
    translationKey(c.text, c.qualifier, c.kind, key);
    EXPECT_STREQ(c.key, key) << c.text;
  }
}

TEST(MessageTableLoad, FindsTheMarkerWhereverItLiesInTheFirst512KiB) {
  const std::string block = kMarker + "\r\n28968711=\"Schliessen\"\r\n";
  // Offsets around the first chunk border (8192, chunks overlap by 16) and
  // deep into the search range.
  for (size_t offset : {size_t{0}, size_t{8180}, size_t{8185}, size_t{8190}, size_t{8192},
                        size_t{16370}, size_t{300000}}) {
    // Chunks of 8192 bytes that overlap by 16 start 8176 bytes apart. A marker at 8185 runs to
    // 8198, past the first chunk's end, and is found only because the second chunk starts at 8176.
    // At 16370 the marker likewise straddles the second chunk's end (16368) and is found in the
    // third chunk, which starts at 16352.
    MemoryReader reader(filler(offset) + block + filler(100));
    MessageTable table;
    ASSERT_TRUE(table.loadFrom(reader)) << offset;
    EXPECT_EQ("Schliessen", translate(table, "Close", nullptr, TranslationKind::StringTableText))
        << offset;
  }
}

TEST(MessageTableLoad, NoBlockWhenTheArchiveComesFirstOrTheMarkerIsTooFar) {
  const std::string block = kMarker + "\n28968711=\"Schliessen\"\n";
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"signature before the marker", filler(5000) + kSignature + filler(50) + block},
      {"signature across a chunk border", filler(8189) + kSignature + block},
      {"beyond the chunks searched",
       filler(kMessageSearchChunks * (kMessageChunkSize - kMessageChunkOverlap) + 100) + block},
      {"no marker at all", filler(20000)},
      {"a file shorter than 16 bytes", "***messages"},
  };
  // Reaching the archive's signature ends the search, even when a chunk border splits the
  // signature: at 8189 it spans 8189 to 8196, across 8192. After a failed load the table holds no
  // block and every lookup returns the English text.
  for (const Case& c : cases) {
    MemoryReader reader(c.file);
    MessageTable table;
    EXPECT_FALSE(table.loadFrom(reader)) << c.what;
    EXPECT_FALSE(table.hasBlock()) << c.what;
    EXPECT_EQ("Close", translate(table, "Close", nullptr, TranslationKind::StringTableText));
  }
}

TEST(MessageTableLoad, TheModulesOwnOneAsteriskCopyIsNotTheMarker) {
  // The module holds "*messages***" (from which it builds the marker); that
  // copy must not be taken, the real block further on must.
  std::string file = filler(100) + "\0*messages***\0"s + filler(3000) + kMarker +
                     "\n28968711=\"Fermer\"\n";
  MemoryReader reader(file);
  MessageTable table;
  ASSERT_TRUE(table.loadFrom(reader));
  // data() points at the start of the block, so its first 13 bytes are the full marker and not the
  // one-asterisk copy 3000 bytes earlier.
  EXPECT_EQ(0, std::strncmp(table.data(), "***messages**", 13));
  EXPECT_EQ("Fermer", translate(table, "Close", nullptr, TranslationKind::StringTableText));

  // A file holding only the one-asterisk copy has no block at all.
  MemoryReader onlyCopy(filler(100) + "x*messages***x" + filler(3000));
  EXPECT_FALSE(table.loadFrom(onlyCopy));
}

TEST(MessageTableLoad, ReadsAtMost64KiBAndStopsAtAZeroByte) {
  std::string tail = "\n28968711=\"late\"\n";
  MemoryReader big(kMarker + "\n" + filler(70000) + tail);
  MessageTable table;
  ASSERT_TRUE(table.loadFrom(big));
  // The block is cut at 65536 bytes, so the entry placed after 70000 filler bytes lies outside it
  // and "Close" stays English.
  EXPECT_EQ(65536, table.size());
  EXPECT_EQ("Close", translate(table, "Close", nullptr, TranslationKind::StringTableText));

  MemoryReader zero(kMarker + "\n" + std::string("\0", 1) + tail);
  ASSERT_TRUE(table.loadFrom(zero));
  // A zero byte ends the block: the 13-byte marker plus its line end give 14 bytes, and the entry
  // after the zero is never seen.
  EXPECT_EQ(14, table.size());
  EXPECT_EQ("Close", translate(table, "Close", nullptr, TranslationKind::StringTableText));
}

class MessageTableEntries : public ::testing::Test {
 protected:
  // Each load puts the marker and a CRLF in front of the entry lines and replaces whatever block
  // the table held before.
  void load(const std::string& lines) {
    const std::string block = kMarker + "\r\n" + lines;
    ASSERT_TRUE(table.loadFromBytes(block.data(), static_cast<int32_t>(block.size())));
  }
  std::string message(const char* text, int32_t outSize = kMessageTextSize) {
    return translate(table, text, nullptr, TranslationKind::StringTableText, outSize);
  }
  MessageTable table;
};

TEST_F(MessageTableEntries, FirstOfTwoEqualKeysWins) {
  // Comment lines and empty lines are skipped, and when a key repeats, the earlier entry is the
  // one returned.
  load("; a comment line\n28968711=\"first\"\r\n\r\n28968711=\"second\"\n");
  EXPECT_EQ("first", message("Close"));
}

TEST_F(MessageTableEntries, TextEndsAtTheLastDoubleQuoteOfTheLine) {
  // The text runs from the quote after '=' to the last quote on the line, so inner quotes stay and
  // whatever follows the last quote is dropped.
  load("28968711=\"say \"hi\" now\" trailing\n1b0ecf0b=\"empty key\"");
  EXPECT_EQ("say \"hi\" now", message("Close"));
  // The last line of the block has no line end.
  EXPECT_EQ("empty key", message(""));
}

TEST_F(MessageTableEntries, EscapesAreResolvedAnywhere) {
  // \n, \t, \\, \" and \r are decoded; an unknown escape such as \x keeps both the backslash and
  // the letter.
  load("28968711=\"one\\ntwo\\tthree\\\\four\\\"five\\rsix\\xseven\"\n");
  EXPECT_EQ("one\ntwo\tthree\\four\"five\rsix\\xseven", message("Close"));
}

TEST_F(MessageTableEntries, EscapedQuoteBeforeTheEndIsPartOfTheText) {
  // \" is a plain quote once decoded, so it is the last quote of the line.
  load("28968711=\"tail quote \\\"\"\n");
  EXPECT_EQ("tail quote \"", message("Close"));
}

// An entry counts only when eight hex digits start the line, '=' follows at once, and the value
// has an opening and a closing quote. Each broken line here is skipped, so the last line supplies
// the text.
TEST_F(MessageTableEntries, MalformedLinesAreIgnored) {
  load("28968711 = \"blank before equals\"\n"
       "28968711=no quotes\n"
       "28968711=\"no closing quote\n"
       "2896871=\"seven digits\"\n"
       "x28968711=\"not at line start\"\n"
       "28968711=\"good\"\n");
  EXPECT_EQ("good", message("Close"));
}

TEST_F(MessageTableEntries, KeysOfUppercaseDigitsDoNotMatch) {
  // Keys are matched as lowercase text, so this uppercase spelling of the key for Install in
  // STARTDLG finds nothing and the English text comes back.
  load("077E53DF=\"upper\"\n");
  EXPECT_EQ("Install", translate(table, "Install", "STARTDLG", TranslationKind::DialogText));
}

TEST_F(MessageTableEntries, TheOutputBufferBoundsTheCopy) {
  load("28968711=\"" + std::string(600, 'y') + "\"\n");
  // The copy stops one byte short of the buffer to leave room for the terminator: 256 bytes hold
  // 255 characters.
  EXPECT_EQ(std::string(255, 'y'), message("Close", 256));
  EXPECT_EQ(std::string(600, 'y'), message("Close", 1024));
  // In place: the text buffer is also the output.
  char buffer[16] = "Close";
  // The text and the output share one buffer; the 15 characters copied show that the key is taken
  // from "Close" before the copy overwrites it.
  table.translate(buffer, buffer, sizeof buffer, nullptr, TranslationKind::StringTableText);
  EXPECT_EQ(std::string(15, 'y'), buffer);
}

TEST_F(MessageTableEntries, DialogScaleAndDirection) {
  // '$' + "STARTDLG" + "" and '$' + "LTR" + "LTR".
  load("3478d231=\"150*100\"\n50a17ae8=\"RTL\"\n");
  int32_t h = 0, v = 0;
  table.dialogScale("STARTDLG", &h, &v);
  EXPECT_EQ(150, h);
  EXPECT_EQ(100, v);
  // A dialog without an entry gets 100 for both directions.
  table.dialogScale("LICENSEDLG", &h, &v);
  EXPECT_EQ(100, h);
  EXPECT_EQ(100, v);
  EXPECT_TRUE(table.translatesToRightToLeft());

  struct Case {
    const char* value;
    int32_t h, v;
  } cases[] = {{"120*110", 120, 110}, {"*80", 0, 80}, {"90*", 90, 0},
               {"x*y", 0, 0},         {"200", 100, 100}, {" 120*110", 0, 110}};
  for (const Case& c : cases) {
    load(std::string("3478d231=\"") + c.value + "\"\n");
    table.dialogScale("STARTDLG", &h, &v);
    EXPECT_EQ(c.h, h) << c.value;
    EXPECT_EQ(c.v, v) << c.value;
    // Each load replaces the earlier block, so the "RTL" entry is gone and the direction is no
    // longer right to left.
    EXPECT_FALSE(table.translatesToRightToLeft());
  }
}

TEST(MessageTableTranslator, LoadMessageGoesThroughTheTable) {
  const std::string block = kMarker + "\n28968711=\"Schliessen\"\n1b0ecf0b=\"(leer)\"\n";
  // messageTable is shared by the whole process, and once the translator is installed, loadMessage
  // looks up each message through it.
  ASSERT_TRUE(messageTable.loadFromBytes(block.data(), static_cast<int32_t>(block.size())));
  installMessageTranslator();
  EXPECT_STREQ("Schliessen", loadMessage(MsgClose));
  // MsgError has no entry in the block, so its English text is returned.
  EXPECT_STREQ("Error", loadMessage(MsgError));
  // An identifier without text is looked up by the key of the prefix alone.
  EXPECT_STREQ("(leer)", loadMessage(122));
  // The translator is removed and the table cleared, so later code gets the English texts again.
  setMessageTranslator(nullptr);
  messageTable.clear();
  EXPECT_STREQ("Close", loadMessage(MsgClose));
}

}  // namespace
}  // namespace qbx

namespace qbx {
namespace {

// A section of a multi-language block: its marker line with the language
// and code page, one entry for "Close", and the zero byte that ends it.
std::string section(const char* language, uint32_t codePage, const char* close) {
  // The key comes from translationKey, so the section's entry matches whatever key "Close" is
  // given.
  char key[9];
  translationKey("Close", nullptr, TranslationKind::StringTableText, key);
  std::string text = kMarker + " language=" + language + " code-page=" + std::to_string(codePage) + "\r\n";
  // The trailing zero byte divides this section from the next marker.
  return text + key + "=\"" + close + "\"\r\n" + '\0';
}

std::string loadedClose(const std::string& file, const char* languages, uint32_t codePage) {
  MemoryReader reader(file);
  MessageTable table;
  LanguagePreference preference;
  preference.languages = languages;
  preference.codePage = codePage;
  table.loadFrom(reader, preference);
  // The translation and the chosen language are joined with '|'; language() is empty when no
  // declared language was taken.
  return translate(table, "Close", nullptr, TranslationKind::StringTableText) + "|" + table.language();
}

TEST(MessageTableLanguages, TheUsersLanguageWhoseCodePageTheSystemShows) {
  const std::string file = filler(3000) + section("de", 1252, "Schliessen") + section("ru", 1251, "Zakryt") +
                           section("pt-BR", 1252, "Fechar") + section("zh-CN", 936, "Guanbi") + kSignature;
  // A section is taken only when its language is in the user's colon-separated list and its code
  // page equals the system's. The list is tried in order, and English wins over any entry after
  // it. Letter case does not matter, and pt-PT takes pt-BR, but zh-TW does not take zh-CN. With no
  // match the texts stay English.
  struct Case {
    const char* languages;
    uint32_t codePage;
    const char* expected;
  } cases[] = {
      {"de-DE", 1252, "Schliessen|de"},
      {"ru-RU", 1251, "Zakryt|ru"},
      // Russian on a Western system would show as mojibake: English.
      {"ru-RU", 1252, "Close|"},
      {"fr-FR:de", 1252, "Schliessen|de"},   // the first offered of the user's list
      {"en-GB:de", 1252, "Close|"},          // English comes before German for this user
      {"pt-PT", 1252, "Fechar|pt-BR"},       // the same language, another country
      {"PT-br", 1252, "Fechar|pt-BR"},
      {"zh-CN", 936, "Guanbi|zh-CN"},
      {"zh-TW", 936, "Close|"},              // the other script
      {"ja-JP", 932, "Close|"},
      {"", 1252, "Close|"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, loadedClose(file, c.languages, c.codePage)) << c.languages;
}

TEST(MessageTableLanguages, OneSectionIsShownWhateverItDeclares) {
  // A block of one language behaves as a block always did; one made before
  // sections existed declares nothing and ends at the archive's zero byte.
  EXPECT_EQ("Zakryt|ru", loadedClose(section("ru", 1251, "Zakryt") + kSignature, "de-DE", 1252));
  // The declarations are cut from the marker line, and pop_back removes the section's zero byte,
  // so the block runs on to the zero byte that ends kSignature.
  std::string old = section("ru", 1251, "Zakryt");
  old = kMarker + " made by hand" + old.substr(old.find("\r\n"));
  old.pop_back();
  // With a single section the user's language and code page do not matter, and a section that
  // declares nothing reports an empty language.
  EXPECT_EQ("Zakryt|", loadedClose(old + kSignature, "de", 1252));
  // A zero byte that is not followed by a marker ends the block.
  EXPECT_EQ("Zakryt|ru", loadedClose(section("ru", 1251, "Zakryt") + "x" + section("de", 1252, "S"), "de", 1252));
}

TEST(MessageTableLanguages, SectionsAfterTheLastCountedOneAreNotLookedAt) {
  std::string file;
  // kMaxLanguageSections French sections fill the count, so the German section after them is never
  // read and a German user gets English.
  for (int i = 0; i < kMaxLanguageSections; i++) file += section("fr", 1252, "Fermer");
  file += section("de", 1252, "Schliessen");
  EXPECT_EQ("Close|", loadedClose(file, "de", 1252));
  EXPECT_EQ("Fermer|fr", loadedClose(file, "fr", 1252));
}

TEST(MessageTableLanguages, MarkerLineDeclarations) {
  struct Case {
    const char* line;
    const char* language;
    uint32_t codePage;
  } cases[] = {
      {" language=pt-BR code-page=1252\r\nx", "pt-BR", 1252},
      {"  code-page=65001   language=ja", "ja", 65001},
      {" made by a script", "", 0},
      {" language=d\"e code-page=12x2", "", 0},          // not a tag, not a number
      {" language=de\ncode-page=1252", "de", 0},         // the line ends first
      {" code-page=99999999999 language=abcdefghijklmnopqrstuvwxyzabcdefghijklm", "", 0},
  };
  for (const Case& c : cases) {
    // readSectionLabel takes the text after the marker and its length. The declarations may come
    // in either order, separated by blanks, and parsing stops at the line end.
    SectionLabel label = readSectionLabel(c.line, static_cast<int32_t>(std::strlen(c.line)));
    // A value that is not a plain tag or number, or is too long or too large, leaves that field
    // empty or 0 rather than partly read.
    EXPECT_STREQ(c.language, label.language) << c.line;
    EXPECT_EQ(c.codePage, label.codePage) << c.line;
  }
}

TEST(MessageTableFormats, AMessageTranslationMustAskForTheSameArguments) {
  char cannotOpen[9], close[9], scale[9];
  translationKey("Cannot open %s", nullptr, TranslationKind::StringTableText, cannotOpen);
  translationKey("Close", nullptr, TranslationKind::StringTableText, close);
  translationKey("", "STARTDLG", TranslationKind::DialogText, scale);
  struct Case {
    const char* key;
    const char* translated;
    const char* english;
    const char* expected;
  } cases[] = {
      {cannotOpen, "%s kann nicht geoeffnet werden", "Cannot open %s", "%s kann nicht geoeffnet werden"},
      {cannotOpen, "Kann %s %s nicht oeffnen", "Cannot open %s", "Cannot open %s"},
      {cannotOpen, "Kann nicht oeffnen", "Cannot open %s", "Cannot open %s"},
      {cannotOpen, "%n%s", "Cannot open %s", "Cannot open %s"},
      {cannotOpen, "%d", "Cannot open %s", "Cannot open %s"},
      {cannotOpen, "100%% %s", "Cannot open %s", "100%% %s"},
      {close, "50 % zu", "Close", "Close"},  // "% z" would read an argument
      {close, "Zu %", "Close", "Close"},
  };
  // A translated message is used only when its conversion specifiers match the English text's in
  // kind and number; otherwise the English text is returned. "%%" is a literal percent and passes.
  // "%n", "%d" in place of "%s", a missing or extra "%s", and a lone '%' at the end are all
  // refused.
  for (const Case& c : cases) {
    MessageTable table;
    std::string block = kMarker + "\r\n" + c.key + "=\"" + c.translated + "\"\r\n";
    ASSERT_TRUE(table.loadFromBytes(block.data(), static_cast<int32_t>(block.size())));
    EXPECT_EQ(c.expected, translate(table, c.english, nullptr, TranslationKind::StringTableText)) << c.translated;
  }
  // Dialog texts are no formats.
  MessageTable table;
  std::string block = kMarker + "\r\n" + scale + "=\"120%*100\"\r\n";
  ASSERT_TRUE(table.loadFromBytes(block.data(), static_cast<int32_t>(block.size())));
  EXPECT_EQ("120%*100", translate(table, "", "STARTDLG", TranslationKind::DialogText));
}

}  // namespace
}  // namespace qbx
