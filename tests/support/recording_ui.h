// A front end for tests: records every line and progress value, and answers
// the prompts from queues filled by the test. An empty queue answers Cancel
// (or No). Constructing one installs it; destroying it restores the silent
// front end.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/ui.h"

namespace qbx::test {

struct RecordedLine {
  std::string text;
  bool error;
};

class RecordingUi final : public Ui {
 public:
  RecordingUi();
  ~RecordingUi();
  RecordingUi(const RecordingUi&) = delete;
  RecordingUi& operator=(const RecordingUi&) = delete;

  void writeInfoLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  void pumpOneMessage() override;
  bool passwordDialog(PasswordMode mode, const char* name, char* password) override;
  bool nextVolumeDialog(char* path) override;
  ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) override;
  bool renameDialog(char* name) override;
  bool writeRetryBox(const char* text, const char* caption) override;
  void waitAfterFatal() override;

  // Error lines only / every line's text.
  std::vector<std::string> errorLines() const;
  std::vector<std::string> allLines() const;

  // Recorded.
  std::vector<RecordedLine> lines;
  std::vector<uint32_t> progress;
  int pumpCount = 0;
  int waitAfterFatalCount = 0;
  std::vector<std::string> passwordPrompts;  // the names asked about
  std::vector<std::string> volumePrompts;    // the paths offered
  std::vector<std::string> replacePrompts;   // the names asked about
  std::vector<std::string> renamePrompts;    // the names offered
  std::vector<std::string> writeRetryTexts;  // text of each Retry / Cancel box
  std::vector<std::string> writeRetryCaptions;

  // Also print every line and prompt to stderr (death tests match on it).
  bool echoToStderr = false;
  // Called when the Retry / Cancel box comes up, before it is answered.
  std::function<void()> onWriteRetry;

  // Answers, taken from the front; empty = Cancel / No.
  std::deque<std::string> passwords;
  std::deque<std::string> nextVolumes;
  std::deque<ReplaceChoice> replaceChoices;
  std::deque<std::string> renames;
  std::deque<bool> writeRetries;
};

// Puts the process-wide UiState and ErrorState back to their start values.
void resetProcessState();

}  // namespace qbx::test
