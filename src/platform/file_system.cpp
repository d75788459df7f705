// The portable file-system routines built on the backend's calls.
#include "platform/file_system.h"

#include "platform/code_pages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qbx {

void FileFinder::setMask(const char* narrowMask) {
  copyText(mask, narrowMask, kPathSize);
  if (maskWide[0] == 0) ansiToWide(mask, maskWide, kPathSize);
  first = true;
}

bool findOne(const char* name, const wchar16* wideName, FoundFile& found) {
  if (hasWildcards(name, wideName)) return false;
  FileFinder finder;
  if (wideName != nullptr) copyText(finder.maskWide, wideName, kPathSize);
  finder.setMask(name);
  return finder.next(found);
}

void makePath(const char* path, const wchar16* widePath, bool parentsOnly) {
  // Without wide file functions the narrow path is walked: its prefixes are
  // the ones that get used.
  bool useWide = hasWideFileFunctions() && widePath != nullptr && widePath[0] != 0;
  char narrowPrefix[kPathSize];
  wchar16 widePrefix[kPathSize];
  if (useWide) {
    // Walk the wide path by units; the narrow prefix comes from the narrow
    // path while it lasts, else from the wide prefix converted.
    size_t narrowLength = textLength(path);
    for (size_t i = 0; i < kPathSize && widePath[i] != 0; i++) {
      if (widePath[i] != '\\') continue;
      copyBytes(widePrefix, widePath, i * sizeof(wchar16));
      widePrefix[i] = 0;
      if (i < narrowLength) {
        copyBytes(narrowPrefix, path, i);
        narrowPrefix[i] = 0;
      } else {
        wideToAnsi(widePrefix, narrowPrefix, kPathSize);
      }
      makeDirectory(narrowPrefix, widePrefix, 0);
    }
  } else {
    for (const char* p = path; *p != 0 && p - path < kPathSize - 1; p = nextChar(p)) {
      if (*p != '\\') continue;
      size_t i = static_cast<size_t>(p - path);
      copyBytes(narrowPrefix, path, i);
      narrowPrefix[i] = 0;
      makeDirectory(narrowPrefix, nullptr, 0);
    }
  }
  if (!parentsOnly && !isSeparator(static_cast<uint8_t>(*lastCharOf(path))))
    makeDirectory(path, widePath, 0);
}

}  // namespace qbx
