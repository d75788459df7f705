// File-system services on Win32, by wide name where the platform has wide
// file functions and a wide name is given, else by narrow name.
//
// The operations that change something never follow a reparse point (a
// symbolic link, a junction): a link is an item of its own, which is
// removed or given attributes and times itself, and a relative path is
// used only while its parent folders are held (HeldParentFolders), none of
// them a link.
#include "platform/file_system.h"

#include <windows.h>

#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/win32/handles.h"
#include "platform/win32/parent_folders.h"

namespace qbx {

namespace {

int32_t cachedNtVersion = -1;

const wchar_t* w(const wchar16* s) { return reinterpret_cast<const wchar_t*>(s); }
const wchar16* wideIfUsable(const wchar16* wideName) {
  return hasWideFileFunctions() && wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
}

FileTime fromFiletime(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }
FILETIME toFiletime(FileTime ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

bool isDotEntry(const wchar_t* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}
bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

template <typename Data>
void fillCommon(FoundFile& found, const Data& data) {
  found.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  found.attributes = data.dwFileAttributes;
  found.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.rawCreated = fromFiletime(data.ftCreationTime);
  found.rawAccessed = fromFiletime(data.ftLastAccessTime);
  found.rawModified = fromFiletime(data.ftLastWriteTime);
  fileTimeToRecord(found.rawModified, found.modified);
  fileTimeToRecord(found.rawCreated, found.created);
  fileTimeToRecord(found.rawAccessed, found.accessed);
}

}  // namespace

int32_t ntMajorVersion() {
  if (cachedNtVersion < 0) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    cachedNtVersion = ok && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? static_cast<int32_t>(info.dwMajorVersion) : 0;
  }
  return cachedNtVersion;
}

void overrideNtMajorVersion(int32_t version) { cachedNtVersion = version; }

FileFinder::~FileFinder() {
  if (findHandle != nullptr) FindClose(static_cast<HANDLE>(findHandle));
}

bool FileFinder::next(FoundFile& found) {
  if (mask[0] == 0) return false;
  if (first && findHandle != nullptr) {
    FindClose(static_cast<HANDLE>(findHandle));
    findHandle = nullptr;
  }
  bool starting = first;
  first = false;
  if (!starting && findHandle == nullptr) return false;
  for (;;) {
    if (hasWideFileFunctions()) {
      wchar16 searchMask[kPathSize];
      if (maskWide[0] != 0)
        copyText(searchMask, maskWide, kPathSize);
      else
        ansiToWide(mask, searchMask, kPathSize);
      WIN32_FIND_DATAW data;
      if (starting) {
        HANDLE h = FindFirstFileW(w(searchMask), &data);
        if (h == INVALID_HANDLE_VALUE) return false;
        findHandle = h;
        starting = false;
      } else if (!FindNextFileW(static_cast<HANDLE>(findHandle), &data)) {
        FindClose(static_cast<HANDLE>(findHandle));
        findHandle = nullptr;
        return false;
      }
      if (isDotEntry(data.cFileName)) continue;
      directoryPartOf(searchMask, found.fullNameWide, kPathSize);
      appendText(found.fullNameWide, reinterpret_cast<const wchar16*>(data.cFileName), kPathSize);
      wideToAnsi(found.fullNameWide, found.fullName, kPathSize);
      wideToAnsi(reinterpret_cast<const wchar16*>(data.cAlternateFileName), found.shortName, kPathSize);
      fillCommon(found, data);
      if (isPlainAscii(found.fullNameWide)) found.fullNameWide[0] = 0;
      return true;
    } else {
      WIN32_FIND_DATAA data;
      if (starting) {
        HANDLE h = FindFirstFileA(mask, &data);
        if (h == INVALID_HANDLE_VALUE) return false;
        findHandle = h;
        starting = false;
      } else if (!FindNextFileA(static_cast<HANDLE>(findHandle), &data)) {
        FindClose(static_cast<HANDLE>(findHandle));
        findHandle = nullptr;
        return false;
      }
      if (isDotEntry(data.cFileName)) continue;
      directoryPartOf(mask, found.fullName, kPathSize);
      appendText(found.fullName, data.cFileName, kPathSize);
      ansiToWide(found.fullName, found.fullNameWide, kPathSize);
      copyText(found.shortName, data.cAlternateFileName, kPathSize);
      fillCommon(found, data);
      if (isPlainAscii(found.fullName)) found.fullNameWide[0] = 0;
      return true;
    }
  }
}

int makeDirectory(const char* name, const wchar16* wideName, uint32_t attributes) {
  const wchar16* wide = wideIfUsable(wideName);
  HeldParentFolders parents(name, wide);
  if (!parents.ok()) return GetLastError() == ERROR_PATH_NOT_FOUND ? 2 : 1;
  BOOL ok = wide != nullptr ? CreateDirectoryW(w(wide), nullptr) : CreateDirectoryA(name, nullptr);
  if (ok) {
    setAttributesByName(name, wideName, attributes);
    return 0;
  }
  DWORD error = GetLastError();
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 2 : 1;
}

uint32_t getAttributes(const char* name, const wchar16* wideName) {
  const wchar16* wide = wideIfUsable(wideName);
  // Only a look: what is beyond a link in the path may show here, but
  // nothing is ever made, changed or removed there.
  return wide != nullptr ? GetFileAttributesW(w(wide)) : GetFileAttributesA(name);
}

bool fileExists(const char* name, const wchar16* wideName) {
  return getAttributes(name, wideName) != kInvalidFileAttributes;
}

namespace {

// A handle to the item of that name itself, also when it is a link, for the
// access asked (attributes, deletion); null when there is none. A system
// that gives the target of a link the name shows as one (some follow links
// even when asked not to) gives null too: the target is never ours.
HANDLE openItemItself(const char* name, const wchar16* wide, DWORD access, DWORD& attributes) {
  attributes = wide != nullptr ? GetFileAttributesW(w(wide)) : GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE item = wide != nullptr ? CreateFileW(w(wide), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr)
                                : CreateFileA(name, access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (item == INVALID_HANDLE_VALUE) return nullptr;
  win32::UniqueKernelHandle held(item);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(item, &info) ||
      ((info.dwFileAttributes ^ attributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return nullptr;
  return held.release();
}

}  // namespace

bool setAttributesByName(const char* name, const wchar16* wideName, uint32_t attributes) {
  const wchar16* wide = wideIfUsable(wideName);
  if (!hasWideFileFunctions()) return SetFileAttributesA(name, attributes) != 0;
  HeldParentFolders parents(name, wide);
  if (!parents.ok()) return false;
  // Through a handle to the item itself: a link gets the attributes, never
  // its target.
  DWORD existing;
  win32::UniqueKernelHandle item(openItemItself(name, wide, FILE_WRITE_ATTRIBUTES, existing));
  return item && sysSetAttributes(item.get(), name, wide, attributes);
}

bool deleteFile(const char* name, const wchar16* wideName) {
  const wchar16* wide = wideIfUsable(wideName);
  HeldParentFolders parents(name, wide);
  if (!parents.ok()) return false;
  DWORD attributes = wide != nullptr ? GetFileAttributesW(w(wide)) : GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return (wide != nullptr ? DeleteFileW(w(wide)) : DeleteFileA(name)) != 0;  // never a folder
  // A link, also one that stands for a folder: the link itself goes, never
  // its target.
  win32::UniqueKernelHandle link(openItemItself(name, wide, DELETE, attributes));
  if (!link) return false;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool removeDirectory(const char* name, const wchar16* wideName) {
  const wchar16* wide = wideIfUsable(wideName);
  HeldParentFolders parents(name, wide);
  if (!parents.ok()) return false;
  return (wide != nullptr ? RemoveDirectoryW(w(wide)) : RemoveDirectoryA(name)) != 0;
}

bool renameFile(const char* oldName, const wchar16* oldWide, const char* newName, const wchar16* newWide) {
  const wchar16* from = wideIfUsable(oldWide);
  const wchar16* to = wideIfUsable(newWide);
  if (from != nullptr && to != nullptr) return MoveFileW(w(from), w(to)) != 0;
  return MoveFileA(oldName, newName) != 0;
}

void fullPathOf(const char* source, char* output) {
  char full[kPathSize];
  DWORD n = GetFullPathNameA(source, kPathSize, full, nullptr);
  if (n != 0 && n < static_cast<DWORD>(kPathSize)) {
    copyText(output, full, kPathSize);
  } else if (output != source) {
    copyText(output, source, kPathSize);
  }
}

void setFileTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                        const TimeRecord* accessed) {
  if (!hasWideFileFunctions()) return;
  FILETIME times[3];
  const FILETIME* given[3] = {};
  const TimeRecord* records[3] = {modified, created, accessed};
  for (int i = 0; i < 3; i++) {
    FileTime value = 0;
    if (records[i] != nullptr && records[i]->year != 0 && recordToFileTime(*records[i], value)) {
      times[i] = toFiletime(value);
      given[i] = &times[i];
    }
  }
  HeldParentFolders parents(name, nullptr);
  if (!parents.ok()) return;
  // Writing times needs no write access to the data, so a read-only file
  // keeps its attribute; a link gets the times itself, never its target.
  HANDLE opened = CreateFileA(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened != INVALID_HANDLE_VALUE) {
    win32::UniqueKernelHandle file(opened);
    SetFileTime(file.get(), given[1], given[2], given[0]);
  }
}

bool getCurrentDirectory(char* output, size_t outputSize) {
  if (outputSize == 0) return false;
  DWORD size = outputSize > 0xFFFF ? 0xFFFF : static_cast<DWORD>(outputSize);
  DWORD n = GetCurrentDirectoryA(size, output);
  return n != 0 && n < size;
}

bool setCurrentDirectory(const char* name, const wchar16* wideName) {
  const wchar16* wide = wideIfUsable(wideName);
  return (wide != nullptr ? SetCurrentDirectoryW(w(wide)) : SetCurrentDirectoryA(name)) != 0;
}

}  // namespace qbx
