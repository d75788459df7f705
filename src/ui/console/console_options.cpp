/*
 * Separates the installer's reserved command-line options from the arguments meant for its setup
 * program, and prints its help. parseConsoleOptions walks argv once. It records each reserved
 * switch in a ConsoleOptions and moves every other argument, in order, to the front of argv.
 * target and error point into argv or at static text, so argv must outlive the result. The help
 * and the default text stay in English here and are translated through consoleText.
 */
#include "ui/console/console_options.h"
#include "ui/console/console_text.h"

#include <cstdio>
#include <cstring>

namespace qbx {

const char* const kConsoleDefaultText =
    consoleTextKey("Press Enter to install into the folder shown, or type another folder.\n"
                   "A folder that does not exist is created before the files are installed.\n"
                   "Run this installer with --help to see its options.");

ConsoleOptions parseConsoleOptions(int argc, char** argv) {
  ConsoleOptions options;
  // An argument passed on moves to argv[options.passedOn], never past one
  // not yet read.
  if (argc > 0) options.passedOn = 1;
  // Set by the first "--". After it, every argument is passed on untouched, including reserved
  // ones and a second "--".
  bool ended = false;
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    if (ended) {
      // Writes never overtake reads, since passedOn never exceeds i. For prog -s --list -- --help,
      // argv becomes prog, -s, --help with passedOn 3.
      argv[options.passedOn++] = arg;
    } else if (!std::strcmp(arg, "--")) {
      ended = true;
    } else if (!std::strcmp(arg, "--help")) {
      options.help = true;
    } else if (!std::strcmp(arg, "--version")) {
      options.version = true;
    } else if (!std::strcmp(arg, "--list")) {
      options.list = true;
    } else if (!std::strcmp(arg, "--check")) {
      options.check = true;
    } else if (!std::strcmp(arg, "--target")) {
      // The folder must be the next, non-empty argument. Otherwise error is set and i is not
      // advanced, so an empty next argument is read on the following pass as an ordinary argument.
      if (i + 1 < argc && argv[i + 1][0] != 0)
        options.target = argv[++i];
      else
        options.error = consoleTextKey("--target needs a folder");
    } else if (!std::strncmp(arg, "--target=", 9) || !std::strncmp(arg, "-d", 2)) {
      // Reached for "--target=DIR" or any argument starting with "-d". The second character tells
      // the two apart, because it is '-' in the long form.
      const bool shortForm = arg[1] == 'd';
      options.target = arg + (shortForm ? 2 : 9);
      // target is left pointing at an empty string, not null, so error must be checked before
      // target.
      if (*options.target == 0) options.error = shortForm ? consoleTextKey("-d needs a folder") : consoleTextKey("--target needs a folder");
    } else {
      argv[options.passedOn++] = arg;
    }
  }
  // Parsing does not stop at an error: the remaining arguments are still sorted, and a later
  // malformed folder option replaces the earlier message.
  return options;
}

void printConsoleUsage(const char* program) {
  std::fputs(consoleText("Usage: "), stdout);
  // A null or empty program name prints as "installer".
  std::fputs(program && *program ? program : "installer", stdout);
  // The whole help is one message-table key and is translated as a single text. Its buffer is
  // printed before any further consoleText call can reuse it.
  std::fputs(consoleText(" [OPTIONS] [ARGUMENTS FOR THE SETUP PROGRAM]\n"
             "\n"
             "Installs the files this installer carries. Without options it shows what\n"
             "it installs, asks for the destination folder, installs, and runs the\n"
             "installer's follow-up actions.\n"
             "\n"
             "Options:\n"
             "  -s, /s            silent: no questions; installs into the installer's\n"
             "                    default folder (or into --target)\n"
             "  --target DIR      install into DIR (relative to the current folder);\n"
             "  -dDIR             also with -s; the same as typing DIR at the prompt\n"
             "  --list            list the files (size, time, name) without installing\n"
             "  --check           decode and verify every file without writing anything\n"
             "  --version         show the module's kind, version and size\n"
             "  --help            show this help\n"
             "  --                end of these options: what follows goes to the setup program\n"
             "\n"
             "--list and --check ask for the password when the installer needs one. The\n"
             "options above (except -s) are the installer's own: its setup program does\n"
             "not receive them. Every other argument is passed on to it.\n"
             "\n"
             "Exit codes:\n"
             "  0    success\n"
             "  1    warning: nothing to install, a folder could not be entered, a volume\n"
             "       missing, an unknown method\n"
             "  2    fatal error (the installer is damaged, a wrong use of these options)\n"
             "  3    a file is damaged (checksum failed, wrong password)\n"
             "  5    write error\n"
             "  6    the installer cannot be opened\n"
             "  8    not enough memory\n"
             "  9    a file or folder cannot be created\n"
             "  255  cancelled (Ctrl+C, a question answered No, end of input)\n"
             "\n"
             "Environment:\n"
             "  QBXSFX_LOG        a file to which every message line is also appended\n"),
             stdout);
}

}  // namespace qbx
