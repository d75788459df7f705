#include "driver/sfx_runner.h"

#include <new>

#include "archive/archive_reader.h"
#include "archive/command_settings.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "driver/follow_up_actions.h"
#include "driver/message_table.h"
#include "extract/extractor.h"
#include "platform/code_pages.h"
#include "platform/grow_array.h"
#include "platform/memory.h"
#include "platform/secure_zero.h"
#include "platform/system_actions.h"
#include "platform/text.h"
#include "policy/error_reports.h"

namespace qbx {

SfxRunner sfxRunner;

namespace {

char emptyTail[1] = {0};

// Once the extraction is over nothing needs the password: its copies (the
// typed one and the key cache, which holds it in UTF-16) are wiped before
// any program of the script runs.
void forgetPassword() {
  secureZero(uiState.passwordCache, sizeof uiState.passwordCache);
  KeyCache::clear();
}

// The licence dialog as the Licence pass's window: it keeps the title the
// License line gives; questions go to the start dialog, as in every pass.
class LicenceWindow final : public ScriptHost {
 public:
  explicit LicenceWindow(ScriptHost& owner) : owner_(owner) {}
  void setTitle(const char* title) override { copyText(title_, title, sizeof title_); }
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char* question, const char* caption) override {
    return owner_.askYesNo(question, caption);
  }
  void endDialog(int32_t) override {}
  bool hideWhileWaiting() override { return false; }
  void showAfterWaiting() override {}
  const char* title() const { return title_; }

 private:
  ScriptHost& owner_;
  char title_[kScriptValueSize] = {};
};

// A fatal error removes the temporary folder this run created.
void removeTempFolderAfterFatal() {
  if (sfxScript.tempMode) removeTempFolder(sfxScript);
}

}  // namespace

SfxRunner::~SfxRunner() {
  if (ownsTail_) release(commandTail);
  release(script);
}

void SfxRunner::parseCommandLine(const char* commandLine) {
  if (ownsTail_) release(commandTail);
  ownsTail_ = false;
  commandTail = emptyTail;
  if (commandLine == nullptr) return;
  const char* start = commandLine;
  if (*start == '"') {
    const char* closing = findChar(start + 1, '"');
    if (closing == nullptr) return;  // no closing quote: no tail
    start = closing;
  }
  const char* tail = findAnyOf(start, " /");
  if (tail == nullptr) return;

  size_t length = textLength(tail);
  char* copy = static_cast<char*>(allocate(length + 1));
  if (copy == nullptr) fatalOutOfMemory();
  copyBytes(copy, tail, length + 1);
  commandTail = copy;
  ownsTail_ = true;

  int quotes = 0;
  for (size_t i = 0; copy[i]; i++) {
    if (copy[i] == '"') quotes++;
    if (quotes & 1) continue;
    bool switchStart = copy[i] == '/' || (copy[i] == '-' && (i == 0 || copy[i - 1] == ' '));
    if (switchStart && (copy[i + 1] == 's' || copy[i + 1] == 'S') &&
        (copy[i + 2] == 0 || copy[i + 2] == ' ')) {
      sfxScript.silentMode = 1;
      sfxScript.silentFromCommandLine = true;
      break;
    }
  }
  bool onlyBlanks = true;
  for (const char* p = copy; *p; p++)
    if (*p != ' ') onlyBlanks = false;
  if (onlyBlanks) copy[0] = 0;
}

void SfxRunner::startUp(const char* ownPath) {
  buildLeadByteTable();
  copyText(modulePath, ownPath, kPathSize);
  setEnvironment("sfxname", modulePath);
  if (commandTail == nullptr) commandTail = emptyTail;
  sfxScript.commandTail = commandTail;
  messageTable.load(modulePath, modulePath);
  installMessageTranslator();
  setFatalCleanupHook(removeTempFolderAfterFatal);
  installOutOfMemoryReport();
}

void SfxRunner::readScript(const char* path) {
  errorState.reset();
  Crc32::table();
  ArchiveReader reader;
  if (!reader.openArchive(path, nullptr)) return;
  GrowArray<uint8_t> comment;
  if (!reader.loadComment(comment) || comment.count() == 0) return;
  release(script);
  scriptLength = static_cast<int32_t>(comment.count());
  // Without memory the script counts as absent for every pass.
  script = static_cast<char*>(allocate(comment.count() + 1));
  if (script) {
    copyBytes(script, comment.data(), comment.count());
    script[comment.count()] = 0;
  }
}

