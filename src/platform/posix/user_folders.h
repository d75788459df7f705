// The user's own folders as the freedesktop base-directory rules give them:
// the home folder and the XDG_* folders below it. A variable that does not
// hold an absolute path is ignored, as the rules say, so that a relative
// value never makes us write below the current folder.
#pragma once
#include <cstddef>

namespace qbx {

// $HOME when absolute, else the home folder of the user's account entry.
bool homeFolder(char* output, size_t outputSize);
// $variable when it is an absolute path, else the home folder followed by
// fallback (e.g. "/.config").
bool xdgFolder(const char* variable, const char* fallback, char* output, size_t outputSize);
// Appends name to path; false (path unchanged) when it would not fit.
bool appendPath(char* path, const char* name, size_t pathSize);

}  // namespace qbx
