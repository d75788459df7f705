// GETPASSWORD1: asks for the password of an encrypted file or archive.
#pragma once
#include <windows.h>

namespace qbx::win32 {

// Shows the prompt (owner may be null) with name under its text. OK: true,
// the typed text (at most 127 characters) in password (128 bytes, owned by
// the caller, who keeps the password cache). Cancel or Esc: false, password
// untouched.
bool askPasswordDialog(HWND owner, const char* name, char* password);

}  // namespace qbx::win32
