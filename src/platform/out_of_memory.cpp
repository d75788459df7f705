/*
 * Runs the installed hook first; if it returns or none is set, the error state's fatal error
 * follows.
 */
#include "base/error_state.h"
#include "platform/memory.h"

namespace qbx {

namespace {
OutOfMemoryHook outOfMemoryHook = nullptr;
}

void setOutOfMemoryHook(OutOfMemoryHook hook) { outOfMemoryHook = hook; }

void outOfMemory() {
  if (outOfMemoryHook) outOfMemoryHook();
  errorState.fatal(OutOfMemory);
}

}  // namespace qbx
