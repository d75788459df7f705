// The console module's own command-line options. They are reserved: an
// installer's Setup and Presetup programs never see them. Everything else
// (the silent switch "-s" included) stays on the command line that the run
// sequence reads, so the command tail of existing installers is unchanged.
//
//   --help            usage, options, exit codes; exit 0
//   --version         the module line (kind, version, size); exit 0
//   --list            the entries (size, time, name); nothing is installed
//   --check           every entry decoded and its checksum verified; nothing
//                     is written (exit codes as for an installation)
//   --target DIR      the destination, as if typed at the prompt (also
//   --target=DIR      "-dDIR"); relative to the current folder
//   --                the end of the reserved options: what follows is passed on
#pragma once

namespace qbx {

// Plain text and pointers into argv: the module carries no string classes.
struct ConsoleOptions {
  bool help = false;
  bool version = false;
  bool list = false;
  bool check = false;
  const char* target = nullptr;  // the folder given, null when none
  const char* error = nullptr;   // a malformed reserved option (a --target without folder)
  // The arguments without the reserved options, the program name first:
  // argv[0] to argv[passedOn - 1].
  int passedOn = 0;
};

// Reads the reserved options and moves the other arguments, in their order,
// to the front of argv (as far as options.passedOn).
ConsoleOptions parseConsoleOptions(int argc, char** argv);

// Prints the --help text (program is the name the installer was started by).
void printConsoleUsage(const char* program);

// What the start text says when the installer's script has none.
extern const char* const kConsoleDefaultText;

}  // namespace qbx
