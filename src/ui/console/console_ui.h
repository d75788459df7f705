// The Linux console front end: information lines on standard output, error
// lines on standard error, a progress bar on a terminal, and the prompts read
// from the terminal (or, when standard input is not a terminal, one line each
// from standard input, so that scripts and tests can answer them). End of
// input means Cancel everywhere.
#pragma once
#include <cstddef>

#include "base/ui.h"

namespace qbx {

class ConsoleUi final : public Ui {
 public:
  ConsoleUi();

  void writeInfoLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  // A Ctrl+C since the last call asks the run to stop (the user break).
  void pumpOneMessage() override;
  bool passwordDialog(PasswordMode mode, const char* name, char* password) override;
  bool nextVolumeDialog(char* path) override;
  ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) override;
  bool renameDialog(char* name) override;
  bool writeRetryBox(const char* text, const char* caption) override;
  void waitAfterFatal() override;

  // Ctrl+C becomes the Cancel button: the first one asks the run to stop
  // (partial output is removed, exit code 255) and ends a prompt that is
  // waiting; a second one ends the process at once.
  void catchInterrupt();

  // A [y/N] question (licence, temporary folder); false on anything else or
  // at the end of input.
  bool askYesNo(const char* question);
  // Reads one line without its line break; false at the end of input.
  // echo=false hides the typing on a terminal.
  bool readLine(char* line, size_t size, bool echo = true);
  // Prints a block of text (the descriptive text, the licence) to stdout.
  void printText(const char* text);

 private:
  void clearProgress();
  bool stdinIsTerminal_;
  bool stderrIsTerminal_;
  bool progressShown_ = false;
  int lastPercent_ = -1;
};

}  // namespace qbx
