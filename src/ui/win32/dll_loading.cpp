#include "ui/win32/dll_loading.h"

#include <cstring>

// A test build (QBX_TEST_NO_DLL_HARDENING) loads libraries the old way, by
// the default search order, so that the planted-library test can show it
// catches the unsafe form.

namespace qbx::win32 {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

#ifndef QBX_TEST_NO_DLL_HARDENING
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Whether LoadLibraryExA understands the search flags (the same update of
// the system brought both).
bool searchFlagsSupported = false;
#endif

}  // namespace

bool restrictDllSearchToSystem() {
#ifdef QBX_TEST_NO_DLL_HARDENING
  return false;
#else
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault == nullptr) return false;
  searchFlagsSupported = true;
  return setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
#endif
}

HMODULE loadSystemLibrary(const char* fileName) {
#ifdef QBX_TEST_NO_DLL_HARDENING
  return LoadLibraryA(fileName);
#else
  if (searchFlagsSupported) return LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Older systems: the full path in the system folder.
  char path[MAX_PATH + 1];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  size_t nameLength = std::strlen(fileName);
  if (length == 0 || length + 1 + nameLength >= sizeof path) return nullptr;
  path[length] = '\\';
  std::memcpy(path + length + 1, fileName, nameLength + 1);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#endif
}

}  // namespace qbx::win32
