// File-system services on POSIX. Attributes are derived from the mode: 0x10
// for a folder, 0x20 for anything else, plus 0x01 (read-only) when the owner
// has no write permission. Setting read-only clears the write bits of a
// file; a folder keeps its write bits (a read-only folder still takes new
// files where the names come from).
//
// The operations by name never follow a symbolic link: a link is an item of
// its own (attributes 0x20 and 0x400, never a folder) that can be deleted,
// but whose target is never changed, and a relative path is walked without
// passing through a link (ParentFolder, which keeps the folders of the
// last path open for the next one).
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/name_masks.h"
#include "platform/paths.h"
#include "platform/posix/os_path.h"
#include "platform/posix/parent_folder.h"
#include "platform/text.h"

namespace qbx {

namespace {

int32_t ntVersion = 10;  // POSIX has wide (UTF-8) names throughout

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

FileTime toFileTime(const struct timespec& ts) {
  int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint32_t attributesOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return kAttrArchive | kAttrReparsePoint;
  uint32_t attributes = S_ISDIR(info.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

bool statPath(const char* path, struct stat& info) {
  if (::stat(path, &info) == 0) return true;
  return ::lstat(path, &info) == 0;  // a dangling link still exists
}

mode_t currentUmask() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The mode that gives a file or folder with this mode the attributes.
mode_t modeFor(mode_t mode, uint32_t attributes) {
  mode_t wanted = mode & 07777;
  if ((attributes & kAttrReadOnly) != 0 && !S_ISDIR(mode)) {
    wanted &= ~static_cast<mode_t>(0222);
  } else if ((mode & S_IWUSR) == 0) {
    // Writable again: the write bits that go with the read bits, as the
    // umask allows, and always the owner's.
    wanted |= S_IWUSR | (((mode & 0044) >> 1) & ~currentUmask());
  }
  return wanted;
}

// The name's item itself (a link is not followed); false when missing.
bool statItem(const ParentFolder& at, struct stat& info) {
  return at.ok() && ::fstatat(at.fd, at.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The search state behind FileFinder::findHandle.
struct PosixSearch {
  DIR* dir = nullptr;
  bool single = false;  // the mask names one file: it was stat'ed, not listed
  char dirPath[kOsPathSize];
  char pattern[kOsPathSize];
};

void fillFound(FoundFile& found, const FileFinder& finder, const char* name, const struct stat& info) {
  directoryPartOf(finder.mask, found.fullName, kPathSize);
  char coreName[kOsPathSize];
  copyText(coreName, name, sizeof coreName);
  toCorePath(coreName);
  appendText(found.fullName, coreName, kPathSize);
  wchar16 wideName[kPathSize];
  ansiToWide(coreName, wideName, kPathSize);
  directoryPartOf(finder.maskWide, found.fullNameWide, kPathSize);
  appendText(found.fullNameWide, wideName, kPathSize);
  if (isPlainAscii(found.fullNameWide)) found.fullNameWide[0] = 0;
  // A name that is not valid UTF-8 has no faithful wide form: leave it to
  // the narrow name, which holds the bytes exactly.
  char check[kOsPathSize];
  if (found.fullNameWide[0] != 0 &&
      (!wideToAnsi(found.fullNameWide, check, sizeof check) || !sameText(check, found.fullName)))
    found.fullNameWide[0] = 0;
  found.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  found.attributes = attributesOf(info);
  found.isDirectory = S_ISDIR(info.st_mode);
  found.rawModified = toFileTime(info.st_mtim);
  found.rawAccessed = toFileTime(info.st_atim);
  found.rawCreated = found.rawModified;  // no creation time in stat
  fileTimeToRecord(found.rawModified, found.modified);
  fileTimeToRecord(found.rawCreated, found.created);
  fileTimeToRecord(found.rawAccessed, found.accessed);
  found.shortName[0] = 0;
}

bool joinPath(const char* dir, const char* name, char* out) {
  size_t dirLength = textLength(dir);
  size_t nameLength = textLength(name);
  if (dirLength + 1 + nameLength >= kOsPathSize) return false;
  copyText(out, dir, kOsPathSize);
  if (dirLength > 0 && out[dirLength - 1] != '/') appendText(out, "/", kOsPathSize);
  appendText(out, name, kOsPathSize);
  return true;
}

}  // namespace

int32_t ntMajorVersion() { return ntVersion; }
void overrideNtMajorVersion(int32_t version) { ntVersion = version; }

FileFinder::~FileFinder() {
  PosixSearch* search = static_cast<PosixSearch*>(findHandle);
  if (search == nullptr) return;
  if (search->dir != nullptr) closedir(search->dir);
  release(search);
}

bool FileFinder::next(FoundFile& found) {
  if (mask[0] == 0) return false;
  PosixSearch* search = static_cast<PosixSearch*>(findHandle);
  if (first) {
    first = false;
    if (search != nullptr) {
      if (search->dir != nullptr) closedir(search->dir);
      release(search);
      findHandle = nullptr;
    }
    char full[kOsPathSize];
    if (!toOsPath(mask, chooseWide(maskWide), full)) return false;
    search = static_cast<PosixSearch*>(allocate(sizeof(PosixSearch)));
    if (search == nullptr) return false;
    search->dir = nullptr;
    findHandle = search;
    char* slash = findLastChar(full, '/');
    const char* pattern = slash != nullptr ? slash + 1 : full;
    copyText(search->pattern, pattern, kOsPathSize);
    if (slash == nullptr)
      copyText(search->dirPath, ".", kOsPathSize);
    else if (slash == full)
      copyText(search->dirPath, "/", kOsPathSize);
    else {
      *slash = 0;
      copyText(search->dirPath, full, kOsPathSize);
    }
    if (search->pattern[0] == 0) return false;
    search->single = findAnyOf(search->pattern, "*?") == nullptr;
    if (search->single) {
      char path[kOsPathSize];
      struct stat info;
      if (sameText(search->pattern, ".") || sameText(search->pattern, "..")) return false;
      if (!joinPath(search->dirPath, search->pattern, path) || !statPath(path, info)) return false;
      fillFound(found, *this, search->pattern, info);
      return true;
    }
    search->dir = opendir(search->dirPath);
  }
  if (search == nullptr || search->dir == nullptr) return false;
  while (struct dirent* entry = readdir(search->dir)) {
    const char* name = entry->d_name;
    if (sameText(name, ".") || sameText(name, "..")) continue;
    if (!matchWildcard(search->pattern, name)) continue;
    char path[kOsPathSize];
    struct stat info;
    if (!joinPath(search->dirPath, name, path) || !statPath(path, info)) continue;
    fillFound(found, *this, name, info);
    return true;
  }
  closedir(search->dir);
  search->dir = nullptr;
  return false;
}

int makeDirectory(const char* name, const wchar16* wideName, uint32_t attributes) {
  char path[kOsPathSize];
  const wchar16* wide = chooseWide(wideName);
  if (!toOsPath(name, wide, path)) return 1;
  ParentFolder at(path);
  if (!at.ok()) return (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? 2 : 1;
  if (::mkdirat(at.fd, at.name, 0777) == 0) {
    struct stat info;
    if (statItem(at, info) && S_ISDIR(info.st_mode))
      ::fchmodat(at.fd, at.name, modeFor(info.st_mode, attributes), AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  return (errno == ENOENT || errno == ENOTDIR) ? 2 : 1;
}

uint32_t getAttributes(const char* name, const wchar16* wideName) {
  char path[kOsPathSize];
  struct stat info;
  if (!toOsPath(name, chooseWide(wideName), path) || path[0] == 0) return kInvalidFileAttributes;
  ParentFolder at(path);
  if (!statItem(at, info)) return kInvalidFileAttributes;
  return attributesOf(info);
}

bool fileExists(const char* name, const wchar16* wideName) {
  return getAttributes(name, wideName) != kInvalidFileAttributes;
}

bool setAttributesByName(const char* name, const wchar16* wideName, uint32_t attributes) {
  char path[kOsPathSize];
  struct stat info;
  if (!toOsPath(name, chooseWide(wideName), path)) return false;
  ParentFolder at(path);
  // A link has no attributes of its own, and its target is not ours.
  if (!statItem(at, info) || S_ISLNK(info.st_mode)) return false;
  mode_t wanted = modeFor(info.st_mode, attributes);
  if (wanted == (info.st_mode & 07777)) return true;
  return ::fchmodat(at.fd, at.name, wanted, AT_SYMLINK_NOFOLLOW) == 0;
}

bool sysSetAttributes(FileHandle handle, const char*, const wchar16*, uint32_t attributes) {
  struct stat info;
  int fd = static_cast<int>(handle);
  if (::fstat(fd, &info) != 0) return false;
  mode_t wanted = modeFor(info.st_mode, attributes);
  return wanted == (info.st_mode & 07777) || ::fchmod(fd, wanted) == 0;
}

bool deleteFile(const char* name, const wchar16* wideName) {
  char path[kOsPathSize];
  if (!toOsPath(name, chooseWide(wideName), path) || path[0] == 0) return false;
  ParentFolder at(path);
  return at.ok() && ::unlinkat(at.fd, at.name, 0) == 0;
}

bool removeDirectory(const char* name, const wchar16* wideName) {
  char path[kOsPathSize];
  if (!toOsPath(name, chooseWide(wideName), path) || path[0] == 0) return false;
  // The folder may be one of those kept open, which would then stand for a
  // removed folder.
  releaseHeldFolders();
  ParentFolder at(path);
  return at.ok() && ::unlinkat(at.fd, at.name, AT_REMOVEDIR) == 0;
}

bool renameFile(const char* oldName, const wchar16* oldWide, const char* newName, const wchar16* newWide) {
  releaseHeldFolders();  // a kept folder would go on standing for the renamed one
  char from[kOsPathSize];
  char to[kOsPathSize];
  if (!toOsPath(oldName, chooseWide(oldWide), from) || !toOsPath(newName, chooseWide(newWide), to)) return false;
  struct stat info;
  if (::lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

void fullPathOf(const char* source, char* output) {
  // The current directory joined with the source, "." and ".." resolved by
  // name; "\" separates in the result.
  char joined[kOsPathSize];
  char cwd[kOsPathSize];
  bool absolute = isSeparator(static_cast<uint8_t>(source[0]));
  if (absolute) {
    if (textLength(source) >= kOsPathSize) {
      if (output != source) copyText(output, source, kPathSize);
      return;
    }
    copyText(joined, source, sizeof joined);
  } else {
    if (getcwd(cwd, sizeof cwd) == nullptr || textLength(cwd) + 1 + textLength(source) >= sizeof joined) {
      if (output != source) copyText(output, source, kPathSize);
      return;
    }
    copyText(joined, cwd, sizeof joined);
    appendText(joined, "/", sizeof joined);
    appendText(joined, source, sizeof joined);
  }
  // Resolve components into result.
  char result[kOsPathSize];
  size_t length = 0;
  const char* p = joined;
  while (*p != 0) {
    while (isSeparator(static_cast<uint8_t>(*p))) p++;
    const char* start = p;
    while (*p != 0 && !isSeparator(static_cast<uint8_t>(*p))) p++;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      while (length > 0 && result[length - 1] != '\\') length--;
      if (length > 0) length--;
      continue;
    }
    result[length++] = '\\';
    copyBytes(result + length, start, n);
    length += n;
  }
  if (length == 0) result[length++] = '\\';
  // Keep a trailing separator the source had.
  size_t sourceLength = textLength(source);
  if (sourceLength > 0 && isSeparator(static_cast<uint8_t>(source[sourceLength - 1])) && result[length - 1] != '\\')
    result[length++] = '\\';
  result[length] = 0;
  if (length >= kPathSize) {
    if (output != source) copyText(output, source, kPathSize);
    return;
  }
  copyText(output, result, kPathSize);
}

void setFileTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                        const TimeRecord* accessed) {
  (void)created;  // POSIX keeps no settable creation time
  if (!hasWideFileFunctions()) return;
  char path[kOsPathSize];
  if (!toOsPath(name, nullptr, path)) return;
  struct timespec times[2];
  const TimeRecord* records[2] = {accessed, modified};
  bool any = false;
  for (int i = 0; i < 2; i++) {
    FileTime value = 0;
    if (records[i] != nullptr && records[i]->year != 0 && recordToFileTime(*records[i], value)) {
      int64_t ticks = static_cast<int64_t>(value);
      times[i].tv_sec = static_cast<time_t>(ticks / 10000000 - kSecondsFrom1601To1970);
      times[i].tv_nsec = static_cast<long>(ticks % 10000000 * 100);
      any = true;
    } else {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
    }
  }
  if (!any) return;
  ParentFolder at(path);
  if (at.ok()) ::utimensat(at.fd, at.name, times, AT_SYMLINK_NOFOLLOW);
}

bool getCurrentDirectory(char* output, size_t outputSize) {
  char cwd[kOsPathSize];
  if (outputSize == 0 || getcwd(cwd, sizeof cwd) == nullptr || textLength(cwd) >= outputSize) return false;
  toCorePath(cwd);
  copyText(output, cwd, outputSize);
  return true;
}

bool setCurrentDirectory(const char* name, const wchar16* wideName) {
  char path[kOsPathSize];
  if (!toOsPath(name, chooseWide(wideName), path)) return false;
  releaseHeldFolders();  // kept for names relative to the old folder
  return ::chdir(path) == 0;
}

}  // namespace qbx
