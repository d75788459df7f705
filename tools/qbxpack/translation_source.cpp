/*
 * Turns a translation source into TranslationEntry records. The text is split into numbered lines,
 * with '#' lines dropped and whitespace-only lines skipped between entries. Each remaining group
 * of three consecutive lines is read as kind, English text and translation. Only the English text
 * has its "\n" escapes turned into line feeds by withLineFeeds; the translation keeps them as
 * written.
 */
#include "qbxpack/translation_source.h"

namespace qbx::pack {
namespace {

struct SourceLine {
  std::string text;
  int number;
};

// Splits on spaces and tabs only and drops empty runs, so "  $  about  *" gives "$", "about" and
// "*".
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool blank(const std::string& line) { return words(line).empty(); }

}  // namespace

// Only the pair backslash, n becomes a line feed; any other backslash is copied unchanged.
std::string withLineFeeds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      i++;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool parseTranslationSource(const std::string& text, std::vector<TranslationEntry>& entries, std::string& error) {
  // Lines without their CR or LF; comments go before entries are counted,
  // so a comment never takes the place of an entry's line.
  std::vector<SourceLine> lines;
  size_t start = 0;
  int number = 0;
  // A leading UTF-8 byte-order mark is skipped so it does not become part of the first kind line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a byte-order mark
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Every physical line is counted, comments included, so messages point at the file's real
    // line.
    number++;
    if (line.empty() || line[0] != '#') lines.push_back({line, number});
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size();) {
    if (blank(lines[i].text)) {
      i++;
      continue;
    }
    const std::string where = "line " + std::to_string(lines[i].number) + ": ";
    // The entry takes the next three kept lines, whatever they hold: a blank line there becomes
    // the English text or translation, not a separator.
    if (i + 2 >= lines.size()) {
      error = where + "an entry needs three lines (kind, English text, translation)";
      return false;
    }
    std::vector<std::string> head = words(lines[i].text);
    TranslationEntry entry;
    entry.line = lines[i].number;
    // head is not empty here because blank lines were skipped above.
    if (head[0] == "s" && head.size() == 1) {
      entry.kind = 's';
    } else if (head[0] == "$" && (head.size() == 2 || (head.size() == 3 && head[2] == "*"))) {
      entry.kind = '$';
      entry.qualifier = head[1];
    } else {
      error = where + "the kind is \"s\", \"$ DIALOG\" or \"$ DIALOG *\", not \"" + lines[i].text + "\"";
      return false;
    }
    const bool scale = head.size() == 3;
    // For "$ about *" followed by an empty line and "120*100", english stays empty and translated
    // is "120*100"; the width*height form is checked only when the section is written.
    entry.english = scale ? std::string() : withLineFeeds(lines[i + 1].text);
    entry.translated = lines[i + 2].text;
    if (scale && !blank(lines[i + 1].text)) {
      error = "line " + std::to_string(lines[i + 1].number) + ": a dialog's scale has an empty English line";
      return false;
    }
    entries.push_back(std::move(entry));
    i += 3;
  }
  return true;
}

}  // namespace qbx::pack
