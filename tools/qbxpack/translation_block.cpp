/*
 * Builds the translation block that an installer reads. For each translation file, it picks the
 * language's code page, reads and parses the source, then checks each entry, converts it to that
 * code page and writes it as a key="text" line under a marker line that names the language and
 * code page. Sections follow one another, each ending in a zero byte and each limited to the size
 * the module reads. Any error stops the whole build; an entry translated twice only adds a
 * warning.
 */
#include "qbxpack/translation_block.h"

#include <cstdio>
#include <set>

#include "driver/message_table.h"
#include "platform/user_language.h"
#include "qbxpack/languages.h"
#include "qbxpack/text_encoding.h"

namespace qbx::pack {
namespace {

// The module reads this many bytes of a section, its zero byte included.
constexpr size_t kSectionLimit = static_cast<size_t>(kMessageBlockSize);

// A dialog's scale: two whole percentages, "115*100".
bool isScale(const std::string& text) {
  const size_t star = text.find('*');
  // The star must sit at position 1..4 with 1..4 characters after it, and the rest must be digits:
  // "115*100" passes, while "*100", "115*" and "12345*1" fail.
  if (star == std::string::npos || star == 0 || star + 1 == text.size() || star > 4 || text.size() - star - 1 > 4)
    return false;
  for (size_t i = 0; i < text.size(); i++)
    if (i != star && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// A text as an entry writes it: backslash, CR and LF escaped byte by byte.
void appendEscaped(const std::string& text, Bytes& out) {
  for (char c : text) {
    if (c == '\\' || c == '\n' || c == '\r') {
      out.push_back('\\');
      // A backslash becomes two backslashes, LF becomes backslash-n and CR becomes backslash-r, so
      // each entry stays on its one line.
      out.push_back(static_cast<uint8_t>(c == '\\' ? '\\' : c == '\n' ? 'n' : 'r'));
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
}

void appendText(const std::string& text, Bytes& out) { out.insert(out.end(), text.begin(), text.end()); }

// The English text in one line, for messages.
std::string shown(const std::string& english) {
  std::string out;
  for (char c : english) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  // The length is counted after escaping; a line over 60 bytes keeps its first 57 bytes plus
  // "...", 60 bytes in all.
  return out.size() > 60 ? out.substr(0, 57) + "..." : out;
}

}  // namespace

uint32_t translationCodePage(const std::string& language, bool linuxModule) {
  // A Linux module takes every text as UTF-8; a Windows one uses the language's code page, and the
  // caller treats 0 as no known code page.
  return linuxModule ? kUtf8CodePage : windowsCodePageOf(language);
}

bool appendTranslationSection(const Translation& translation, uint32_t codePage, Bytes& block, std::string& error,
                              std::vector<std::string>& warnings) {
  // The section's size is measured from here, so the limit applies to each language separately.
  const size_t start = block.size();
  // The marker, in two pieces like the module's own copy.
  appendText(std::string("**") + "*messages** language=" + translation.language + " code-page=" +
                 std::to_string(codePage) + "\r\n",
             block);
  std::set<std::string> keys;
  for (const TranslationEntry& entry : translation.entries) {
    const std::string where = translation.source + ": line " + std::to_string(entry.line) + ": ";
    const std::string translated = withLineFeeds(entry.translated);
    if (translated.empty()) {
      error = where + "the translation of \"" + shown(entry.english) + "\" is empty";
      return false;
    }
    // A '$' entry with empty English text carries the scale of the dialog named in its qualifier.
    if (entry.kind == '$' && entry.english.empty() && !isScale(translated)) {
      error = where + "the scale of dialog " + entry.qualifier + " is \"width*height\" in per cent, not \"" +
              translated + "\"";
      return false;
    }
    if (entry.kind == 's' && !sameConversions(entry.english.c_str(), translated.c_str(), translated.size())) {
      error = where + "the translation of \"" + shown(entry.english) +
              "\" must keep its placeholders (%s, %d ...), in the same order";
      return false;
    }
    std::string english, text, why;
    // The key is computed below from the English text in the section's code page, not from its
    // UTF-8 form.
    if (!encodeText(entry.english, codePage, english, why)) {
      error = where + "the English text: " + why;
      return false;
    }
    if (!encodeText(translated, codePage, text, why)) {
      error = where + why;
      return false;
    }
    // key is a nine-byte buffer that is read afterwards as a zero-terminated text; only dialog
    // texts pass the qualifier.
    char key[9];
    translationKey(english.c_str(), entry.kind == '$' ? entry.qualifier.c_str() : nullptr,
                   entry.kind == '$' ? TranslationKind::DialogText : TranslationKind::StringTableText, key);
    // Keys are unique per section only: the same key in another language's section is kept.
    if (!keys.insert(key).second) {
      warnings.push_back(where + "\"" + shown(entry.english) + "\" is translated twice; the first counts");
      continue;
    }
    appendText(std::string(key) + "=\"", block);
    appendEscaped(text, block);
    appendText("\"\r\n", block);
  }
  // The zero byte counts toward the limit, so a section of exactly kSectionLimit bytes with its
  // zero is accepted.
  block.push_back(0);
  if (block.size() - start > kSectionLimit) {
    error = translation.source + ": the translation takes " + std::to_string(block.size() - start) +
            " bytes; an installer reads at most " + std::to_string(kSectionLimit) + " per language";
    return false;
  }
  return true;
}

bool readTranslation(const std::string& path, const std::string& language, Translation& translation,
                     std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read the translation \"" + path + "\"";
    return false;
  }
  std::string text;
  char buffer[16384];
  size_t got;
  // A source is a few dozen KiB; anything near a megabyte is not one.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= (1u << 20)) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || text.size() > (1u << 20)) {
    error = failed ? "cannot read the translation \"" + path + "\"" : "\"" + path + "\" is too large for a translation";
    return false;
  }
  // The fields are set only after reading succeeds; clearing entries keeps a reused Translation
  // from mixing in earlier entries.
  translation.language = language;
  translation.source = path;
  translation.entries.clear();
  std::string why;
  if (!parseTranslationSource(text, translation.entries, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool buildTranslationBlock(const std::vector<TranslationFile>& files, bool linuxModule, Bytes& block,
                           std::string& error, std::vector<std::string>& warnings) {
  // The block is cleared first; on failure it keeps the sections appended before the error.
  block.clear();
  for (const TranslationFile& file : files) {
    const uint32_t codePage = translationCodePage(file.language, linuxModule);
    if (codePage == 0) {
      error = "no Windows code page is known for the language \"" + file.language + "\"";
      return false;
    }
    Translation translation;
    if (!readTranslation(file.path, file.language, translation, error)) return false;
    if (!appendTranslationSection(translation, codePage, block, error, warnings)) return false;
  }
  return true;
}

}  // namespace qbx::pack
