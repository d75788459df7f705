#include "platform/posix/parent_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/text.h"

namespace qbx {

namespace {

// A folder's device and inode, and its change time: an inode freed by a
// removed folder may soon number a new one, which has another change time.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;

  bool operator==(const FolderIdentity&) const = default;
};

// The kept folders, outermost first: held[i] is the folder named by the
// first ends[i] bytes of path, below the current folder as identified by
// `below`. Single-threaded, like the rest of the module.
struct HeldChain {
  char path[kOsPathSize];
  size_t ends[kMaxHeldFolders];
  int held[kMaxHeldFolders];
  int count;
  FolderIdentity below;
};
HeldChain chain;

void closeFrom(int level) {
  while (chain.count > level) ::close(chain.held[--chain.count]);
}

// The current folder's identity; false when it cannot be had.
bool currentFolder(FolderIdentity& identity) {
  struct stat info;
  if (::fstatat(AT_FDCWD, ".", &info, 0) != 0) return false;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.changedSeconds = info.st_ctim.tv_sec;
  identity.changedNanoseconds = info.st_ctim.tv_nsec;
  return true;
}

}  // namespace

ParentFolder::ParentFolder(const char* path) {
  size_t end = textLength(path);
  while (end > 1 && path[end - 1] == '/') end--;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') start--;
  owned_ = true;
  if (end == start) {
    // "" names nothing; "/" is the root itself.
    if (path[0] != '/') {
      errno = ENOENT;
      return;
    }
    copyText(name, ".", sizeof name);
    fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ok_ = fd >= 0;
    return;
  }
  copyBytes(name, path + start, end - start);
  name[end - start] = 0;

  if (path[0] == '/') {
    char folder[kOsPathSize];
    copyBytes(folder, path, start);
    folder[start] = 0;
    fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    ok_ = fd >= 0;
    return;
  }

  // Each name before the last, from the current folder.
  int current = AT_FDCWD;
  bool currentOwned = false;
  int level = 0;
  bool diverged = false;
  bool checked = false;  // the current folder is the one the kept folders are below
  size_t at = 0;
  while (at < start) {
    size_t next = at;
    while (next < start && path[next] != '/') next++;
    size_t length = next - at;
    if (length > 0 && !(length == 1 && path[at] == '.')) {
      if (!checked) {
        checked = true;
        FolderIdentity here;
        bool known = currentFolder(here);
        if (chain.count > 0 && (!known || !(here == chain.below))) closeFrom(0);
        chain.below = here;
        // Folders opened below a current folder of unknown identity are not kept.
        if (!known) level = kMaxHeldFolders;
      }
      // Exactly the same bytes up to this name: the same folder.
      if (!diverged && level < chain.count && chain.ends[level] == next &&
          bytesEqual(path, chain.path, next) == 0) {
        current = chain.held[level++];
      } else {
        if (!diverged) {
          if (level < kMaxHeldFolders) {
            closeFrom(level);
            copyText(chain.path, path, sizeof chain.path);
          }
          diverged = true;
        }
        char part[kOsPathSize];
        copyBytes(part, path + at, length);
        part[length] = 0;
        int inner = ::openat(current, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int saved = errno;
        if (currentOwned) ::close(current);
        errno = saved;
        if (inner < 0) return;
        current = inner;
        currentOwned = level >= kMaxHeldFolders;
        if (!currentOwned) {
          chain.held[level] = inner;
          chain.ends[level] = next;
          chain.count = ++level;
        }
      }
    }
    at = next + 1;
  }
  // A path with fewer folders than the last one: the deeper kept ones go.
  if (!diverged && level < kMaxHeldFolders) closeFrom(level);
  fd = current;
  owned_ = currentOwned;
  ok_ = true;
}

ParentFolder::~ParentFolder() {
  if (fd >= 0 && owned_) ::close(fd);
}

void releaseHeldFolders() { closeFrom(0); }

}  // namespace qbx
