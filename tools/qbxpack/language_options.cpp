/*
 * Collects the --language and --translation options and resolves them into the list of translation
 * files to pack. addLanguages adds shipped tags, or every shipped tag for auto. addTranslation
 * records the author's own files, taking the language from LANG= or from the file name. resolve
 * merges the two lists: each shipped language appears once and is replaced by an own file of the
 * same language, and own files for other languages follow. Languages are compared without regard
 * to ASCII case.
 */
#include "qbxpack/language_options.h"

#include "qbxpack/languages.h"

namespace qbx::pack {
namespace {

// Only A-Z are folded, so "pt-br" matches "pt-BR" but no other characters change.
bool sameLanguage(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string shippedList() {
  std::string list;
  for (const std::string& tag : shippedLanguages()) list += (list.empty() ? "" : ", ") + tag;
  return list;
}

}  // namespace

bool LanguageOptions::addLanguages(const std::string& value, std::string& error) {
  size_t start = 0;
  // The <= lets the piece after a final comma, or an empty value, be checked like any other tag.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string tag = value.substr(start, comma - start);
    start = comma + 1;
    // "auto" must be lower case. It may add tags that are already listed, and resolve drops the
    // repeats.
    if (tag == "auto") {
      for (const std::string& shippedTag : shippedLanguages()) shipped.push_back(shippedTag);
      continue;
    }
    const std::string* known = nullptr;
    // The tag is stored in the shipped spelling, so a tag typed in another case is normalised.
    for (const std::string& shippedTag : shippedLanguages())
      if (sameLanguage(tag, shippedTag)) known = &shippedTag;
    if (known == nullptr) {
      error = "--language takes auto or a shipped language (" + shippedList() + "), not '" + tag +
              "'; give your own with --translation";
      return false;
    }
    shipped.push_back(*known);
  }
  return true;
}

bool LanguageOptions::addTranslation(const std::string& value, std::string& error) {
  TranslationFile file;
  const size_t equals = value.find('=');
  // The LANG= form is taken only when the text before '=' is a language tag. Otherwise the whole
  // value is a path, even if it contains '='.
  if (equals != std::string::npos && isLanguageTag(value.substr(0, equals))) {
    file.language = value.substr(0, equals);
    file.path = value.substr(equals + 1);
  } else {
    file.path = value;
    // The language comes from the name after the last slash or backslash. ".txt" is stripped only
    // when something precedes it, so "pt-BR.txt" gives "pt-BR".
    size_t name = value.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    std::string base = value.substr(name);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) base.resize(base.size() - 4);
    file.language = base;
  }
  if (file.path.empty() || !isLanguageTag(file.language)) {
    error = "--translation takes LANG=FILE, or a FILE named by its language (de.txt, pt-BR.txt), not '" + value + "'";
    return false;
  }
  own.push_back(file);
  return true;
}

bool LanguageOptions::resolve(std::vector<TranslationFile>& files, std::string& error) const {
  files.clear();
  // taken looks only at the files collected so far.
  auto taken = [&](const std::string& language) {
    for (const TranslationFile& file : files)
      if (sameLanguage(file.language, language)) return true;
    return false;
  };
  for (const std::string& tag : shipped) {
    if (taken(tag)) continue;
    const TranslationFile* replacement = nullptr;
    // When several own files name the same shipped language, the last one replaces the shipped
    // file.
    for (const TranslationFile& file : own)
      if (sameLanguage(file.language, tag)) replacement = &file;
    if (replacement != nullptr) {
      files.push_back(*replacement);
      continue;
    }
    // An empty path from findShippedTranslation is treated as a missing file.
    TranslationFile file{tag, findShippedTranslation(tag)};
    if (file.path.empty()) {
      std::string folders;
      for (const std::string& folder : translationFolders()) folders += (folders.empty() ? "" : ", ") + folder;
      error = "the shipped translation " + tag + ".txt is not in " + (folders.empty() ? "the packer's folder" : folders);
      return false;
    }
    files.push_back(file);
  }
  for (const TranslationFile& file : own) {
    // An own file for a shipped language has already been used, or a later one for that language
    // has, so it is skipped. Two own files for any other language are an error.
    if (taken(file.language)) {
      bool shippedToo = false;
      for (const std::string& tag : shipped) shippedToo |= sameLanguage(tag, file.language);
      if (shippedToo) continue;
      error = "two translations for the language " + file.language;
      return false;
    }
    files.push_back(file);
  }
  return true;
}

}  // namespace qbx::pack
