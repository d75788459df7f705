// Test payload for installers: a program that the script starts (Setup,
// Presetup) or a shortcut points to. It appends what it was given to the
// file named by the environment variable QBX_MARKER, or else to
// setup_marker.txt in its own folder:
//   args=<the whole command line>
//   cwd=<the current directory>
//   sfxname=<the environment variable "sfxname">
#include <windows.h>

#include <cstdio>
#include <cstring>

int main() {
  char marker[MAX_PATH + 32] = "";
  DWORD length = GetEnvironmentVariableA("QBX_MARKER", marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    length = GetModuleFileNameA(nullptr, marker, MAX_PATH);
    while (length > 0 && marker[length - 1] != '\\') length--;
    std::strcpy(marker + length, "setup_marker.txt");
  }
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);
  char sfxname[MAX_PATH] = "";
  if (GetEnvironmentVariableA("sfxname", sfxname, sizeof sfxname) >= sizeof sfxname) sfxname[0] = 0;
  std::FILE* f = std::fopen(marker, "ab");
  if (f == nullptr) return 1;
  std::fprintf(f, "args=%s\ncwd=%s\nsfxname=%s\n", GetCommandLineA(), cwd, sfxname);
  std::fclose(f);
  return 0;
}
