// Message dispatching from inside the run.
#pragma once

namespace qbx::win32 {

// If a message is pending for the thread, takes it and dispatches it (with
// TranslateMessage, without dialog keyboard handling); at most one, never
// waits. Returns whether one was dispatched.
bool pumpOneWindowMessage();

}  // namespace qbx::win32