void SfxRunner::defaultHelpText(char* output, size_t outputSize) {
  output[0] = 0;
  for (int id = MsgHelpFirst; id <= MsgHelpLast; id++) {
    appendText(output, " ", outputSize);
    appendText(output, loadMessage(id), outputSize);
  }
}

bool SfxRunner::initialiseDialog(RunHost& host) {
  uiState.infoStarted = false;
  readScript(modulePath);
  // A password typed for encrypted headers stays in the prompt's cache for
  // the extraction; the keys derived from it need not wait through Presetup.
  KeyCache::clear();
  if (scriptLength > 0) sfxScript.runScriptPass(&host, script, ScriptPass::Early);
  if (!uiState.infoStarted) {
    char help[2048];
    defaultHelpText(help, sizeof help);
    if (sfxScript.silentMode == 0) host.showStartText(help);
  }
  if (scriptLength > 0) {
    sfxScript.runScriptPass(&host, script, ScriptPass::Dialog);
    // Once error lines are in the pane they stay visible.
    if (sfxScript.scriptText && sfxScript.scriptText[0] && sfxScript.silentMode == 0 &&
        !uiState.infoStarted)
      host.showStartText(sfxScript.scriptText);
    if (char* text = sfxScript.takeScriptText()) release(text);
    // Cancel may have been pressed while a text was loading (the HTML view
    // dispatches messages): the dialog has ended, nothing more is asked.
    if (uiState.runState != RunState::Running) return true;
    if (sfxScript.silentMode != 1 && !runLicencePass(host)) {
      uiState.runState = RunState::CancelRequested;
      return false;
    }
    sfxScript.runScriptPass(&host, script, ScriptPass::TempFolder);
  }
  return true;
}

bool SfxRunner::runLicencePass(RunHost& host) {
  LicenceWindow window(host);
  sfxScript.runScriptPass(&window, script, ScriptPass::Licence);
  char* text = sfxScript.takeLicenseText();
  bool accepted = text == nullptr || text[0] == 0 || host.askLicence(window.title(), text);
  release(text);
  return accepted;
}

bool SfxRunner::enterDestination(char* destination) {
  if (qbx::enterDestination(sfxScript, destination)) return true;
  errorState.recordCode(Warning);
  uiState.errorCount++;
  return false;
}

void SfxRunner::install(RunHost& host, const char* destination) {
  sfxScript.rememberDestination(destination);
  uiState.extracting = true;
  sfxScript.runScriptPass(&host, script, ScriptPass::BeforeExtraction);
  sfxScript.runScriptPass(&host, script, ScriptPass::Cleanup);
  extractAll(modulePath);
  forgetPassword();
  // A cancelled run creates no shortcuts.
  if (uiState.runState == RunState::Running)
    sfxScript.runScriptPass(&host, script, ScriptPass::AfterExtraction);
  uiState.extracting = false;
}

void SfxRunner::extractAll(const char* path, char command) {
  errorState.reset();
  Crc32::table();
  CommandSettings settings;
  settings.command = command;
  settings.includeMasks.add("*", nullptr);
  settings.archiveNames.add(path, nullptr);
  settings.restoreSecurity = true;
  Extractor* extractor = new (std::nothrow) Extractor();
  if (extractor == nullptr) fatalOutOfMemory();
  extractor->run(settings);
  delete extractor;
}

int32_t SfxRunner::finish() {
  forgetPassword();
  // Setup runs only after a clean run: not cancelled, no error line, and no
  // silent error either.
  if (uiState.runState == RunState::Running && uiState.errorCount == 0 && errorState.exitCode < 2)
    sfxScript.runScriptPass(nullptr, script, ScriptPass::AfterDialog);
  if (sfxScript.tempMode) removeTempFolder(sfxScript);
  if (script) {
    release(script);
    script = nullptr;
  }
  if (errorState.exitCode == Success && uiState.runState != RunState::Running)
    errorState.recordCode(UserBreak);
  uiState.runState = RunState::Closing;
  return errorState.exitCode;
}

}  // namespace qbx
