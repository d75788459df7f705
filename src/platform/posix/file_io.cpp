// PlainFile's raw calls on POSIX file descriptors.
#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/os_path.h"
#include "platform/posix/parent_folder.h"

namespace qbx {

namespace {
// On POSIX a FileHandle holds the descriptor itself.
int fdOf(FileHandle handle) { return static_cast<int>(handle); }

// FileTime counts 100 ns ticks; the second constant moves its epoch to the Unix one.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// A null time becomes UTIME_OMIT, which futimens leaves unchanged. Ticks 116444736012345678 give
// 11644473601 s less the epoch shift, tv_sec 1, and a remainder of 2345678 ticks, tv_nsec
// 234567800.
struct timespec toTimespec(const FileTime* time) {
  struct timespec ts;
  if (time == nullptr) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
  } else {
    int64_t ticks = static_cast<int64_t>(*time);
    ts.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
    ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
  }
  return ts;
}
}  // namespace

// Retries on EINTR; O_CLOEXEC keeps the descriptor from child processes. shareWrite has no POSIX
// counterpart.
FileHandle sysOpenExisting(const char* name, const wchar16* wideName, bool update, bool /*shareWrite*/) {
  char path[kOsPathSize];
  if (!toOsPath(name, wideName, path)) return kInvalidFileHandle;
  int fd;
  do fd = ::open(path, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFileHandle;
  // A folder is not a file here (as on the system the names come from).
  struct stat info;
  // The descriptor is closed before returning, and errno is set so a caller reading it sees why.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kInvalidFileHandle;
  }
  // A hint for regular files only; its result is not checked.
  if (S_ISREG(info.st_mode)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

FileHandle sysCreateAlways(const char* name, const wchar16* wideName) {
  char path[kOsPathSize];
  if (!toOsPath(name, wideName, path)) return kInvalidFileHandle;
  // Always a new file of our own, made without following a link: whatever
  // had the name (a file, a link, a pipe, a device node) is removed first,
  // never written through. Only a folder stays.
  ParentFolder at(path);
  if (!at.ok()) return kInvalidFileHandle;
  // A second EEXIST, from an item made between unlink and retry, fails instead of looping.
  for (int attempt = 0; attempt < 2; attempt++) {
    int fd;
    do fd = ::openat(at.fd, at.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt > 0) break;
    struct stat info;
    // Without following a link, so the link itself is unlinked, not its target.
    if (::fstatat(at.fd, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) break;
    if (::unlinkat(at.fd, at.name, 0) != 0) break;
  }
  return kInvalidFileHandle;
}

bool sysClose(FileHandle handle) { return ::close(fdOf(handle)) == 0; }

// 0 means end of file; a negative size is refused before the call.
int32_t sysRead(FileHandle handle, void* buffer, int32_t size) {
  if (size < 0) return -1;
  ssize_t n;
  do n = ::read(fdOf(handle), buffer, static_cast<size_t>(size));
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

// Resumes after partial writes and EINTR; written keeps the count taken even on failure, and a
// write of 0 bytes ends the loop as a failure.
bool sysWrite(FileHandle handle, const void* buffer, int32_t size, int32_t& written) {
  written = 0;
  const char* p = static_cast<const char*>(buffer);
  while (written < size) {
    ssize_t n = ::write(fdOf(handle), p + written, static_cast<size_t>(size - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<int32_t>(n);
  }
  return true;
}

bool sysSeek(FileHandle handle, int64_t offset, int origin, int64_t* position) {
  // Any origin other than 0 or 1 is taken as the end.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(fdOf(handle), static_cast<off_t>(offset), whence);
  if (result < 0) return false;
  if (position != nullptr) *position = static_cast<int64_t>(result);
  return true;
}

bool sysTruncate(FileHandle handle) {
  // Cuts at the system's current offset.
  off_t here = ::lseek(fdOf(handle), 0, SEEK_CUR);
  return here >= 0 && ::ftruncate(fdOf(handle), here) == 0;
}

void sysSetFileTimes(FileHandle handle, const FileTime* /*created*/, const FileTime* accessed,
                     const FileTime* modified) {
  // POSIX keeps no settable creation time.
  if (accessed == nullptr && modified == nullptr) return;
  // Access time first, then modification, the order futimens takes.
  struct timespec times[2] = {toTimespec(accessed), toTimespec(modified)};
  ::futimens(fdOf(handle), times);
}

bool sysIsCharOrPipe(FileHandle handle) {
  struct stat info;
  if (fstat(fdOf(handle), &info) != 0) return false;
  // Sockets count with devices and pipes; an fstat failure answers false.
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// O_CREAT | O_EXCL | O_NOFOLLOW: a new regular file or nothing.
bool sysCreatesRegularFiles() { return true; }

// Reported through PlainFile::preallocationHelps.
bool sysPreallocationHelps() { return false; }

}  // namespace qbx
