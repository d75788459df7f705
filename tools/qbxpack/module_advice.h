// Whether the Windows module an installer is made with fits where its script
// installs. Since Windows Vista a standard user cannot write below the
// Program Files folder: an installer that goes there with the module that
// runs as the invoking user (qbxsfx.exe) fails for every file unless the
// user thinks of "Run as administrator". The reverse costs less but still
// surprises: the administrator module (qbxsfx-admin.exe) asks every user for
// administrator rights even for a temporary or per-user folder.
//
// The script's destination is read as the module reads it: the last Path
// line wins; ".\" starts a folder relative to the current one, "\" or a
// drive letter an absolute one; anything else lies below the Program Files
// folder, as does a Path that starts with %ProgramFiles%,
// %ProgramFiles(x86)% or %ProgramW6432%. Per-user folders are %LOCALAPPDATA%
// and %APPDATA%.
#pragma once
#include <string>
#include <vector>

#include "qbxpack/module_identity.h"

namespace qbx::pack {

// Appends a warning (asInvoker module, Program Files destination) or a note
// (administrator module, TempMode or a per-user destination) for the
// module's execution level and the script; nothing for other modules.
void adviseOnModule(const ModuleIdentity& module, const std::string& script, std::vector<std::string>& warnings);

}  // namespace qbx::pack
