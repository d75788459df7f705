// File-system services not tied to an open file: searching by mask, querying
// one file, folders, attributes, deletion, renaming, full paths, times by
// name. Each operation that takes a name takes a narrow (ANSI) name plus an
// optional UTF-16 name and uses the wide one when the platform has wide file
// functions and the wide name is given and not empty. The core writes "\"
// between names on every platform.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/file_times.h"
#include "platform/limits.h"
#include "platform/time_record.h"

namespace qbx {

constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
// A link (Windows: any reparse point). A link is never a folder to write
// into, even when its target is one.
constexpr uint32_t kAttrReparsePoint = 0x400;

// The major version of Windows NT, 0 on the family without wide file
// functions; queried once and cached. The POSIX backend answers 10.
int32_t ntMajorVersion();
// Replaces the cached value (tests use 0 to take the narrow paths).
void overrideNtMajorVersion(int32_t version);
inline bool hasWideFileFunctions() { return ntMajorVersion() != 0; }

struct FoundFile {
  char fullName[kPathSize];         // the mask's directory part + the found name
  wchar16 fullNameWide[kPathSize];  // the same in UTF-16; empty when plain ASCII
  uint64_t size;
  uint32_t attributes;
  bool isDirectory;
  TimeRecord modified;  // local time
  TimeRecord created;
  TimeRecord accessed;
  char shortName[kPathSize];  // the 8.3 alternate name; empty when none
  FileTime rawCreated;        // UTC, exactly as the search returned them
  FileTime rawAccessed;
  FileTime rawModified;
};

class FileFinder {
 public:
  FileFinder() = default;
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Copies the mask; fills maskWide from it when maskWide is empty.
  void setMask(const char* narrowMask);
  // The next entry that matches ("." and ".." are skipped); false when the
  // mask is empty or nothing more is found.
  bool next(FoundFile& found);

  char mask[kPathSize] = {};
  wchar16 maskWide[kPathSize] = {};
  bool first = true;
  void* findHandle = nullptr;  // the backend's search state; null when none
};

// Queries one file by name: false when the name holds wildcards or nothing is
// found.
bool findOne(const char* name, const wchar16* wideName, FoundFile& found);

// 0 on success (the attributes are then set), 2 when the parent is missing,
// 1 on any other failure (e.g. it exists).
int makeDirectory(const char* name, const wchar16* wideName, uint32_t attributes);
// Creates every folder named by a prefix that ends before a "\", then the
// whole path unless parentsOnly. Failures are ignored.
void makePath(const char* path, const wchar16* widePath, bool parentsOnly);
bool fileExists(const char* name, const wchar16* wideName);
// kInvalidFileAttributes when it fails.
uint32_t getAttributes(const char* name, const wchar16* wideName);
inline bool isDirectoryAttr(uint32_t attributes) {
  return attributes != kInvalidFileAttributes && (attributes & kAttrDirectory) != 0;
}
// A folder of its own, not a link to one.
inline bool isRealFolderAttr(uint32_t attributes) {
  return isDirectoryAttr(attributes) && (attributes & kAttrReparsePoint) == 0;
}
bool setAttributesByName(const char* name, const wchar16* wideName, uint32_t attributes);
inline void clearAttributes(const char* name, const wchar16* wideName) {
  setAttributesByName(name, wideName, 0);
}
bool deleteFile(const char* name, const wchar16* wideName);
// Removes an empty folder.
bool removeDirectory(const char* name, const wchar16* wideName);
// Renames (moves) a file or folder; fails when the new name exists.
bool renameFile(const char* oldName, const wchar16* oldWide, const char* newName,
                const wchar16* newWide);
// The full path of source in output (1024 bytes); a copy of the source when
// that fails (output may be source itself).
void fullPathOf(const char* source, char* output);
// Sets the given times (non-null with a year) on a file or folder by narrow
// name, clearing a read-only attribute meanwhile. Does nothing on a platform
// without wide file functions.
void setFileTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                        const TimeRecord* accessed);
// The current directory (1024 bytes); false on failure.
bool getCurrentDirectory(char* output, size_t outputSize = kPathSize);
bool setCurrentDirectory(const char* name, const wchar16* wideName);
// Lets go of every folder the backend holds between operations on paths
// below them (Windows holds them so that none becomes a link meanwhile,
// POSIX keeps them open to spare walking the path again): before programs
// or other processes may need to remove or rename them.
void releaseHeldFolders();

}  // namespace qbx
