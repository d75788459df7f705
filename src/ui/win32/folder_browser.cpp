/*
 * Shows the shell's folder picker and turns the chosen item into a file-system path, and turns on
 * shell auto-completion for an edit control. The SHAutoComplete entry is looked up once, on first
 * use, and the result is cached in file-level state, so a failed lookup is not repeated.
 */
#include "ui/win32/folder_browser.h"

#include <shlobj.h>

#include "platform/file_system.h"
#include "platform/win32/com.h"

namespace qbx::win32 {
namespace {

using SHAutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
constexpr DWORD kAutoCompleteFileSystem = 0x10;
constexpr UINT kBrowseFlags = 0x41;  // file-system folders only, new dialog style

SHAutoCompleteFn autoComplete = nullptr;
// Set on the first lookup even when it finds nothing, so a missing function is not searched for
// again.
bool autoCompleteLooked = false;

}  // namespace

bool chooseFolder(HWND owner, const char* title, char* output) {
  ShellItemList item;
  if (!item.takeAllocator()) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = kBrowseFlags;
  item.reset(SHBrowseForFolderA(&info));
  // Cancelling leaves item null, so false is returned and output is not written.
  return item && SHGetPathFromIDListA(item.get(), output) != FALSE;
}

void enableAutoComplete(HWND window) {
  if (ntMajorVersion() < 5) return;
  if (!autoCompleteLooked) {
    autoCompleteLooked = true;
    // Looked up in the library the shell has already loaded; it is not
    // loaded for this.
    HMODULE shellUtilities = GetModuleHandleA("shlwapi.dll");
    if (shellUtilities != nullptr)
      autoComplete = reinterpret_cast<SHAutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(shellUtilities, "SHAutoComplete")));
  }
  if (autoComplete == nullptr || window == nullptr) return;
  char className[80];
  // A window of another class, such as a combo box, is replaced by its first EDIT child; if the
  // class name cannot be read, the window is used as it is.
  if (GetClassNameA(window, className, sizeof className) > 0 &&
      lstrcmpiA(className, "EDIT") != 0)
    window = FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window != nullptr) autoComplete(window, kAutoCompleteFileSystem);
}

}  // namespace qbx::win32
