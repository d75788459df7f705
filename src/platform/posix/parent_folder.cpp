#include "platform/posix/parent_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/text.h"

namespace qbx {

ParentFolder::ParentFolder(const char* path) {
  size_t end = textLength(path);
  while (end > 1 && path[end - 1] == '/') end--;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') start--;
  if (end == start) {
    // "" names nothing; "/" is the root itself.
    if (path[0] != '/') {
      errno = ENOENT;
      return;
    }
    copyText(name, ".", sizeof name);
    fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return;
  }
  copyBytes(name, path + start, end - start);
  name[end - start] = 0;

  if (path[0] == '/') {
    char folder[kOsPathSize];
    copyBytes(folder, path, start);
    folder[start] = 0;
    fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return;
  }
  fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t at = 0;
  while (fd >= 0 && at < start) {
    size_t next = at;
    while (next < start && path[next] != '/') next++;
    size_t length = next - at;
    if (length > 0 && !(length == 1 && path[at] == '.')) {
      char part[kOsPathSize];
      copyBytes(part, path + at, length);
      part[length] = 0;
      int inner = ::openat(fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int saved = errno;
      ::close(fd);
      fd = inner;
      errno = saved;
    }
    at = next + 1;
  }
}

ParentFolder::~ParentFolder() {
  if (fd >= 0) ::close(fd);
}

}  // namespace qbx
