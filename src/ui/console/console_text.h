// The console front end's own texts (its prompts, answers' hints, help and
// summaries) in the user's language: each is looked up in the translated-
// message table by its English text, as messages are, so one translation
// covers them and the messages alike. Call sites pass the English text as a
// literal, consoleText("...") (the translation check reads them from there).
#pragma once

namespace qbx {

// The translation of english, or english itself. The text lives in one of
// four rotating buffers: it stays valid until four further calls.
const char* consoleText(const char* english);

// Marks an English text that is translated where it is shown, later
// (consoleText(value) there): the text itself, unchanged.
constexpr const char* consoleTextKey(const char* english) { return english; }

}  // namespace qbx
