#include "platform/win32/parent_folders.h"

#include <windows.h>

#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace qbx {

namespace {

constexpr int kMaxHeld = kPathSize / 2;  // at most one folder per two units of a path

// The held folders, outermost first: held[i] is the folder named by the
// first ends[i] units of path. Single-threaded, like the rest of the module.
struct HeldChain {
  wchar_t path[kPathSize];
  int ends[kMaxHeld];
  HANDLE held[kMaxHeld];
  int count;
};
HeldChain chain;

bool isSlash(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

void closeFrom(int level) {
  while (chain.count > level) CloseHandle(chain.held[--chain.count]);
}

// The folder named by path, held; null when it is missing, a link or not a
// folder (the last error set accordingly).
HANDLE openRealFolder(const wchar_t* path) {
  // The name's own attributes first: they show a link that a handle opened
  // "without following" would still hide on some systems.
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  HANDLE folder = INVALID_HANDLE_VALUE;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    folder = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (folder != INVALID_HANDLE_VALUE && GetFileInformationByHandle(folder, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return folder;
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

}  // namespace

bool holdParentFolders(const char* name, const wchar16* wideName) {
  if (!hasWideFileFunctions()) return true;
  wchar_t path[kPathSize];
  if (wideName != nullptr)
    copyText(reinterpret_cast<wchar16*>(path), wideName, kPathSize);
  else
    ansiToWide(name, reinterpret_cast<wchar16*>(path), kPathSize);
  if (isSlash(path[0]) || (path[0] != 0 && path[1] == L':')) return true;
  int level = 0;
  bool diverged = false;
  for (int i = 1; path[i] != 0 && level < kMaxHeld; i++) {
    if (!isSlash(path[i]) || isSlash(path[i - 1])) continue;
    // Exactly the same units, not the same name by the system's rules: a
    // folder that merely compares equal could be another one.
    int from = level > 0 ? chain.ends[level - 1] : 0;
    if (!diverged && level < chain.count && chain.ends[level] == i &&
        bytesEqual(path + from, chain.path + from, static_cast<size_t>(i - from) * sizeof(wchar_t)) == 0) {
      level++;
      continue;
    }
    if (!diverged) {
      closeFrom(level);
      copyText(reinterpret_cast<wchar16*>(chain.path), reinterpret_cast<const wchar16*>(path), kPathSize);
      diverged = true;
    }
    wchar_t separator = path[i];
    path[i] = 0;
    HANDLE folder = openRealFolder(path);
    path[i] = separator;
    if (folder == nullptr) return false;
    chain.held[level] = folder;
    chain.ends[level] = i;
    chain.count = ++level;
  }
  closeFrom(level);
  return true;
}

void releaseHeldFolders() { closeFrom(0); }

}  // namespace qbx
