// The narrow-password form of ArchiveCipher::setPassword, apart so that
// only its callers bring in the code-page conversion.
#include "crypto/archive_cipher.h"
#include "platform/secure_zero.h"
#include "platform/code_pages.h"

namespace qbx {

void ArchiveCipher::setPassword(const char* password, const uint8_t* salt, bool handsOff,
                                bool skip) {
  if (skip || password == nullptr || password[0] == 0) return;
  wchar16 wide[kPasswordUnits + 2];
  // A too-small output keeps the converted beginning, terminated in its last
  // place: 126 units at most.
  ansiToWide(password, wide, kPasswordUnits + 1);
  wide[kPasswordUnits + 1] = 0;
  setPassword(wide, salt, handsOff, false);
  secureZero(wide, sizeof(wide));
}

}  // namespace qbx
