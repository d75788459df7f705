/*
 * Saves errno when constructed and puts it back when destroyed.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace qbx {
LastErrorKeeper::LastErrorKeeper() : saved_(static_cast<uint32_t>(errno)) {}
LastErrorKeeper::~LastErrorKeeper() { errno = static_cast<int>(saved_); }
}  // namespace qbx
