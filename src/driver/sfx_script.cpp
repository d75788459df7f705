// The script passes: the keyword table and what each command does in which
// pass. The actions themselves (programs, Delete, shortcuts, the temporary
// folder) are in follow_up_actions.cpp.
#include "driver/sfx_script.h"

#include "base/error_state.h"
#include "base/ui.h"
#include "driver/follow_up_actions.h"
#include "platform/code_pages.h"
#include "platform/memory.h"
#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

// Script state shared by every pass; sfx_runner.cpp reads and sets its fields, such as silentMode,
// tempMode and commandTail, between the passes.
SfxScript sfxScript;

namespace {

// ExtSign is recognised so that it is not treated as Unknown, but no pass acts on it.
enum class Command : int32_t {
  Delete,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  ExtSign,
  Shortcut,
  SavePath,
  Unknown,
};

// In the order in which they are compared.
struct Keyword {
  const char* name;
  Command command;
};
constexpr Keyword kKeywords[] = {
    {"Delete", Command::Delete},     {"Text", Command::Text},
    {"Title", Command::Title},       {"Path", Command::Path},
    {"Silent", Command::Silent},     {"Overwrite", Command::Overwrite},
    {"Setup", Command::Setup},       {"TempMode", Command::TempMode},
    {"License", Command::License},   {"Presetup", Command::Presetup},
    {"ExtSign", Command::ExtSign},   {"Shortcut", Command::Shortcut},
    {"SavePath", Command::SavePath},
};

// An empty name skips the scan; a name that matches no keyword also yields Unknown, and every pass
// ignores that line.
Command findKeyword(const char* name) {
  if (name[0] == 0) return Command::Unknown;
  for (const Keyword& keyword : kKeywords) {
    if (compareNoCase(name, keyword.name) == 0) return keyword.command;
  }
  return Command::Unknown;
}

// A separator that starts or follows "." at the start of a Path value: "\"
// everywhere, "/" too where it is the system's own separator.
bool isPathValueSeparator(char c) { return c == '\\' || (kSlashIsNativeSeparator && c == '/'); }

// Working storage of one pass (kept off the stack: a pass may start
// programs and shell objects).
struct PassBuffers {
  // One more than kScriptLineSize, because readLine stores up to that many characters and then a
  // terminating zero.
  char name[kScriptLineSize + 1];
  char value[kScriptValueSize];
  // The value split at unquoted commas into kScriptParts parts; only Shortcut uses them.
  char parts[kScriptParts][kScriptValueSize];
};

}  // namespace

SfxScript::~SfxScript() {
  release(scriptText);
  release(licenseText);
}

// Ownership passes to the caller, who must release the text; resetting the counters lets the next
// appendScriptText start a fresh text.
char* SfxScript::takeScriptText() {
  char* text = scriptText;
  scriptText = nullptr;
  scriptTextLength_ = 0;
  scriptTextCapacity_ = 0;
  scriptTextFull_ = false;
  return text;
}

// False once an addition has overflowed, so a Text line whose block cannot fit is not even read.
bool SfxScript::scriptTextHasRoom() const { return !scriptTextFull_ && scriptTextLength_ < kScriptTextLimit; }

void SfxScript::appendScriptText(const char* addition) {
  if (scriptTextFull_) return;
  // takeScriptText starts a new text.
  if (scriptText == nullptr) {
    scriptTextLength_ = 0;
    scriptTextCapacity_ = 0;
  }
  // Pieces are joined with <br> because the pane shows the text as HTML; for example "A" then "B"
  // becomes "A<br>B".
  const char* separator = scriptTextLength_ > 0 ? "<br>" : "";
  size_t separatorLength = textLength(separator);
  size_t additionLength = textLength(addition);
  size_t newLength = scriptTextLength_ + separatorLength + additionLength;
  // An addition that would pass kScriptTextLimit is dropped whole and marks the text full, so
  // every later addition is dropped too, even a shorter one.
  if (newLength > kScriptTextLimit) {
    scriptTextFull_ = true;
    return;
  }
  if (newLength + 1 > scriptTextCapacity_) {
    // Capacity starts at 256 and doubles until it can hold the text and its zero; newLength 600
    // grows 256 to 512 to 1024.
    size_t capacity = scriptTextCapacity_ < 256 ? 256 : scriptTextCapacity_;
    while (capacity < newLength + 1) capacity *= 2;
    char* grown = static_cast<char*>(reallocate(scriptText, capacity));
    if (grown == nullptr) fatalOutOfMemory();
    scriptText = grown;
    scriptTextCapacity_ = capacity;
  }
  copyBytes(scriptText + scriptTextLength_, separator, separatorLength);
  copyBytes(scriptText + scriptTextLength_ + separatorLength, addition, additionLength + 1);
  scriptTextLength_ = newLength;
}

