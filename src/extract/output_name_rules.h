// Which entry names may become output names as they stand. Where names obey
// the Windows rules (kWindowsNameRules), a ":" inside a name writes a stream
// onto another file or folder ("a.txt:evil", "..:x" above the destination)
// and a device name (CON, NUL.txt, COM1) opens the device; streams come only
// from stream sub-blocks, and no entry is ever written to a device. Elsewhere
// both are ordinary names and every name is used as it stands.
#pragma once
#include "platform/file_handle.h"

namespace qbx {

enum class OutputNameFault {
  None,
  StreamName,  // a ":" in the name: created with it replaced, as invalid characters are
  DeviceName,  // a component names a device: refused
};

// Whether the entry's wide name (already a safe relative path) is used: it
// must pass the name check of the narrow names, and name no device. When it
// is not used, the narrow name takes its place.
bool keepsWideName(const wchar16* wideName, bool windowsRules);

// The fault of the name the output is made under: the wide name when there
// is one (null or empty: none), else the narrow one; both relative.
OutputNameFault outputNameFault(const char* name, const wchar16* wideName, bool windowsRules);

}  // namespace qbx
