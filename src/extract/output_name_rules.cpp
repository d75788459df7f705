/*
 * Decides, under Windows rules only, whether an entry's wide name may be kept, and what fault the
 * output name carries: a reserved device name or a stream colon.
 */
#include "extract/output_name_rules.h"

#include "platform/code_pages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qbx {

bool keepsWideName(const wchar16* wideName, bool windowsRules) {
  return !windowsRules || (isValidName(wideName) && !hasDeviceName(wideName));
}

OutputNameFault outputNameFault(const char* name, const wchar16* wideName, bool windowsRules) {
  if (!windowsRules) return OutputNameFault::None;
  // A relative name has no drive prefix, so any ":" in it names a stream.
  if (wideName != nullptr && wideName[0] != 0) {
    if (hasDeviceName(wideName)) return OutputNameFault::DeviceName;
    return findChar(wideName, wchar16(':')) != nullptr ? OutputNameFault::StreamName : OutputNameFault::None;
  }
  if (hasDeviceName(name)) return OutputNameFault::DeviceName;
  return findCharMb(name, ':') != nullptr ? OutputNameFault::StreamName : OutputNameFault::None;
}

}  // namespace qbx