char* SfxScript::takeLicenseText() {
  char* text = licenseText;
  licenseText = nullptr;
  return text;
}

// Makes a stored value name from a path: ':', '\' and '/' become '%', so "C:\Apps\Tool" becomes
// "C%%Apps%Tool".
void destinationValueName(const char* path, char* output, size_t outputSize) {
  copyText(output, path, outputSize);
  for (char* p = output; *p != 0; p++) {
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
  }
}

// Only replaces path when SavePath was seen in the Early pass and a value is stored under the name
// derived from the default; path must hold kPathSize bytes.
void SfxScript::recallDestination(char* path) const {
  if (!savePathEnabled) return;
  char valueName[kPathSize];
  destinationValueName(path, valueName, sizeof valueName);
  char stored[kPathSize];
  if (readRememberedDestination(valueName, stored, sizeof stored)) copyText(path, stored, kPathSize);
}

// Keys on scriptPath, the default that Path computed, which is the same key recallDestination
// used; nothing is stored when no Path line ran.
void SfxScript::rememberDestination(const char* destination) const {
  if (!savePathEnabled || scriptPath[0] == 0) return;
  char valueName[kPathSize];
  destinationValueName(scriptPath, valueName, sizeof valueName);
  writeRememberedDestination(valueName, destination);
}

namespace {

// Path: the default destination.
void applyPath(SfxScript& script, ScriptHost* host, const char* value) {
  const char* p = value;
  // One leading quote is skipped here, and a trailing quote is cut off after the destination is
  // built.
  if (*p == '"') p++;
  size_t length = textLength(p);
  // A value too long for kPathSize is ignored, so the destination and scriptPath stay unchanged.
  if (length >= static_cast<size_t>(kPathSize)) return;

  char destination[kPathSize];
  // ".\Tool" becomes "Tool", which stays relative to the current folder.
  if (p[0] == '.' && isPathValueSeparator(p[1])) {
    copyText(destination, p + 2, sizeof destination);  // relative to the current directory
  } else if (isPathValueSeparator(p[0]) || (p[0] != 0 && p[1] == ':')) {
    copyText(destination, p, sizeof destination);
  } else {
    char folder[kPathSize];
    // Other values go under the program-files folder: "C:\Program Files" with "Tool" gives
    // "C:\Program Files\Tool"; if the join would not fit, the folder alone is used.
    if (programFilesFolder(folder, sizeof folder)) {
      size_t folderLength = textLength(folder);
      if (folderLength == 0 || !isPathValueSeparator(folder[folderLength - 1])) {
        addTrailingBackslash(folder, sizeof folder);
      }
      copyText(destination, folder, sizeof destination);
      if (textLength(folder) + length < static_cast<size_t>(kPathSize) - 1) {
        appendText(destination, p, sizeof destination);
      }
    } else {
      copyText(destination, p, sizeof destination);
    }
  }
  size_t destinationLength = textLength(destination);
  if (destinationLength > 0 && destination[destinationLength - 1] == '"') {
    destination[destinationLength - 1] = 0;
  }

  // scriptPath keeps the computed default before recallDestination may replace destination, so
  // both can be offered as choices.
  copyText(script.scriptPath, destination, sizeof script.scriptPath);
  script.recallDestination(destination);
  if (host != nullptr) {
    host->setDestination(destination);
    host->addDestinationChoice(script.scriptPath);
    if (!sameText(destination, script.scriptPath)) host->addDestinationChoice(destination);
  }
}

}  // namespace

