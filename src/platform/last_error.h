// Keeps the thread's last-error value (GetLastError, errno) across a report,
// so that the caller may still inspect it afterwards.
#pragma once
#include <cstdint>

namespace qbx {

class LastErrorKeeper {
 public:
  LastErrorKeeper();
  ~LastErrorKeeper();
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace qbx
