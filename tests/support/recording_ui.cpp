/*
 * Records everything the code under test sends to the front end and answers its prompts from
 * queues the test fills. Each dialog method logs what it was asked, then takes the front answer
 * from its queue, or answers false or Cancel when that queue is empty. Output methods only append
 * to vectors, which errorLines and allLines read back. The constructor installs the object through
 * setUi and the destructor installs nullptr. resetProcessState puts the shared UiState and
 * errorState back to their start values between tests.
 */
#include "support/recording_ui.h"

#include <cstdio>
#include <cstring>

#include "base/error_state.h"

namespace qbx::test {

namespace {
// Copies at most size - 1 characters and always adds a terminating zero, so a 2000-character
// answer with size 1024 keeps its first 1023 characters.
void copyOut(const std::string& text, char* out, size_t size) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}
}  // namespace

RecordingUi::RecordingUi() { setUi(this); }
RecordingUi::~RecordingUi() { setUi(nullptr); }

void RecordingUi::writeInfoLine(const char* text, bool error) {
  lines.push_back({text, error});
  if (echoToStderr) std::fprintf(stderr, "[%s] %s\n", error ? "error" : "line", text);
}
void RecordingUi::showProgress(uint32_t percent) { progress.push_back(percent); }
void RecordingUi::pumpOneMessage() { pumpCount++; }

bool RecordingUi::passwordDialog(PasswordMode, const char* name, char* password) {
  passwordPrompts.push_back(name != nullptr ? name : "");
  if (passwords.empty()) return false;
  copyOut(passwords.front(), password, kPasswordSize);
  passwords.pop_front();
  return true;
}

bool RecordingUi::nextVolumeDialog(char* path) {
  // The path is recorded before copyOut overwrites the same buffer with the answer.
  volumePrompts.push_back(path);
  if (nextVolumes.empty()) return false;
  // The answer replaces the offered path in place, limited to 1023 characters.
  copyOut(nextVolumes.front(), path, 1024);
  nextVolumes.pop_front();
  return true;
}

ReplaceChoice RecordingUi::replaceDialog(const char* name, int64_t, uint32_t) {
  replacePrompts.push_back(name);
  if (replaceChoices.empty()) return ReplaceChoice::Cancel;
  ReplaceChoice choice = replaceChoices.front();
  replaceChoices.pop_front();
  return choice;
}

bool RecordingUi::renameDialog(char* name) {
  renamePrompts.push_back(name);
  if (renames.empty()) return false;
  copyOut(renames.front(), name, 1024);
  renames.pop_front();
  return true;
}

bool RecordingUi::writeRetryBox(const char* text, const char* caption) {
  writeRetryTexts.push_back(text);
  writeRetryCaptions.push_back(caption);
  if (echoToStderr) std::fprintf(stderr, "[retry box] %s\n", text);
  // The hook runs before the queue is consulted, even when no answer is queued.
  if (onWriteRetry) onWriteRetry();
  if (writeRetries.empty()) return false;
  bool retry = writeRetries.front();
  writeRetries.pop_front();
  return retry;
}

void RecordingUi::waitAfterFatal() {
  waitAfterFatalCount++;
  if (echoToStderr) std::fprintf(stderr, "[wait after fatal]\n");
}

std::vector<std::string> RecordingUi::errorLines() const {
  std::vector<std::string> out;
  for (const RecordedLine& line : lines)
    if (line.error) out.push_back(line.text);
  return out;
}

std::vector<std::string> RecordingUi::allLines() const {
  std::vector<std::string> out;
  for (const RecordedLine& line : lines) out.push_back(line.text);
  return out;
}

void resetProcessState() {
  uiState = UiState{};
  errorState.reset();
}

}  // namespace qbx::test