// Reads every line, expands and splits its value, and acts on its keyword only in that command's
// pass; Silent and Overwrite act in every pass. host may be null, as in the AfterDialog pass.
void SfxScript::runScriptPass(ScriptHost* host, const char* script, ScriptPass pass) {
  if (script == nullptr) return;
  PassBuffers* buffers = static_cast<PassBuffers*>(allocate(sizeof(PassBuffers)));
  if (buffers == nullptr) fatalOutOfMemory();
  char* name = buffers->name;
  char* value = buffers->value;

  const char* position = script;
  const char* licensePosition = nullptr;
  bool cut = false;
  bool hasValue = false;
  // A line cut at kScriptLineSize leaves position inside it, so its remainder is read as the next
  // line.
  while ((position = readLine(position, name, value, kScriptLineSize, &cut, &hasValue)) != nullptr) {
    const char* rest = value;
    // Each call continues where the last one stopped; once the value runs out, nextPart gets null
    // and leaves every later part empty.
    for (int i = 0; i < kScriptParts; i++) {
      rest = nextPart(rest, buffers->parts[i], kScriptValueSize);
    }
    const char* parts[kScriptParts];
    for (int i = 0; i < kScriptParts; i++) parts[i] = buffers->parts[i];

    switch (findKeyword(name)) {
      case Command::Silent:
        // A silentMode of 1, whether from the /s switch or an earlier "Silent=1", is never
        // lowered; "Silent=3" gives 3, and a value without a leading digit gives 2.
        if (silentMode != 1) silentMode = isDigit(value[0]) ? value[0] - '0' : 2;
        break;
      case Command::Overwrite:
        // Any value other than empty, 0, 1 or 2 leaves both settings as they were.
        if (value[0] == 0 || value[0] == '1') {
          uiState.overwriteAll = true;
          uiState.skipAll = false;
        } else if (value[0] == '0') {
          uiState.overwriteAll = false;
          uiState.skipAll = false;
        } else if (value[0] == '2') {
          uiState.overwriteAll = false;
          uiState.skipAll = true;
        }
        break;
      case Command::TempMode:
        // The Early pass only sets the mode and raises silentMode from 0 to 2; the folder itself
        // is prepared in the TempFolder pass from the same value.
        if (pass == ScriptPass::Early) {
          if (silentMode == 0) silentMode = 2;
          tempMode = true;
        } else if (pass == ScriptPass::TempFolder) {
          prepareTempFolder(*this, host, value);
        }
        break;
      case Command::SavePath:
        if (pass == ScriptPass::Early) savePathEnabled = true;
        break;
      case Command::Title:
        if (pass == ScriptPass::Dialog && host != nullptr) host->setTitle(value);
        break;
      case Command::Text:
        // "Text=..." appends its value; a bare "Text" reads the "{ ... }" block that starts on the
        // following line.
        if (pass == ScriptPass::Dialog && scriptTextHasRoom()) {
          if (hasValue) {
            appendScriptText(value);
          } else {
            char* block = readTextBlock(position);
            appendScriptText(block);
            release(block);
          }
        }
        break;
      case Command::Path:
        if (pass == ScriptPass::Dialog) applyPath(*this, host, value);
        break;
      case Command::License:
        if (pass == ScriptPass::Licence) {
          if (value[0] != 0 && host != nullptr) host->setTitle(value);
          // Only the last License's block is kept: it is read once, after
          // the pass, not once per License line.
          licensePosition = position;
        }
        break;
      case Command::Presetup:
        if (pass == ScriptPass::BeforeExtraction) runProgram(*this, host, value, true);
        break;
      case Command::Setup:
        if (pass == ScriptPass::AfterDialog) runProgram(*this, host, value, false);
        break;
      case Command::Delete:
        // In install, Cleanup runs after BeforeExtraction and before the archive is extracted.
        if (pass == ScriptPass::Cleanup) deleteByMask(value);
        break;
      case Command::Shortcut:
        if (pass == ScriptPass::AfterExtraction) createShortcutCommand(parts);
        break;
      case Command::ExtSign:
      case Command::Unknown:
        break;
    }
  }
  // Any earlier licence text is released before the new block is read, so running the pass again
  // does not leak it.
  if (licensePosition != nullptr) {
    release(licenseText);
    licenseText = readTextBlock(licensePosition);
  }
  release(buffers);
}

}  // namespace qbx
