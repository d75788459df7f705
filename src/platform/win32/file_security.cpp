// Security descriptors on Win32 (advapi32, linked at build time: nothing is
// loaded by name).
#include "platform/file_security.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/win32/handles.h"

namespace qbx {

namespace {

int overridden = -1;
bool privilegesTried = false;
bool securityPrivilegeHeld = false;

// True when the privilege could be enabled (not only asked for).
bool enablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return false;
  return GetLastError() == ERROR_SUCCESS;  // ERROR_NOT_ALL_ASSIGNED otherwise
}

}  // namespace

bool hasStreamsAndSecurity() { return overridden >= 0 ? overridden == 1 : hasWideFileFunctions(); }
void overrideStreamsAndSecurity(int answer) { overridden = answer; }

bool enableSecurityPrivileges() {
  if (privilegesTried) return securityPrivilegeHeld;
  privilegesTried = true;
  win32::UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.out())) return false;
  securityPrivilegeHeld = enablePrivilege(token.get(), "SeSecurityPrivilege");
  enablePrivilege(token.get(), "SeRestorePrivilege");
  return securityPrivilegeHeld;
}

bool setFileSecurity(const char* name, const wchar16* wideName, const uint8_t* descriptor, size_t size,
                     bool withSacl) {
  // A descriptor too short for its fixed part is refused here, before the
  // system reads it.
  if (size < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return false;
  auto* sd = const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(descriptor));
  if (!IsValidSecurityDescriptor(sd)) return false;
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (withSacl) what |= SACL_SECURITY_INFORMATION;
  if (wideName != nullptr && wideName[0] != 0)
    return SetFileSecurityW(reinterpret_cast<const wchar_t*>(wideName), what, sd) != 0;
  return SetFileSecurityA(name, what, sd) != 0;
}

}  // namespace qbx
