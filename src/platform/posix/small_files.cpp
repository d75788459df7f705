// Whole small files of the user's configuration (see small_files.h).
#include "platform/posix/small_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/os_path.h"
#include "platform/text.h"

namespace qbx {

// Appends to content without clearing it, so the size check also counts bytes already there. The
// final zero is not counted against kSmallFileLimit.
bool readSmallFile(const char* path, GrowArray<char>& content) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // A file of exactly kSmallFileLimit bytes passes. One byte more fails, keeping the bytes read
    // so far.
    if (content.count() + static_cast<size_t>(n) > kSmallFileLimit) {
      ok = false;
      break;
    }
    content.append(block, static_cast<size_t>(n));
  }
  close(fd);
  content.push(0);
  return ok;
}

bool writeWholeFile(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void makeParentFolders(const char* path) {
  char folder[kOsPathSize];
  copyText(folder, path, sizeof folder);
  // Starts past the first character so a leading "/" never makes an empty name. The name after the
  // last "/" is never made.
  for (char* p = folder + 1; *p != 0; p++) {
    if (*p != '/') continue;
    *p = 0;
    // Errors, such as a folder that already exists, are ignored.
    mkdir(folder, 0755);
    *p = '/';
  }
}

}  // namespace qbx
