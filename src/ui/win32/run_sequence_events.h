// The start dialog connected to the run sequence: the dialog's moments
// (initialisation, Install) call sfxRunner's steps, and the script passes
// talk to the start dialog through front_end.h.
#pragma once
#include <windows.h>

#include "driver/sfx_runner.h"
#include "ui/win32/start_dialog_events.h"

namespace qbx::win32 {

class RunSequenceEvents final : public StartDialogEvents, public RunHost {
 public:
  // ---- StartDialogEvents ---------------------------------------------------
  bool initialise(HWND dialog) override;
  bool hasScript() override;
  int32_t silentMode() override;
  bool tempMode() override;
  bool enterDestination(char* destination) override;
  void install(HWND dialog, const char* destination) override;

  // ---- RunHost: the start dialog as the script's window --------------------
  void setTitle(const char* title) override;
  void setDestination(const char* path) override;
  void addDestinationChoice(const char* path) override;
  bool askYesNo(const char* question, const char* caption) override;
  void endDialog(int32_t result) override;
  bool hideWhileWaiting() override;
  void showAfterWaiting() override;
  void showStartText(const char* text) override;
  // The licence dialog, owned by the start dialog.
  bool askLicence(const char* title, const char* text) override;
};

}  // namespace qbx::win32
