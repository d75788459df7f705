// The languages options of `qbxpack create`:
//   --language LANG[,LANG...]   shipped translations by BCP 47 tag; "auto"
//                               stores every shipped one
//   --translation [LANG=]FILE   the author's own source; LANG defaults to
//                               FILE's name without ".txt" ("pt-BR.txt")
// Both may be repeated. An author's translation replaces a shipped one of
// the same language.
#pragma once
#include <string>
#include <vector>

#include "qbxpack/translation_block.h"

namespace qbx::pack {

struct LanguageOptions {
  std::vector<std::string> shipped;
  std::vector<TranslationFile> own;

  // The value of one option; false with a message.
  bool addLanguages(const std::string& value, std::string& error);
  bool addTranslation(const std::string& value, std::string& error);
  // The files to store, in order: the shipped ones asked for (found beside
  // the packer), then the author's that replace none of them.
  bool resolve(std::vector<TranslationFile>& files, std::string& error) const;
};

}  // namespace qbx::pack
