// The languages an installer can speak: the translations shipped with the
// packer (translations/TAG.txt beside it), and the Windows code page each
// language's narrow texts are written in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

// The shipped translations, by BCP 47 tag, in the order `--language auto`
// stores them.
const std::vector<std::string>& shippedLanguages();

// The Windows (ANSI) code page of a language, by its tag ("pl" 1250,
// "zh-CN" 936, "zh-TW" 950); 0 when the language is unknown.
uint32_t windowsCodePageOf(const std::string& tag);

// A well-formed tag: letters, digits and '-', starting with two or three
// letters.
bool isLanguageTag(const std::string& tag);

// The folders searched for shipped translations: "translations" beside
// the packer, then beside the folder it is in (the release's layout).
std::vector<std::string> translationFolders();

// The source of a shipped translation: the first folder that holds
// TAG.txt; empty when none does.
std::string findShippedTranslation(const std::string& tag);

}  // namespace qbx::pack
