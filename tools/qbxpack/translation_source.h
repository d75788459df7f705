// The translation source an author writes (docs/translations.md): UTF-8
// text of three-line entries separated by blank lines, '#' lines being
// comments:
//   s | $ DIALOG | $ DIALOG *      the kind (and the dialog)
//   English text                   exactly as the module holds it
//   translation                    "\n" marks a line break in both
// A "$ DIALOG *" entry is the dialog's scale: its English line is empty and
// its translation "width*height" in per cent.
#pragma once
#include <string>
#include <vector>

namespace qbx::pack {

struct TranslationEntry {
  char kind = 's';        // 's' a message, '$' a dialog text
  std::string qualifier;  // the dialog of a '$' entry
  std::string english;    // line breaks as real line feeds
  std::string translated; // as written: "\n" still the escape of a line break
  int line = 0;           // of the kind line, from 1
};

// The text with each "\n" of the source turned into the line feed it marks.
std::string withLineFeeds(const std::string& text);

// Reads a whole source; false with "line N: ..." in error.
bool parseTranslationSource(const std::string& text, std::vector<TranslationEntry>& entries, std::string& error);

}  // namespace qbx::pack
