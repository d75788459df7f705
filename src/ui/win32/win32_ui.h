// The core's Ui for the Windows module: the information pane and progress
// bar of the start dialog, message dispatching, and the prompt dialogs.
#pragma once
#include "base/ui.h"

namespace qbx::win32 {

class Win32Ui final : public Ui {
 public:
  void writeInfoLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  void pumpOneMessage() override;
  bool passwordDialog(PasswordMode mode, const char* name, char* password) override;
  bool nextVolumeDialog(char* path) override;
  ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) override;
  bool renameDialog(char* name) override;
  bool writeRetryBox(const char* text, const char* caption) override;
  void waitAfterFatal() override;
};

extern Win32Ui win32Ui;

}  // namespace qbx::win32
