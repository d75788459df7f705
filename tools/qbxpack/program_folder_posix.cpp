/*
 * Finds the program's folder on Linux from the /proc/self/exe link by cutting the last slash and
 * name; a program in / gives /.
 */
#include <unistd.h>

#include <climits>

#include "qbxpack/program_folder.h"

namespace qbx::pack {

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string own(path, static_cast<size_t>(n));
  const size_t slash = own.rfind('/');
  return slash == std::string::npos ? std::string() : own.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace qbx::pack
