/*
 * Finds the first include mask, scanning them in their stored order, whose pattern accepts an
 * entry's narrow name.
 */
#include "extract/find_matching_mask.h"

#include "archive/archive_records.h"
#include "archive/command_settings.h"
#include "platform/code_pages.h"
#include "platform/name_masks.h"

namespace qbx {

int32_t findMatchingMask(CommandSettings& settings, const EntryHeader& header, bool* exact) {
  // Rewound on each call, since the list keeps its read position between callers.
  settings.includeMasks.rewind();
  const char* mask = nullptr;
  const wchar16* wideMask = nullptr;
  for (int32_t position = 1; settings.includeMasks.next(mask, wideMask); position++) {
    if (matchName(mask, header.name)) {
      if (exact) *exact = compareNoCase(mask, header.name) == 0;
      return position;
    }
  }
  return 0;
}

}  // namespace qbx
