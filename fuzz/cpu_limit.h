// A per-input bound on CPU time for the fuzz targets. libFuzzer's own
// -timeout counts wall-clock time, which on a busy machine flags inputs
// that merely waited; this counts the process's CPU time (ITIMER_PROF) and
// ends the process with a report when one input uses more than
// QBX_FUZZ_CPU_SECONDS (default 5): libFuzzer then keeps the input as a
// crash. An unbounded filter run or a quadratic list shows as such a crash.
#pragma once
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace qbx::fuzz {

inline void cpuLimitExceeded(int) {
  static const char message[] = "\n==fuzz== ERROR: one input used more CPU time than QBX_FUZZ_CPU_SECONDS\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  std::abort();
}

class CpuLimit {
 public:
  CpuLimit() {
    static const long seconds = [] {
      const char* text = std::getenv("QBX_FUZZ_CPU_SECONDS");
      long s = text != nullptr ? std::atol(text) : 0;
      std::signal(SIGPROF, cpuLimitExceeded);
      return s > 0 ? s : 5;
    }();
    itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &t, nullptr);
  }
  ~CpuLimit() {
    itimerval t = {};
    setitimer(ITIMER_PROF, &t, nullptr);
  }
  CpuLimit(const CpuLimit&) = delete;
  CpuLimit& operator=(const CpuLimit&) = delete;
};

}  // namespace qbx::fuzz
