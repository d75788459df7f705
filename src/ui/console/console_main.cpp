// Entry point of the Linux console module: the same run as the Windows
// module's, with the start dialog's moments played on the terminal.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "driver/html_to_text.h"
#include "driver/sfx_runner.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "ui/console/console_ui.h"
#include "ui/console/terminal_text.h"

namespace qbx {
namespace {

ConsoleUi consoleUi;

// Prints an HTML (or plain) text as the text pane's fallback renders it.
void printPlain(const char* text) {
  if (text == nullptr || *text == 0) return;
  char* plain = htmlToText(text);
  consoleUi.printText(plain ? plain : text);
  delete[] plain;
}

// The licence dialog's window during the Licence pass.
class LicenseHost final : public ScriptHost {
 public:
  void setTitle(const char* title) override { std::snprintf(title_, sizeof title_, "%s", title); }
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char* question, const char*) override { return consoleUi.askYesNo(question); }
  void endDialog(int32_t) override {}
  bool hideWhileWaiting() override { return false; }
  void showAfterWaiting() override {}
  const char* title() const { return title_; }

 private:
  char title_[kPathSize] = {};
};

class ConsoleHost final : public RunHost {
 public:
  ConsoleHost() {
    if (!getCurrentDirectory(destination, sizeof destination)) destination[0] = 0;
  }
  ~ConsoleHost() { std::free(startText_); }

  void setTitle(const char* title) override { std::snprintf(title_, sizeof title_, "%s", title); }
  void setDestination(const char* path) override { std::snprintf(destination, sizeof destination, "%s", path); }
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char* question, const char*) override { return consoleUi.askYesNo(question); }
  void endDialog(int32_t) override { ended = true; }
  bool hideWhileWaiting() override { return false; }
  void showAfterWaiting() override {}
  void showStartText(const char* text) override {
    std::free(startText_);
    startText_ = strdup(text);
  }
  bool runLicenseDialog(const char* script) override {
    LicenseHost license;
    sfxScript.runScriptPass(&license, script, ScriptPass::Licence);
    char* text = sfxScript.takeLicenseText();
    if (text == nullptr) return true;
    if (license.title()[0]) consoleUi.printText(license.title());
    printPlain(text);
    release(text);
    return consoleUi.askYesNo("Do you accept the licence agreement?");
  }

  // The interactive part of the start dialog: the text, the destination and
  // the Install question. False when the user cancels.
  bool confirmInstall() {
    if (title_[0]) consoleUi.printText(title_);
    if (!uiState.infoStarted) printPlain(startText_);
    // The core keeps paths with "\" between names; the terminal shows "/".
    char shown[kPathSize];
    terminalSafeText(destination, shown, sizeof shown);
    for (char* p = shown; *p; p++)
      if (*p == '\\') *p = '/';
    std::fprintf(stderr, "Install to %s? [Y/n] ", shown);
    char line[kPathSize];
    if (!consoleUi.readLine(line, sizeof line)) return false;
    if (line[0] == 0 || !std::strcmp(line, "y") || !std::strcmp(line, "Y") || !std::strcmp(line, "yes"))
      return true;
    if (!std::strcmp(line, "n") || !std::strcmp(line, "N") || !std::strcmp(line, "no")) return false;
    // Anything else is another destination.
    std::snprintf(destination, sizeof destination, "%s", line);
    return true;
  }

  char destination[kPathSize] = {};
  bool ended = false;

 private:
  char title_[kPathSize] = {};
  char* startText_ = nullptr;
};

// The whole command line as one text, the way the Windows module gets it.
// The program name is always quoted: the command tail starts at the first
// blank or "/" after it, and a Linux path is full of "/".
std::string commandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i) line += ' ';
    bool quote = i == 0 || std::strchr(argv[i], ' ') != nullptr || argv[i][0] == 0;
    if (quote) line += '"';
    line += argv[i];
    if (quote) line += '"';
  }
  return line;
}

void ownPath(const char* argv0, char* output, size_t size) {
  ssize_t n = readlink("/proc/self/exe", output, size - 1);
  if (n > 0) {
    output[n] = 0;
    return;
  }
  if (!realpath(argv0, output)) std::snprintf(output, size, "%s", argv0);
}

int run(int argc, char** argv) {
  setUi(&consoleUi);
  consoleUi.catchInterrupt();
  sfxRunner.parseCommandLine(commandLineOf(argc, argv).c_str());
  char path[PATH_MAX];
  ownPath(argv[0], path, sizeof path);
  sfxRunner.startUp(path);

  ConsoleHost host;
  bool go = sfxRunner.initialiseDialog(host) && !host.ended && uiState.runState == RunState::Running;
  if (go && sfxScript.silentMode == 0 && !host.confirmInstall()) {
    uiState.runState = RunState::Closing;
    go = false;
  }
  if (go) {
    if (!sfxRunner.enterDestination(host.destination)) {
      char shown[kPathSize];
      terminalSafeText(host.destination, shown, sizeof shown);
      std::fprintf(stderr, "\"%s\"\n%s\n", shown, loadMessage(MsgFolderNotAccessible));
    } else {
      sfxRunner.install(host, host.destination);
      if (uiState.errorCount > 0) {
        int32_t id = errorState.exitCode == CreateError ? MsgFilesNotCreated
                     : errorState.exitCode == DataError ? MsgFilesCorrupt
                                                        : MsgErrorsEncountered;
        std::fprintf(stderr, "%s: %s\n", loadMessage(MsgError), loadMessage(id));
      }
    }
  }
  return sfxRunner.finish();
}

}  // namespace
}  // namespace qbx

int main(int argc, char** argv) {
  int code = qbx::run(argc, argv);
  std::fflush(nullptr);
  return code;
}
