/*
 * Finds the running program's folder on Windows from its module file name, cutting at the last
 * backslash or slash and converting what is left to UTF-8.
 */
#include <windows.h>

#include <vector>

#include "qbxpack/program_folder.h"

namespace qbx::pack {

std::string programFolder() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // n equal to the buffer size means the name was cut short, so no folder is returned.
  if (n == 0 || n >= path.size()) return std::string();
  DWORD end = n;
  while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') end--;
  if (end == 0) return std::string();
  end--;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(end), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(end), out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace qbx::pack
