// Every shipped translation covers every text either module shows: the
// messages (src/base/messages.def), the dialog texts of the Windows
// module's resources (src/ui/win32/resources/dialogs.rc) and the console
// front end's own texts (the consoleText and consoleTextKey literals of
// src/ui/console). Each also writes in its language's code page and in
// UTF-8, as the packer will write it for either module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "qbxpack/languages.h"
#include "qbxpack/translation_block.h"
#include "qbxpack/translation_source.h"

namespace qbx::pack {
namespace {

struct Text {
  char kind;
  std::string qualifier;
  std::string english;
  bool operator<(const Text& other) const {
    return std::tie(kind, qualifier, english) < std::tie(other.kind, other.qualifier, other.english);
  }
};

std::string sourceDir() {
  const char* dir = std::getenv("QBX_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A C string literal starting at text[at] ('"'); at moves past it.
std::string cLiteral(const std::string& text, size_t& at) {
  std::string out;
  for (at++; at < text.size() && text[at] != '"'; at++) {
    char c = text[at];
    if (c == '\\' && at + 1 < text.size()) {
      c = text[++at];
      c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    out += c;
  }
  at++;
  return out;
}

void skipBlanks(const std::string& text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) at++;
}

std::vector<Text> messageTexts() {
  std::vector<Text> texts;
  const std::string def = readFile(sourceDir() + "/src/base/messages.def");
  for (size_t at = def.find("QBX_MESSAGE("); at != std::string::npos; at = def.find("QBX_MESSAGE(", at)) {
    at = def.find('"', at);
    if (at == std::string::npos) break;
    texts.push_back({'s', "", cLiteral(def, at)});
  }
  return texts;
}

// Every non-empty title and control text, with its dialog ("" is a quote
// in a resource script).
std::vector<Text> dialogTexts() {
  std::vector<Text> texts;
  std::istringstream rc(readFile(sourceDir() + "/src/ui/win32/resources/dialogs.rc"));
  std::string line, dialog;
  while (std::getline(rc, line)) {
    if (line.find(" DIALOGEX ") != std::string::npos) dialog = line.substr(0, line.find(' '));
    const size_t open = line.find('"');
    if (dialog.empty() || open == std::string::npos || line.find("FONT") == 0) continue;
    std::string text;
    size_t at = open + 1;
    for (; at < line.size(); at++) {
      if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"') {
        text += '"';
        at++;
      } else if (line[at] == '"') {
        break;
      } else {
        text += line[at];
      }
    }
    if (!text.empty()) texts.push_back({'$', dialog, text});
  }
  return texts;
}

std::vector<Text> consoleTexts() {
  std::vector<Text> texts;
  for (const char* file : {"console_main.cpp", "console_ui.cpp", "console_options.cpp", "console_inspect.cpp"}) {
    const std::string code = readFile(sourceDir() + "/src/ui/console/" + file);
    for (size_t at = code.find("consoleText"); at != std::string::npos; at = code.find("consoleText", at + 1)) {
      size_t p = at + 11;
      if (code.compare(p, 3, "Key") == 0) p += 3;
      if (p >= code.size() || code[p] != '(') continue;
      p++;
      skipBlanks(code, p);
      if (p >= code.size() || code[p] != '"') continue;  // a variable: its literal is marked where it is set
      std::string english;
      while (p < code.size() && code[p] == '"') {
        english += cLiteral(code, p);
        skipBlanks(code, p);
      }
      texts.push_back({'s', "", english});
    }
  }
  return texts;
}

TEST(TranslationCoverage, EveryShippedTranslationCoversEveryText) {
  std::vector<Text> wanted = messageTexts();
  const std::vector<Text> dialogs = dialogTexts();
  const std::vector<Text> console = consoleTexts();
  // The sources were read: the string table, six dialogs, the console's prompts.
  ASSERT_GE(wanted.size(), 38u);
  ASSERT_GE(dialogs.size(), 30u);
  ASSERT_GE(console.size(), 20u);
  wanted.insert(wanted.end(), dialogs.begin(), dialogs.end());
  wanted.insert(wanted.end(), console.begin(), console.end());

  for (const std::string& language : shippedLanguages()) {
    SCOPED_TRACE(language);
    const std::string path = sourceDir() + "/translations/" + language + ".txt";
    Translation translation;
    std::string error;
    ASSERT_TRUE(readTranslation(path, language, translation, error)) << error;
    std::set<Text> offered;
    for (const TranslationEntry& entry : translation.entries)
      offered.insert({entry.kind, entry.kind == '$' ? entry.qualifier : std::string(), entry.english});
    std::string missing;
    for (const Text& text : wanted)
      if (offered.count(text) == 0) missing += std::string("\n  ") + text.kind + " " + text.qualifier + " \"" + text.english + "\"";
    EXPECT_TRUE(missing.empty()) << path << " has no entry for:" << missing;

    // Right-to-left languages lay the dialogs out mirrored.
    const bool rightToLeft = language == "he" || language == "ar";
    EXPECT_EQ(rightToLeft, offered.count({'$', "LTR", "LTR"}) == 1) << "the LTR entry";

    // Written as the packer writes it for either module.
    for (uint32_t codePage : {windowsCodePageOf(language), 65001u}) {
      Bytes block;
      std::vector<std::string> warnings;
      EXPECT_TRUE(appendTranslationSection(translation, codePage, block, error, warnings)) << error;
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
  }
}

}  // namespace
}  // namespace qbx::pack
