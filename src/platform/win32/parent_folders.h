// The folders above a relative path's last name, held for the lifetime of
// an operation by that path. Each is opened without following a reparse
// point (a symbolic link, a junction) and must be a folder of its own; it is
// held open without delete sharing, so that nobody can rename it or put a
// link in its place while the operation runs. A link or a file where a
// folder should be stops the walk: nothing done by such a path can land
// outside the destination (the current folder), even when someone else
// can write into it. An absolute path (a folder the user or the script
// chose) is taken as given, and so is every path on the family without
// wide file functions, which has no reparse points.
#pragma once
#include <windows.h>

#include "platform/file_handle.h"
#include "platform/limits.h"

namespace qbx {

class HeldParentFolders {
 public:
  // wideName: the wide name when it is to be used, else null (the narrow
  // name is then converted for the walk).
  HeldParentFolders(const char* name, const wchar16* wideName);
  ~HeldParentFolders();
  HeldParentFolders(const HeldParentFolders&) = delete;
  HeldParentFolders& operator=(const HeldParentFolders&) = delete;

  // False when a parent is missing, a link or not a folder (GetLastError
  // tells which: ERROR_PATH_NOT_FOUND for a missing one).
  bool ok() const { return ok_; }

 private:
  HANDLE held_[kPathSize / 2];  // at most one folder per two units of a path
  int count_ = 0;
  bool ok_ = true;
};

}  // namespace qbx
