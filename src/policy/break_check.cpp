#include "policy/break_check.h"

#include "base/error_state.h"
#include "base/ui.h"
#include "platform/text.h"

namespace qbx {

void pumpWithBreakCheck() {
  // The platform's tick count (not <chrono>, whose library part would bring
  // the exception runtime into the Windows module).
  static bool started = false;
  static uint32_t firstTick = 0;
  if (!started) {
    started = true;
    firstTick = tickCount();
  }
  if (tickCount() - firstTick <= 100) return;
  if (uiState.runState != RunState::Running) {
    errorState.recordCode(UserBreak);
    errorState.fatal(UserBreak);
  }
  pumpOneMessage();
}

}  // namespace qbx
