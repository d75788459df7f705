/*
 * Turns a ModuleKind into its display name and builds the single line that names a module from its
 * kind, version, administrator flag and size in bytes.
 */
#include "driver/module_identity.h"

#include "platform/text.h"

namespace qbx {

const char* moduleKindName(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Windows64:
      return "Windows x86-64";
    case ModuleKind::Windows32:
      return "Windows i686";
    case ModuleKind::Linux64:
      return "Linux x86-64";
    case ModuleKind::Unknown:
      break;
  }
  // Unknown, and any value outside the enumeration, falls through to "unknown".
  return "unknown";
}

void formatModuleLine(char* output, size_t outputSize, ModuleKind kind, const char* version, bool administrator,
                      uint64_t bytes) {
  // Example: Windows32, "0.1.0", false, 5000 gives "qbxsfx 0.1.0 module for Windows i686, 5000
  // bytes".
  formatText(output, outputSize, "qbxsfx %s module for %s%s, %llu bytes", version, moduleKindName(kind),
             administrator ? " (administrator)" : "", static_cast<unsigned long long>(bytes));
}

}  // namespace qbx
