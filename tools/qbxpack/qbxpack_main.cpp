// qbxpack: writes QBX archives and self-extracting installers, and lists
// them.
//
//   qbxpack create [--script FILE] [--sfx MODULE] ARCHIVE PATH...
//   qbxpack list ARCHIVE
//
// Exit codes: 0 success, 1 failure, 2 wrong command line; `list` passes on
// the archive reader's code for a damaged archive (1 or 3) and 6 when the
// archive cannot be opened.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/ui.h"
#include "qbxpack/pack_commands.h"

namespace {

constexpr char kVersion[] = "qbxpack 1.0 (QBX archives, format 2.9 headers)";

constexpr char kUsage[] =
    "Usage: qbxpack create [OPTIONS] ARCHIVE PATH...\n"
    "       qbxpack list ARCHIVE\n"
    "\n"
    "Commands:\n"
    "  create     store files and folders (recursively) in a new ARCHIVE\n"
    "  list       list the entries of ARCHIVE (also of an installer)\n"
    "\n"
    "Options of create:\n"
    "  --script FILE   store FILE as the archive comment (the installer script)\n"
    "  --sfx MODULE    write MODULE in front of the archive (an installer)\n"
    "\n"
    "  --help          show this help\n"
    "  --version       show the version\n"
    "\n"
    "Names are stored relative: a relative PATH as given, an absolute PATH\n"
    "under its last name, and a folder PATH ending in \"/\" as its contents.\n"
    "\n"
    "list prints one line per entry, fields separated by tabs:\n"
    "  name, size, packed size, modification time, attributes, method, flags\n";

// The reader's reports go to the standard error stream; prompts answer no.
class ConsoleUi final : public qbx::Ui {
 public:
  void writeInfoLine(const char* text, bool error) override {
    std::fprintf(error ? stderr : stdout, "%s%s\n", error ? "qbxpack: " : "", text);
  }
  void showProgress(uint32_t) override {}
  void pumpOneMessage() override {}
  bool passwordDialog(qbx::PasswordMode, const char*, char*) override { return false; }
  bool nextVolumeDialog(char*) override { return false; }
  qbx::ReplaceChoice replaceDialog(const char*, int64_t, uint32_t) override { return qbx::ReplaceChoice::No; }
  bool renameDialog(char*) override { return false; }
  bool writeRetryBox(const char*, const char*) override { return false; }
  void waitAfterFatal() override {}
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "qbxpack: %s\nTry 'qbxpack --help'.\n", message.c_str());
  return 2;
}

// "--name=value" or "--name value"; true when argument i is that option.
bool takeOption(const std::vector<std::string>& args, size_t& i, const char* name, std::string& value,
                std::string& error) {
  const std::string& arg = args[i];
  size_t length = std::strlen(name);
  if (arg.compare(0, length, name) != 0) return false;
  if (arg.size() == length) {
    if (i + 1 >= args.size()) {
      error = std::string("option ") + name + " needs a value";
      return true;
    }
    value = args[++i];
    return true;
  }
  if (arg[length] != '=') return false;
  value = arg.substr(length + 1);
  if (value.empty()) error = std::string("option ") + name + " needs a value";
  return true;
}

int runCreate(const std::vector<std::string>& args) {
  qbx::pack::CreateOptions options;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    std::string error;
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (takeOption(args, i, "--script", options.scriptFile, error) ||
               takeOption(args, i, "--sfx", options.sfxModule, error)) {
      if (!error.empty()) return usageError(error);
    } else {
      return usageError("unknown option '" + arg + "'");
    }
  }
  if (positional.empty()) return usageError("create needs an ARCHIVE name");
  if (positional.size() < 2) return usageError("create needs at least one PATH to store");
  options.archive = positional[0];
  options.paths.assign(positional.begin() + 1, positional.end());
  std::string error;
  std::vector<std::string> warnings;
  bool ok = qbx::pack::createArchive(options, error, warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "qbxpack: warning: %s\n", warning.c_str());
  if (!ok) {
    std::fprintf(stderr, "qbxpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int runList(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && arg[0] == '-' && arg != "--") return usageError("unknown option '" + arg + "'");
    if (arg != "--") positional.push_back(arg);
  }
  if (positional.size() != 1) return usageError("list needs exactly one ARCHIVE");
  return qbx::pack::listArchive(positional[0], std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  static ConsoleUi ui;
  qbx::setUi(&ui);
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts(kVersion);
      return 0;
    }
  }
  if (args.empty()) return usageError("no command given");
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "create") return runCreate(args);
  if (command == "list") return runList(args);
  return usageError("unknown command '" + command + "'");
}
