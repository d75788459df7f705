/*
 * Creates per-test temporary folders and converts between the core's backslash paths and the
 * system's form. TempFolder keeps both forms: native_ for std::filesystem calls and path_ for the
 * code under test. The file helpers take core paths and convert them with toNativePath before
 * touching the disk. On Windows the native form already uses backslashes, so toNativePath returns
 * its input unchanged.
 */
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qbx::test {

namespace fs = std::filesystem;

std::string toNativePath(const std::string& corePath) {
#ifdef _WIN32
  return corePath;
#else
  std::string out = corePath;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
#endif
}

std::string toCorePath(const std::string& nativePath) {
  std::string out = nativePath;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// The name joins the steady clock's tick count and a process-wide atomic counter, so two folders
// created in the same tick still differ.
TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  name << "qbx-test-" << stamp << "-" << counter++;
  fs::path folder = fs::temp_directory_path() / name.str();
  fs::create_directories(folder);
  native_ = folder.string();
  path_ = toCorePath(native_);
}

// Any folder left under this name is removed first, with errors ignored, so each run starts empty.
TempFolder::TempFolder(const std::string& name) {
  fs::path folder = fs::temp_directory_path() / ("qbx-test-" + name);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  native_ = folder.string();
  path_ = toCorePath(native_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Read-only files would stop the removal on Windows.
  for (auto it = fs::recursive_directory_iterator(native_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // Errors are ignored, so the destructor reports nothing.
  fs::remove_all(native_, ignored);
}

bool writeWholeFile(const std::string& corePath, const std::string& content) {
  std::ofstream out(toNativePath(corePath), std::ios::binary);
  out << content;
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(out);
}

// On failure content is left untouched.
bool readWholeFile(const std::string& corePath, std::string& content) {
  std::ifstream in(toNativePath(corePath), std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  content = all.str();
  return true;
}

// Errors count as the path not existing.
bool pathExists(const std::string& corePath) {
  std::error_code ignored;
  return fs::exists(fs::path(toNativePath(corePath)), ignored);
}

}  // namespace qbx::test
