// NTFS security descriptors and the switch for alternate data streams. Only
// the Windows NT family has them; elsewhere the archive's security and
// stream sub-blocks are passed over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

// True where files have NTFS security descriptors and alternate streams
// ("name:stream"): Windows with wide file functions. The POSIX backend
// answers false unless a test overrides it.
bool hasStreamsAndSecurity();
// Tests: 1 or 0 replaces the answer, -1 restores the platform's.
void overrideStreamsAndSecurity(int answer);

// Enables "SeSecurityPrivilege" and "SeRestorePrivilege" for the process
// once; later calls repeat the first answer: whether SeSecurityPrivilege is
// held (the SACL may then be set).
bool enableSecurityPrivileges();

// Sets owner, group and DACL, and the SACL when withSacl, from a
// self-relative security descriptor. False on failure.
bool setFileSecurity(const char* name, const wchar16* wideName, const uint8_t* descriptor, size_t size,
                     bool withSacl);

}  // namespace qbx
