// Loading the translated-message block from the program file. Kept apart
// from the table itself so that programs using only the table do not need
// the disk-file object.
#include <cstring>

#include "driver/message_table.h"
#include "platform/limits.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"

namespace qbx {
namespace {

// DiskFileReader adapts a DiskFile to the BlockReader interface that loadFrom reads through; it
// holds a reference, so the file must stay open for as long as the reader is used, as it does
// inside load.
class DiskFileReader final : public BlockReader {
 public:
  explicit DiskFileReader(DiskFile& file) : file_(file) {}
  int64_t tell() override { return file_.tell(); }
  int32_t read(void* buffer, int32_t size) override { return file_.read(buffer, size); }
  bool seekTo(int64_t position) override { return file_.seekQuiet(position, 0); }

 private:
  DiskFile& file_;
};

}  // namespace

// clear() runs first, so every early false return leaves the table as clear() leaves it; a path
// with no slash or backslash is a bare name, looked up in the folder of programPath.
bool MessageTable::load(const char* path, const char* programPath) {
  clear();
  char fullPath[kPathSize];
  if (std::strchr(path, '\\') == nullptr && std::strchr(path, '/') == nullptr) {
    if (programPath == nullptr) return false;
    const char* lastSeparator = nullptr;
    for (const char* p = programPath; *p; p++)
      if (*p == '\\' || *p == '/') lastSeparator = p;
    if (lastSeparator == nullptr) return false;
    // The length keeps the last separator: programPath "C:\app\setup.exe" with path "msgs.dat"
    // gives folderLength 7 and fullPath "C:\app\msgs.dat".
    size_t folderLength = static_cast<size_t>(lastSeparator - programPath) + 1;
    // The test uses >= so that the terminating zero still fits in kPathSize bytes.
    if (folderLength + std::strlen(path) >= sizeof fullPath) return false;
    std::memcpy(fullPath, programPath, folderLength);
    std::strcpy(fullPath + folderLength, path);
  } else {
    if (std::strlen(path) >= sizeof fullPath) return false;
    std::strcpy(fullPath, path);
  }
  DiskFile file;
  file.reportErrors = false;
  // With reportErrors turned off, a file that cannot be opened only makes load return false.
  if (!file.openExisting(fullPath, nullptr)) return false;
  DiskFileReader reader(file);
  bool found = loadFrom(reader);
  file.close();
  return found;
}

}  // namespace qbx
