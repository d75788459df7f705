/* A library with a system name (riched20.dll) planted beside a program by
   the library-planting test. Loading it leaves a marker file beside it;
   it exports nothing and does nothing else. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\') length--;
    lstrcpyA(path + length, "canary_loaded.txt");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written;
      WriteFile(file, "loaded\r\n", 8, &written, NULL);
      CloseHandle(file);
    }
  }
  return TRUE;
}
