// The packer's translations: the source format, the block it writes in a
// code page or in UTF-8, and what the module reads back from it.
#include "qbxpack/translation_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/message_table.h"
#include "qbxpack/language_options.h"
#include "qbxpack/languages.h"
#include "qbxpack/text_encoding.h"

namespace qbx::pack {
namespace {

// Builds a translation in the given language (German by default) with the source name "test.txt".
// A parse failure fails the test and prints the parser's error, but the translation is still
// returned with whatever entries were parsed.
Translation parsed(const std::string& source, const char* language = "de") {
  Translation translation;
  translation.language = language;
  translation.source = "test.txt";
  std::string error;
  EXPECT_TRUE(parseTranslationSource(source, translation.entries, error)) << error;
  return translation;
}

// The module's view of one section.
std::string lookUp(const Bytes& block, const char* text, const char* qualifier, TranslationKind kind) {
  // Loads the block as the module does and translates into a 1024-byte buffer. The returned text
  // is what the module would show for that key.
  MessageTable table;
  EXPECT_TRUE(table.loadFromBytes(block.data(), static_cast<int32_t>(block.size())));
  char out[1024];
  table.translate(text, out, sizeof out, qualifier, kind);
  return out;
}

// Exercises the format's rules. Lines starting with # are comments, and CRLF is accepted. Each
// entry is a kind line ("s", or "$ DIALOG"), then the English line, then the translation, with
// blank lines between entries. "$ STARTDLG *" with an empty English line holds the dialog's
// "width*height" scale. In a translation, \n becomes a line break, while the backslash in C:\Temp
// stays as written.
const char kGerman[] =
    "# a comment\n"
    "$ STARTDLG\r\n"
    "Install\n"
    "Installieren\n"
    "\n"
    "# comments may stand between entries\n"
    "s\n"
    "Some installation files are corrupt.\\nPlease download a fresh copy and retry the installation\n"
    "Einige Dateien sind besch\xC3\xA4" "digt.\\nBitte laden Sie sie neu: C:\\Temp \"ok\"\n"
    "\n"
    "$ STARTDLG *\n"
    "\n"
    "115*100\n"
    "\n"
    "s\n"
    "Install to %s? [Y/n] \n"
    "Nach %s installieren? [J/n] \n";

TEST(TranslationSection, WhatTheModuleReadsBack) {
  Translation german = parsed(kGerman);
  ASSERT_EQ(4u, german.entries.size());
  EXPECT_EQ(2, german.entries[0].line);
  EXPECT_EQ("STARTDLG", german.entries[2].qualifier);
  std::vector<std::string> warnings;
  std::string error;
  // The same translation is written once in code page 1252 and once in UTF-8 (65001), each into a
  // fresh block.
  for (uint32_t codePage : {1252u, 65001u}) {
    Bytes block;
    ASSERT_TRUE(appendTranslationSection(german, codePage, block, error, warnings)) << error;
    EXPECT_EQ(0, block.back());
    // The ä encodes as the single byte 0xE4 in 1252 and as two bytes in UTF-8.
    const std::string umlaut = codePage == 1252 ? "\xE4" : "\xC3\xA4";
    EXPECT_EQ("Installieren", lookUp(block, "Install", "STARTDLG", TranslationKind::DialogText));
    // The English key is looked up with a real line break, because the escape is decoded on both
    // sides; the quotes and the lone backslash come back unchanged.
    EXPECT_EQ("Einige Dateien sind besch" + umlaut + "digt.\nBitte laden Sie sie neu: C:\\Temp \"ok\"",
              lookUp(block, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation",
                     nullptr, TranslationKind::StringTableText));
    // A trailing space is kept in both the key and the translation.
    EXPECT_EQ("Nach %s installieren? [J/n] ",
              lookUp(block, "Install to %s? [Y/n] ", nullptr, TranslationKind::StringTableText));
    MessageTable table;
    table.loadFromBytes(block.data(), static_cast<int32_t>(block.size()));
    int32_t horizontal = 0, vertical = 0;
    // "115*100" comes back as horizontal 115 and vertical 100.
    table.dialogScale("STARTDLG", &horizontal, &vertical);
    EXPECT_EQ(115, horizontal);
    EXPECT_EQ(100, vertical);
  }
  // Warnings from both passes collect in one vector, and neither pass may add any.
  EXPECT_TRUE(warnings.empty());
}

TEST(TranslationSection, ADoubleByteCharacterEndingInABackslashStaysWhole) {
  // U+30BD is 0x83 0x5C in code page 932: its second byte is a backslash,
  // and one followed by "n" must not become a line break.
  Translation japanese = parsed("s\nClose\n\xE3\x82\xBDn\\n\xE3\x82\xBD\n", "ja");
  Bytes block;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(appendTranslationSection(japanese, 932, block, error, warnings)) << error;
  // Only the "\n" between the two characters becomes a line break; the "n" right after the first
  // 0x83 0x5C stays a letter.
  EXPECT_EQ("\x83\x5Cn\n\x83\x5C", lookUp(block, "Close", nullptr, TranslationKind::StringTableText));
}

TEST(TranslationSection, EntriesThatCannotBeWritten) {
  struct Case {
    const char* source;
    uint32_t codePage;
    const char* error;  // a part of the message
  } cases[] = {
      {"s\nCannot open %s\n%s %s\n", 1252, "line 1: the translation of \"Cannot open %s\" must keep its placeholders"},
      {"\n\ns\nCannot open %s\nNicht zu oeffnen\n", 1252, "line 3: the translation of \"Cannot open %s\" must keep"},
      {"s\nClose\nZamknij \xC5\x82\n", 1252, "code page 1252 has no form for U+0142"},
      {"s\nClose\n\xFF\n", 1250, "not UTF-8"},
      {"s\nClose\n \n", 1252, ""},  // a blank is a translation (no error)
      {"$ STARTDLG *\n\n115\n", 1252, "the scale of dialog STARTDLG is \"width*height\""},
      {"$ STARTDLG *\n\n-5*100\n", 1252, "the scale of dialog STARTDLG"},
  };
  for (const Case& c : cases) {
    Translation translation = parsed(c.source);
    Bytes block;
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = appendTranslationSection(translation, c.codePage, block, error, warnings);
    // An empty expected error means the entry must be written. std::string::find("") returns 0, so
    // the check on the next line always passes in that case.
    EXPECT_EQ(*c.error == 0, ok) << c.source;
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

TEST(TranslationSection, TheFirstOfTwoTranslationsCountsAndTheSizeIsBounded) {
  std::vector<std::string> warnings;
  std::string error;
  Bytes block;
  ASSERT_TRUE(appendTranslationSection(parsed("s\nClose\nZu\n\ns\nClose\nSchliessen\n"), 1252, block, error, warnings));
  EXPECT_EQ("Zu", lookUp(block, "Close", nullptr, TranslationKind::StringTableText));
  ASSERT_EQ(1u, warnings.size());
  EXPECT_NE(std::string::npos, warnings[0].find("line 5: \"Close\" is translated twice"));

  // A section the module would cut is refused.
  std::string big;
  // Each of the 700 entries adds 90 translated bytes plus about 7 bytes of English key. That is
  // roughly 63000 plus 5500 bytes, already past 65536 before any framing.
  for (int i = 0; i < 700; i++) big += "s\nText " + std::to_string(i) + "\n" + std::string(90, 'x') + "\n\n";
  block.clear();
  EXPECT_FALSE(appendTranslationSection(parsed(big), 1252, block, error, warnings));
  EXPECT_NE(std::string::npos, error.find("at most 65536 per language")) << error;
}

TEST(TranslationSource, MalformedSources) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"s\nClose\n", "line 1: an entry needs three lines"},
      {"x\nClose\nZu\n", "line 1: the kind is"},
      {"s STARTDLG\nClose\nZu\n", "line 1: the kind is"},
      {"$\nClose\nZu\n", "line 1: the kind is"},
      {"$ STARTDLG *\n100\n115*100\n", "line 2: a dialog's scale has an empty English line"},
  };
  for (const Case& c : cases) {
    std::vector<TranslationEntry> entries;
    std::string error;
    // Kind lines are rejected unless they are exactly "s" or "$ NAME". A scale entry must have an
    // empty English line, and an entry cut short after two lines fails.
    EXPECT_FALSE(parseTranslationSource(c.source, entries, error)) << c.source;
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }
}

TEST(TranslationBlock, SectionsForEveryLanguageInTheirCodePages) {
  // Region and script subtags are looked through: zh-CN gives 936 while zh-Hant-HK gives 950. An
  // unknown tag or the one-letter "d" gives 0.
  EXPECT_EQ(1250u, windowsCodePageOf("pl"));
  EXPECT_EQ(1251u, windowsCodePageOf("ru-RU"));
  EXPECT_EQ(936u, windowsCodePageOf("zh-CN"));
  EXPECT_EQ(950u, windowsCodePageOf("zh-Hant-HK"));
  EXPECT_EQ(1252u, windowsCodePageOf("pt-BR"));
  EXPECT_EQ(0u, windowsCodePageOf("xx"));
  EXPECT_EQ(0u, windowsCodePageOf("d"));
  // With true, Russian gets UTF-8 instead of its 1251.
  EXPECT_EQ(65001u, translationCodePage("ru", true));
  for (const std::string& tag : shippedLanguages()) EXPECT_NE(0u, windowsCodePageOf(tag)) << tag;
}

TEST(LanguageOptions, TagsFilesAndReplacements) {
  LanguageOptions options;
  std::string error;
  // Tags are lowercased as they are stored: "RU" is kept as "ru".
  EXPECT_TRUE(options.addLanguages("de,RU", error));
  EXPECT_EQ((std::vector<std::string>{"de", "ru"}), options.shipped);
  // An empty item between commas is refused, as is an unknown tag.
  EXPECT_FALSE(options.addLanguages("de,,ru", error));
  EXPECT_FALSE(options.addLanguages("xx", error));
  EXPECT_NE(std::string::npos, error.find("give your own with --translation")) << error;
  // Without "tag=", the language comes from the file's base name. "translation.final" is no
  // language, so it is refused.
  EXPECT_TRUE(options.addTranslation("some/where/pt-BR.txt", error));
  EXPECT_TRUE(options.addTranslation("de=mine.txt", error));
  EXPECT_FALSE(options.addTranslation("translation.final.txt", error));
  ASSERT_EQ(2u, options.own.size());
  EXPECT_EQ("pt-BR", options.own[0].language);
  EXPECT_EQ("de", options.own[1].language);
  EXPECT_EQ("mine.txt", options.own[1].path);

  // The author's German replaces the shipped one; Russian is looked for
  // beside the packer (this test program has no translations beside it).
  std::vector<TranslationFile> files;
  // Only German stays shipped, so resolving does not need a Russian file beside the test program.
  options.shipped = {"de"};
  ASSERT_TRUE(options.resolve(files, error)) << error;
  ASSERT_EQ(2u, files.size());
  // The author's file takes the shipped German's place, ahead of the author-only pt-BR.
  EXPECT_EQ("mine.txt", files[0].path);
  EXPECT_EQ("pt-BR", files[1].language);
  options.own.push_back({"pt-br", "other.txt"});
  // "pt-br" clashes with "pt-BR", so tags are compared without regard to case.
  EXPECT_FALSE(options.resolve(files, error));
  EXPECT_NE(std::string::npos, error.find("two translations for the language pt-br")) << error;
}

}  // namespace
}  // namespace qbx::pack
