// The folder that holds a path's last name, opened so that the name can be
// used with the *at calls. A relative path (the core's paths are relative
// to the destination, the current folder) is walked one name at a time
// from the current folder, never through a symbolic link: a link or a file
// where a folder should be stops the walk, so nothing done by such a path
// can land outside the destination, even when someone else can write into
// it. An absolute path (a folder the user or the script chose) is taken as
// given.
//
// Extracting one file takes several operations on the same path (is it
// there, create it, set its times), and the files of an archive mostly
// share their folders, so the folders a relative path walked through stay
// open for the next one: a path reuses the folders of the leading names it
// spells exactly as the last one did, and only the rest are opened. A kept
// folder is the one the walk reached then, without a link, even if it has
// been renamed since; releaseHeldFolders (platform/file_system.h) closes
// them all: before a folder is removed or renamed, when the current folder
// changes, and when the extraction ends. As a change of the current folder
// by any other way would leave them standing for names relative to the old
// one, each walk that would use them first checks that the current folder
// is still the one they were opened from. The first kMaxHeldFolders levels
// are kept; deeper ones are opened and closed for each operation.
#pragma once
#include "platform/posix/os_path.h"

namespace qbx {

constexpr int kMaxHeldFolders = 32;

class ParentFolder {
 public:
  // path is in the system's form ("/" between names).
  explicit ParentFolder(const char* path);
  ~ParentFolder();
  ParentFolder(const ParentFolder&) = delete;
  ParentFolder& operator=(const ParentFolder&) = delete;

  // False when the walk failed (errno tells why) or the path names nothing.
  bool ok() const { return ok_; }

  int fd = -1;                  // the folder for the *at calls (AT_FDCWD: the current one)
  char name[kOsPathSize] = {};  // the last name, without trailing "/"

 private:
  bool ok_ = false;
  bool owned_ = false;  // fd is this object's to close (not a kept folder)
};

}  // namespace qbx
