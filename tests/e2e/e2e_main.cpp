// The e2e program's entry: the module must be small enough for the search
// of its own file (the archive must start within 512 KiB of the start). A
// sanitizer build is not; the whole program then skips with code 77.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "e2e/e2e_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string& module = qbx::e2e::modulePath();
  struct stat info;
  if (module.empty() || ::stat(module.c_str(), &info) != 0) {
    std::fprintf(stderr, "QBXSFX_MODULE does not name the built module (run through ctest)\n");
    return 1;
  }
  constexpr long long kSearchWindow = 512 * 1024;
  if (info.st_size >= kSearchWindow) {
    std::printf(
        "SKIPPED: the module %s is %lld bytes; an archive behind it would start beyond the 512 KiB the module "
        "searches (a sanitizer build). These tests run with the Release build (preset native).\n",
        module.c_str(), static_cast<long long>(info.st_size));
    return 77;
  }
  return RUN_ALL_TESTS();
}
