#include "extract/create_output.h"

#include "base/error_state.h"
#include "base/prompts.h"
#include "platform/code_pages.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qbx {

bool createOutput(DiskFile* output, char* name, wchar16* wideName, uint32_t dosTime, int64_t size,
                  bool& skipped) {
  skipped = false;
  bool shortNameTried = false;
  const wchar16* wide = (wideName && wideName[0]) ? wideName : nullptr;
  while (fileExists(name, wide)) {
    if (!shortNameTried) {
      shortNameTried = true;
      if (freeShortName(name, wide)) continue;
    }
    char answerName[kPathSize];
    copyText(answerName, name, kPathSize);
    char answer = askReplace(answerName, size, dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      skipped = true;
      return false;
    }
    if (answer == 'C') errorState.fatal(UserBreak);
    // 'R': a new name without a folder part replaces only the file name, so
    // the entry stays in its folder. A folder part may be typed with "/"
    // too; it takes the "\\" form the folders are made from.
    for (char* p = answerName; *p != 0; p = nextChar(p))
      if (*p == '/') *p = '\\';
    if (nameOf(answerName) == answerName) {
      char* namePart = nameOf(name);
      size_t room = kPathSize - static_cast<size_t>(namePart - name);
      copyText(namePart, answerName, room);
    } else {
      copyText(name, answerName, kPathSize);
    }
    if (wideName) wideName[0] = 0;
    wide = nullptr;
  }
  if (output && output->createAlways(name, wide)) return true;
  // A read-only file of that name, or missing parent folders.
  setAttributesByName(name, wide, 0);
  makePath(name, wide, true);
  if (output) return output->createAlways(name, wide);
  return deleteFile(name, wide);
}

}  // namespace qbx
