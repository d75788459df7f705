#include "ui/win32/pump.h"

#include <windows.h>

namespace qbx::win32 {

bool pumpOneWindowMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return false;
  // A WM_QUIT would make GetMessage return 0; it is still taken off.
  GetMessageA(&message, nullptr, 0, 0);
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

}  // namespace qbx::win32
