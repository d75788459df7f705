/*
 * Converts names between the core's backslash form and the POSIX slash form, and reports when a
 * result would not fit its buffer.
 */
#include "platform/posix/os_path.h"

#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace qbx {

const wchar16* chooseWide(const wchar16* wideName) {
  return hasWideFileFunctions() && wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
}

const wchar16* usableWideName(const wchar16* wideName) { return chooseWide(wideName); }

bool toOsPath(const char* name, const wchar16* wideName, char* out) {
  if (wideName != nullptr) {
    if (!wideToAnsi(wideName, out, kOsPathSize)) return false;
  } else {
    if (name == nullptr) name = "";
    // A name of kOsPathSize-1 bytes still fits with its terminator; one byte more fails.
    if (textLength(name) >= kOsPathSize) {
      out[0] = 0;
      return false;
    }
    copyText(out, name, kOsPathSize);
  }
  // Both branches end here, so backslashes from a wide name are converted too.
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}

void toCorePath(char* path) {
  for (char* p = path; *p != 0; p++)
    if (*p == '/') *p = '\\';
}

bool copyAsCorePath(const char* path, char* output, size_t outputSize) {
  // The terminator needs room: a 10-byte path needs an outputSize of 11.
  if (textLength(path) + 1 > outputSize) return false;
  copyText(output, path, outputSize);
  toCorePath(output);
  return true;
}

}  // namespace qbx
