// Entry point of the Linux console module: the same run as the Windows
// module's, with the start dialog's moments played on the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "driver/html_to_text.h"
#include "driver/message_table.h"
#include "driver/sfx_runner.h"
#include "platform/file_system.h"
#include "platform/secure_zero.h"
#include "ui/console/console_inspect.h"
#include "ui/console/console_options.h"
#include "ui/console/console_ui.h"
#include "ui/console/terminal_text.h"
#include "ui/console/console_text.h"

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
    // The start dialog's own text speaks of its buttons; a terminal has
    // none. The installer's own Text is shown as it is.
    char dialogText[2048];
    SfxRunner::defaultHelpText(dialogText, sizeof dialogText);
    if (!std::strcmp(text, dialogText)) text = consoleText(kConsoleDefaultText);
    std::free(startText_);
    startText_ = strdup(text);
  }
  bool askLicence(const char* title, const char* text) override {
    if (title[0]) consoleUi.printText(title);
    printPlain(text);
    return consoleUi.askYesNo(consoleText("Do you accept the licence agreement?"));
  }

  // The interactive part of the start dialog: the text, the destination and
  // the Install question. False when the user cancels. A destination given
  // on the command line is the answer, as if typed.
  bool confirmInstall(const char* target) {
    if (title_[0]) consoleUi.printText(title_);
    if (!uiState.infoStarted) printPlain(startText_);
    if (target != nullptr) {
      std::snprintf(destination, sizeof destination, "%s", target);
      return true;
    }
    // The core keeps paths with "\" between names; the terminal shows "/".
    char shown[kPathSize];
    terminalSafeText(destination, shown, sizeof shown);
    for (char* p = shown; *p; p++)
      if (*p == '\\') *p = '/';
    std::fprintf(stderr, consoleText("Install to %s? [Y/n] "), shown);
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
// The caller deletes the text.
char* commandLineOf(char* const* args, int count) {
  size_t size = 1;
  for (int i = 0; i < count; i++) size += std::strlen(args[i]) + 3;
  char* line = new char[size];
  char* out = line;
  for (int i = 0; i < count; i++) {
    if (i) *out++ = ' ';
    const char* arg = args[i];
    const bool quote = i == 0 || *arg == 0 || std::strchr(arg, ' ') != nullptr;
    if (quote) *out++ = '"';
    const size_t length = std::strlen(arg);
    std::memcpy(out, arg, length);
    out += length;
    if (quote) *out++ = '"';
  }
  *out = 0;
  return line;
}

// After a destination could not be created: when the reason is a folder the
// user may not write to, one line says what helps.
void explainPermission(const char* destination) {
  if (geteuid() == 0) return;
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s", *destination ? destination : ".");
  for (char* p = path; *p; p++)
    if (*p == '\\') *p = '/';
  // The nearest folder that exists is where the creation was refused.
  struct stat info;
  while (stat(path, &info) != 0) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
      if (!std::strcmp(path, ".")) return;
      std::strcpy(path, ".");
    } else if (slash == path) {
      if (path[1] == 0) return;
      path[1] = 0;
    } else {
      *slash = 0;
    }
  }
  if (S_ISDIR(info.st_mode) && access(path, W_OK | X_OK) != 0) {
    char shown[kPathSize];
    terminalSafeText(path, shown, sizeof shown);
    std::fprintf(stderr,
                 consoleText("You may not create folders in %s: run the installer as root (for example with sudo), "
                             "or choose a folder of your own with --target.\n"),
                 shown);
  }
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
  ConsoleOptions options = parseConsoleOptions(argc, argv);
  char path[PATH_MAX];
  ownPath(argv[0], path, sizeof path);
  // The help and the option errors speak the installer's language too.
  messageTable.load(path, path);
  installMessageTranslator();
  if (options.help) {
    printConsoleUsage(argc > 0 ? argv[0] : nullptr);
    return 0;
  }
  if (options.version) {
    printModuleLine(path);
    return 0;
  }
  if (options.error != nullptr) {
    std::fprintf(stderr, consoleText("%s (see --help)\n"), consoleText(options.error));
    return FatalError;
  }
  setUi(&consoleUi);
  consoleUi.catchInterrupt();
  char* commandLine = commandLineOf(argv, options.passedOn);
  sfxRunner.parseCommandLine(commandLine);
  delete[] commandLine;
  sfxRunner.startUp(path);
  if (options.list || options.check) {
    int32_t code = options.list ? listOwnArchive(consoleUi, path) : Success;
    if (options.check && code == Success) code = checkOwnArchive(consoleUi, path);
    secureZero(uiState.passwordCache, sizeof uiState.passwordCache);
    return code;
  }

  ConsoleHost host;
  bool go = sfxRunner.initialiseDialog(host) && !host.ended && uiState.runState == RunState::Running;
  // A temporary-folder installer chooses its own folder; nobody can type one.
  const char* target = options.target;
  if (target != nullptr && sfxScript.tempMode) {
    std::fputs(consoleText("--target is ignored: this installer extracts into a temporary folder\n"), stderr);
    target = nullptr;
  }
  if (go && sfxScript.silentMode == 0 && !host.confirmInstall(target)) {
    uiState.runState = RunState::Closing;
    go = false;
  }
  if (go && sfxScript.silentMode != 0 && target != nullptr)
    std::snprintf(host.destination, sizeof host.destination, "%s", target);
  if (go) {
    if (!sfxRunner.enterDestination(host.destination)) {
      char shown[kPathSize];
      terminalSafeText(host.destination, shown, sizeof shown);
      std::fprintf(stderr, "\"%s\"\n%s\n", shown, loadMessage(MsgFolderNotAccessible));
      explainPermission(host.destination);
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
