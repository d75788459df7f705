// The e2e program's entry: the module must be small enough for the search
// of its own file (the archive must start within the window the module
// searches: 512 KiB in a release module, wider in a sanitizer build, whose
// module is megabytes). A module too large for it fails the whole program:
// no installer made from it could run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "archive/archive_signature.h"
#include "e2e/e2e_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string& module = qbx::e2e::modulePath();
  struct stat info;
  if (module.empty() || ::stat(module.c_str(), &info) != 0) {
    std::fprintf(stderr, "QBXSFX_MODULE does not name the built module (run through ctest)\n");
    return 1;
  }
  if (info.st_size > qbx::kLastArchiveOffsetBehindModule) {
    std::fprintf(stderr, "the module %s is %lld bytes; an archive behind it would start beyond the %lld bytes the "
                 "module searches\n",
                 module.c_str(), static_cast<long long>(info.st_size),
                 static_cast<long long>(qbx::kLastArchiveOffsetBehindModule));
    return 1;
  }
  return RUN_ALL_TESTS();
}
