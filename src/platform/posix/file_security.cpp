// POSIX files have neither NTFS security descriptors nor alternate streams:
// both are passed over. Tests switch the streams on to run the restoring
// logic against plain files named "name:stream".
#include "platform/file_security.h"

namespace qbx {

namespace {
int overridden = -1;
}

bool hasStreamsAndSecurity() { return overridden == 1; }
void overrideStreamsAndSecurity(int answer) { overridden = answer; }

bool enableSecurityPrivileges() { return false; }

bool setFileSecurity(const char*, const wchar16*, const uint8_t*, size_t, bool) { return false; }

}  // namespace qbx
