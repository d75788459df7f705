/*
 * Collects every regular file below a folder into a map, keyed by its path relative to that folder
 * with "/" separators, with the file's content as the value.
 */
#include "unit/extract/extract_test_util.h"

#include <filesystem>

namespace qbx::test {

std::map<std::string, std::string> filesBelow(const std::string& corePath) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  fs::path root = toNativePath(corePath);
  // If the root is missing or unreadable, the error-code form yields the end iterator instead of
  // throwing, so the map comes back empty.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), root).generic_string();
    std::string content;
    readWholeFile(toCorePath(it->path().string()), content);
    files[relative] = content;
  }
  return files;
}

}  // namespace qbx::test
