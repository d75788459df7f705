#include "policy/prompts.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/limits.h"
#include "platform/secure_zero.h"

namespace qbx {

bool askPassword(PasswordMode mode, const char* name, char* output) {
  if (uiState.passwordCache[0] == 0) {
    char typed[kPasswordSize] = {};
    bool ok = currentUi().passwordDialog(mode, name, typed);
    if (ok) {
      typed[kPasswordSize - 1] = 0;
      std::memcpy(uiState.passwordCache, typed, kPasswordSize);
    }
    secureZero(typed, sizeof typed);
    if (!ok) {
      output[0] = 0;
      uiState.runState = RunState::CancelRequested;
      return false;
    }
  }
  std::memcpy(output, uiState.passwordCache, kPasswordSize);
  // An empty password confirmed with OK gives false without cancelling; the
  // next call asks again.
  return output[0] != 0;
}

bool askNextVolume(char* path) { return currentUi().nextVolumeDialog(path); }

char askReplace(char* name, int64_t newSize, uint32_t newStamp) {
  for (;;) {
    ReplaceChoice choice;
    if (uiState.overwriteAll)
      choice = ReplaceChoice::Yes;
    else if (uiState.skipAll)
      choice = ReplaceChoice::No;
    else
      choice = currentUi().replaceDialog(name, newSize, newStamp);
    switch (choice) {
      case ReplaceChoice::YesToAll:
        uiState.overwriteAll = true;
        [[fallthrough]];
      case ReplaceChoice::Yes:
        // So that a read-only file can be replaced.
        setAttributesByName(name, nullptr, 0);
        return 'Y';
      case ReplaceChoice::NoToAll:
        uiState.skipAll = true;
        return 'N';
      case ReplaceChoice::Cancel:
        uiState.runState = RunState::CancelRequested;
        return 'C';
      case ReplaceChoice::Rename:
        if (currentUi().renameDialog(name)) return 'R';
        continue;  // Cancel in the rename dialog asks the replace question again
      case ReplaceChoice::No:
      case ReplaceChoice::NoDialog:
        // A replace dialog that cannot be shown counts as No.
        return 'N';
    }
  }
}

}  // namespace qbx
