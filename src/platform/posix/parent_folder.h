// The folder that holds a path's last name, opened so that the name can be
// used with the *at calls. A relative path (the core's paths are relative
// to the destination, the current folder) is walked one name at a time
// from the current folder, never through a symbolic link: a link or a file
// where a folder should be stops the walk, so nothing done by such a path
// can land outside the destination, even when someone else can write into
// it. An absolute path (a folder the user or the script chose) is taken as
// given.
#pragma once
#include "platform/posix/os_path.h"

namespace qbx {

class ParentFolder {
 public:
  // path is in the system's form ("/" between names).
  explicit ParentFolder(const char* path);
  ~ParentFolder();
  ParentFolder(const ParentFolder&) = delete;
  ParentFolder& operator=(const ParentFolder&) = delete;

  // False when the walk failed (errno tells why) or the path names nothing.
  bool ok() const { return fd >= 0; }

  int fd = -1;                  // the folder, for the *at calls
  char name[kOsPathSize] = {};  // the last name, without trailing "/"
};

}  // namespace qbx
