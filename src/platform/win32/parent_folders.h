// The folders above a relative path's last name, held while the path is
// used. Each is opened without following a reparse point (a symbolic link,
// a junction) and must be a folder of its own; it is held open without
// delete sharing, so that nobody can rename it or put a link in its place.
// A link or a file where a folder should be stops the walk: nothing done by
// such a path can land outside the destination (the current folder), even
// when someone else can write into it. An absolute path (a folder the user
// or the script chose) is taken as given, and so is every path on the
// family without wide file functions, which has no reparse points.
//
// Extracting one file takes several operations on the same path, and the
// files of an archive mostly share their folders, so the chain of held
// folders stays from one operation to the next: a path reuses the handles
// of the leading folders it names exactly as the last one did, and only the
// rest are closed and opened. A name is kept only while its folder is held,
// so a kept name always means the same folder. releaseHeldFolders (in
// platform/file_system.h) closes them all: before a folder is removed or
// renamed, when the current folder changes, and when the extraction ends.
#pragma once
#include "platform/file_handle.h"

namespace qbx {

// Holds the parent folders of name (wideName: the wide name when it is to
// be used, else null, and the narrow name is converted for the walk). False
// when a parent is missing, a link or not a folder (GetLastError tells
// which: ERROR_PATH_NOT_FOUND for a missing one).
bool holdParentFolders(const char* name, const wchar16* wideName);

}  // namespace qbx
