// A name can be taken only as the short (8.3) alias of another file with a
// longer name. Renaming that file away and back gives it a new alias and frees
// the name, so the new file is created without a false replace question.
#include "base/error_state.h"
#include "extract/create_output.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "policy/disk_file.h"

namespace qbx {

bool freeShortName(const char* name, const wchar16* wideName) {
  FoundFile found;
  if (!findOne(name, wideName, found)) return false;
  const char* longName = nameOf(found.fullName);
  if (longName[0] == 0 || found.shortName[0] == 0) return false;
  if (compareNoCase(longName, found.shortName) == 0) return false;  // really taken
  if (compareNoCase(nameOf(name), found.shortName) != 0) return false;

  char folder[kPathSize];
  directoryPartOf(name, folder);
  char existing[kPathSize];
  formatText(existing, kPathSize, "%s%s", folder, longName);
  char temporary[kPathSize];
  bool freeFound = false;
  for (int number = 0; number < 10000; number += 123) {
    formatText(temporary, kPathSize, "%srtmp%d", folder, number);
    if (!fileExists(temporary, nullptr)) {
      freeFound = true;
      break;
    }
  }
  if (!freeFound) return false;
  if (!renameFile(existing, nullptr, temporary, nullptr)) return false;

  // The placeholder takes the freed alias while the file gets a new one.
  DiskFile placeholder;
  bool placed = false;
  if (!fileExists(name, nullptr)) placed = placeholder.createAlways(name, nullptr);
  bool back = renameFile(temporary, nullptr, existing, nullptr);
  if (placed) placeholder.closeAndDelete();
  if (!back) {
    // With the placeholder gone, the long name is free again: one more try,
    // and the normal question follows either way.
    renameFile(temporary, nullptr, existing, nullptr);
    return false;
  }
  return true;
}

}  // namespace qbx
