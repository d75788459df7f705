/*
 * Saves the thread's last system error on construction and restores it on destruction.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace qbx {
LastErrorKeeper::LastErrorKeeper() : saved_(GetLastError()) {}
LastErrorKeeper::~LastErrorKeeper() { SetLastError(saved_); }
}  // namespace qbx
