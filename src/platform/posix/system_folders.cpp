// System folders and whole trees on POSIX systems: /opt stands for the
// program-files folder, $TMPDIR (else /tmp) is the temporary folder, and a
// tree is deleted depth first without following a symbolic link or leaving
// its file system. Nothing deletes a file at the next restart here.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/posix/os_path.h"
#include "platform/posix/user_folders.h"
#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

bool programFilesFolder(char* output, size_t outputSize) { return copyAsCorePath("/opt/", output, outputSize); }

bool systemTempFolder(char* output, size_t outputSize) {
  const char* variable = getenv("TMPDIR");
  char folder[kOsPathSize];
  copyText(folder, variable != nullptr && variable[0] != 0 ? variable : "/tmp", sizeof folder);
  size_t length = textLength(folder);
  if (folder[length - 1] != '/' && !appendPath(folder, "/", sizeof folder)) return false;
  return copyAsCorePath(folder, output, outputSize);
}

int createPrivateFolder(const char* path) {
  char native[kOsPathSize];
  if (!toOsPath(path, nullptr, native)) return 2;
  if (mkdir(native, 0700) == 0) return 0;
  return errno == EEXIST ? 1 : 2;
}

namespace {

int removeOne(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

}  // namespace

bool deleteTree(const char* path) {
  char native[kOsPathSize];
  if (!toOsPath(path, nullptr, native) || native[0] == 0) return false;
  // A removed folder that stays open would go on standing for its name: the
  // next path through that name would reach the removed folder, not the one
  // made again in its place.
  releaseHeldFolders();
  struct stat info;
  if (lstat(native, &info) != 0) return true;
  if (S_ISDIR(info.st_mode)) {
    // Depth first, never following a link, never leaving the file system.
    nftw(native, removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  } else {
    unlink(native);
  }
  return lstat(native, &info) != 0;
}

bool deleteAtRestart(const char*) { return false; }

}  // namespace qbx
