/*
 * Walks a relative path from its first name toward its last and opens each folder on the way by
 * its own handle. Every handle is kept in held_ until the destructor closes them. The first
 * missing folder, link or non-folder stops the walk with ok_ false and a last error set.
 */
#include "platform/win32/parent_folders.h"

#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace qbx {

namespace {
bool isSlash(wchar_t unit) { return unit == L'\\' || unit == L'/'; }
}  // namespace

HeldParentFolders::HeldParentFolders(const char* name, const wchar16* wideName) {
  if (!hasWideFileFunctions()) return;
  wchar_t path[kPathSize];
  if (wideName != nullptr)
    copyText(reinterpret_cast<wchar16*>(path), wideName, kPathSize);
  else
    ansiToWide(name, reinterpret_cast<wchar16*>(path), kPathSize);
  // A path that starts with a slash, or with a drive letter and a colon, is not walked and stays
  // ok.
  if (isSlash(path[0]) || (path[0] != 0 && path[1] == L':')) return;
  // A slash that ends a name marks a boundary, and a slash after a slash is skipped. For a\b\c the
  // folders a and a\b are held, but c itself is not. The loop holds no more folders than held_ has
  // room for.
  for (int i = 1; path[i] != 0 && count_ < static_cast<int>(sizeof held_ / sizeof held_[0]); i++) {
    if (!isSlash(path[i]) || isSlash(path[i - 1])) continue;
    wchar_t separator = path[i];
    // The path is cut at the slash for a moment, so that the calls see only the folder's name. It
    // is put back right after the open.
    path[i] = 0;
    // The name's own attributes first: they show a link that a handle
    // opened "without following" would still hide on some systems.
    DWORD attributes = GetFileAttributesW(path);
    HANDLE folder = INVALID_HANDLE_VALUE;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      folder = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    path[i] = separator;
    // A missing folder gives ERROR_PATH_NOT_FOUND. A link, or an open that fails, gives
    // ERROR_ACCESS_DENIED.
    if (folder == INVALID_HANDLE_VALUE) {
      ok_ = false;
      SetLastError(attributes == INVALID_FILE_ATTRIBUTES ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
      return;
    }
    // Stored before the check, so the destructor closes it also when the check fails.
    held_[count_++] = folder;
    BY_HANDLE_FILE_INFORMATION info;
    // The opened handle is checked again: it must be a folder and must not be a reparse point.
    if (!GetFileInformationByHandle(folder, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ok_ = false;
      SetLastError(ERROR_ACCESS_DENIED);
      return;
    }
  }
}

// Handles are closed in the reverse of the order they were opened.
HeldParentFolders::~HeldParentFolders() {
  while (count_ > 0) CloseHandle(held_[--count_]);
}

}  // namespace qbx
