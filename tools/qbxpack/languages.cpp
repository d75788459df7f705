/*
 * Provides the languages an installer can use and the Windows code page for each one, and finds
 * the shipped translation files on disk. Tags are checked by `isLanguageTag` before any code-page
 * lookup, so a malformed tag gets code page 0. Paths are moved between UTF-8 strings and
 * `std::filesystem` through `std::u8string`, so non-ASCII folder names keep their bytes.
 */
#include "qbxpack/languages.h"

#include <filesystem>

#include "qbxpack/program_folder.h"

namespace qbx::pack {
namespace {

// Lowers ASCII letters only; every other byte, including each byte of a UTF-8 sequence, passes
// through unchanged.
std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One row of the lookup table, matched against the lowered primary subtag of a tag.
struct CodePageOf {
  const char* language;  // primary subtag
  uint32_t codePage;
};

// Windows' ANSI code page by language.
constexpr CodePageOf kCodePages[] = {
    {"af", 1252}, {"ca", 1252}, {"da", 1252}, {"de", 1252}, {"en", 1252}, {"es", 1252}, {"eu", 1252},
    {"fi", 1252}, {"fr", 1252}, {"ga", 1252}, {"gl", 1252}, {"id", 1252}, {"is", 1252}, {"it", 1252},
    {"ms", 1252}, {"nb", 1252}, {"nl", 1252}, {"nn", 1252}, {"no", 1252}, {"pt", 1252}, {"sq", 1250},
    {"sv", 1252}, {"cs", 1250}, {"hr", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"sk", 1250},
    {"sl", 1250}, {"bg", 1251}, {"be", 1251}, {"mk", 1251}, {"ru", 1251}, {"uk", 1251}, {"kk", 1251},
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
    {"et", 1257}, {"lt", 1257}, {"lv", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
};

// Chinese: the simplified script (936) unless the tag names the
// traditional one or a region that writes it (950).
uint32_t chineseCodePage(const std::string& tag) {
  // A subtag counts only when it is whole: "zh-Hant-CN" lowers to "zh-hant-cn", where "-hant" is
  // followed by '-', so it gives 950, while "zh-hantx" gives 936.
  const std::string t = lower(tag);
  for (const char* sub : {"-hant", "-tw", "-hk", "-mo"}) {
    const std::string s = sub;
    size_t at = t.find(s);
    if (at != std::string::npos && (at + s.size() == t.size() || t[at + s.size()] == '-')) return 950;
  }
  return 936;
}

// Builds the path from the UTF-8 bytes as `char8_t`, so the path is decoded as UTF-8 and not in
// the narrow locale's encoding.
std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

const std::vector<std::string>& shippedLanguages() {
  // Built once on first call and shared by every caller after that.
  static const std::vector<std::string> languages = {"de", "fr", "es", "it", "pt-BR", "nl", "pl",
                                                     "ru", "tr", "ja", "zh-CN", "ko", "he", "ar"};
  return languages;
}

bool isLanguageTag(const std::string& tag) {
  // Counts the leading ASCII letters, which form the primary subtag; "en-US" gives 2 and "english"
  // gives 7, which is rejected.
  size_t letters = 0;
  while (letters < tag.size() && ((tag[letters] >= 'a' && tag[letters] <= 'z') || (tag[letters] >= 'A' && tag[letters] <= 'Z')))
    letters++;
  // An empty tag fails here with 0 letters, so `tag.back()` below is never reached on an empty
  // string.
  if (letters < 2 || letters > 3 || tag.size() > 35) return false;
  for (char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return tag.back() != '-' && tag.find("--") == std::string::npos;
}

uint32_t windowsCodePageOf(const std::string& tag) {
  if (!isLanguageTag(tag)) return 0;
  // When there is no '-', `find` returns npos and `substr` takes the whole tag, so "pl" and
  // "pl-PL" both look up "pl".
  const std::string primary = lower(tag.substr(0, tag.find('-')));
  if (primary == "zh") return chineseCodePage(tag);
  // Serbian in Cyrillic or in Latin letters.
  if (primary == "sr") return lower(tag).find("-latn") != std::string::npos ? 1250 : 1251;
  // Linear scan in table order; the first entry whose subtag matches gives the code page.
  for (const CodePageOf& entry : kCodePages)
    if (primary == entry.language) return entry.codePage;
  return 0;
}

std::vector<std::string> translationFolders() {
  std::vector<std::string> folders;
  const std::string own = programFolder();
  // With no known program folder, no folders are searched and every lookup fails.
  if (own.empty()) return folders;
  const std::filesystem::path folder = pathOf(own);
  folders.push_back(textOf(folder / "translations"));
  folders.push_back(textOf(folder.parent_path() / "translations"));
  return folders;
}

std::string findShippedTranslation(const std::string& tag) {
  for (const std::string& folder : translationFolders()) {
    std::error_code ec;
    const std::filesystem::path file = pathOf(folder) / pathOf(tag + ".txt");
    // The `error_code` overload reports a missing or unreadable folder as no file instead of
    // throwing, and the search moves on to the next folder.
    if (std::filesystem::is_regular_file(file, ec)) return textOf(file);
  }
  return std::string();
}

}  // namespace qbx::pack
