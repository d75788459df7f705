// A fresh folder for one test, removed with everything in it afterwards.
// path() is the core's form ("\" between names on every platform).
#pragma once
#include <string>

namespace qbx::test {

class TempFolder {
 public:
  TempFolder();
  // A folder with a fixed name, emptied first: a death test's child process
  // that runs the test again finds the same folder.
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder in the core's form, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + "\" + relative (relative in the core's form).
  std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

 private:
  std::string native_;
  std::string path_;
};

// Core form ("\") to the system's form and back.
std::string toNativePath(const std::string& corePath);
std::string toCorePath(const std::string& nativePath);
// Whole-file helpers on core paths.
bool writeWholeFile(const std::string& corePath, const std::string& content);
bool readWholeFile(const std::string& corePath, std::string& content);
bool pathExists(const std::string& corePath);

}  // namespace qbx::test
