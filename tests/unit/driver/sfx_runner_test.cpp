// The command line of the run: where the tail starts and when it holds the
// silent switch.
#include <gtest/gtest.h>

#include <string>

#include "driver/sfx_runner.h"

namespace qbx {
namespace {

struct Parsed {
  std::string tail;
  bool silent;
};

// sfxScript is global, so its silent fields are cleared first and an earlier case's switch cannot
// leak into this one.
Parsed parse(const char* commandLine) {
  sfxScript.silentMode = 0;
  sfxScript.silentFromCommandLine = false;
  SfxRunner runner;
  runner.parseCommandLine(commandLine);
  // The switch counts only when it set mode 1 and marked it as coming from the command line.
  return {runner.commandTail, sfxScript.silentMode == 1 && sfxScript.silentFromCommandLine};
}

// From the cases: a quoted program name ends at its closing quote, an unquoted one at the first
// blank or '/'. Without a closing quote there is no tail. The switch is "/s" or "-s" in either
// case as a whole, unquoted word.
TEST(SfxRunnerCommandLine, TailAndSilentSwitch) {
  struct Case {
    const char* line;
    const char* tail;
    bool silent;
  } cases[] = {
      {"\"C:\\Program Files\\setup.exe\" /s", " /s", true},
      {"setup.exe -S", " -S", true},
      {"setup.exe /S /other", " /S /other", true},
      {"setup.exe /sx", " /sx", false},
      {"setup.exe a-s", " a-s", false},
      {"setup.exe \"/s\"", " \"/s\"", false},
      {"setup.exe \"quoted /s\" -s", " \"quoted /s\" -s", true},
      {"C:\\My Dir\\setup.exe -s", " Dir\\setup.exe -s", true},
      {"\"C:\\x\\setup.exe\"   ", "", false},
      {"\"C:\\x\\setup.exe /s", "", false},  // no closing quote: no tail
      {"setup.exe", "", false},
      {"setup.exe/s", "/s", true},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.line);
    EXPECT_EQ(p.tail, c.tail) << c.line;
    EXPECT_EQ(p.silent, c.silent) << c.line;
  }
  // The globals are cleared again so that later tests start without a silent switch.
  sfxScript.silentMode = 0;
  sfxScript.silentFromCommandLine = false;
}

}  // namespace
}  // namespace qbx
