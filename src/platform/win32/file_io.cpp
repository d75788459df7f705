// PlainFile's raw calls on Win32 handles.
#include "platform/file_io.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/win32/parent_folders.h"

namespace qbx {

namespace {
HANDLE h(FileHandle handle) { return static_cast<HANDLE>(handle); }
const wchar_t* w(const wchar16* s) { return reinterpret_cast<const wchar_t*>(s); }
FILETIME toFiletime(FileTime ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}
}  // namespace

const wchar16* usableWideName(const wchar16* wideName) {
  return hasWideFileFunctions() && wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
}

FileHandle sysOpenExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE file = wideName != nullptr
                    ? CreateFileW(w(wideName), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                    : CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return file == INVALID_HANDLE_VALUE ? kInvalidFileHandle : file;
}

FileHandle sysCreateAlways(const char* name, const wchar16* wideName) {
  if (!holdParentFolders(name, wideName)) return kInvalidFileHandle;
  // Always a new file of our own: CREATE_NEW never opens what has the name,
  // so whatever had it (a link, a junction, a file with other hard links)
  // is removed first (deleteFile removes a link itself), never written
  // through. Only a folder stays.
  for (int attempt = 0; attempt < 2; attempt++) {
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    HANDLE file = wideName != nullptr
                      ? CreateFileW(w(wideName), access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr)
                      : CreateFileA(name, access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    // A folder or a link to one in the way answers "access denied";
    // deleteFile removes the link and leaves a folder alone.
    DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) ||
        attempt > 0 || !deleteFile(name, wideName))
      break;
  }
  return kInvalidFileHandle;
}

bool sysClose(FileHandle handle) { return CloseHandle(h(handle)) != 0; }

int32_t sysRead(FileHandle handle, void* buffer, int32_t size) {
  if (size < 0) return -1;
  DWORD done = 0;
  if (!ReadFile(h(handle), buffer, static_cast<DWORD>(size), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

bool sysWrite(FileHandle handle, const void* buffer, int32_t size, int32_t& written) {
  DWORD done = 0;
  BOOL ok = WriteFile(h(handle), buffer, static_cast<DWORD>(size), &done, nullptr);
  written = static_cast<int32_t>(done);
  return ok != 0;
}

bool sysSeek(FileHandle handle, int64_t offset, int origin, int64_t* position) {
  DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(h(handle), distance, &result, method)) return false;
  if (position != nullptr) *position = result.QuadPart;
  return true;
}

bool sysTruncate(FileHandle handle) { return SetEndOfFile(h(handle)) != 0; }

void sysSetFileTimes(FileHandle handle, const FileTime* created, const FileTime* accessed,
                     const FileTime* modified) {
  FILETIME c = toFiletime(created ? *created : 0);
  FILETIME a = toFiletime(accessed ? *accessed : 0);
  FILETIME m = toFiletime(modified ? *modified : 0);
  SetFileTime(h(handle), created ? &c : nullptr, accessed ? &a : nullptr, modified ? &m : nullptr);
}

bool sysSetAttributes(FileHandle handle, const char*, const wchar16*, uint32_t attributes) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO info = {};  // times 0: left as they are
  info.FileAttributes = attributes & kSettable;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h(handle), FileBasicInfo, &info, sizeof info) != 0;
}

bool sysIsCharOrPipe(FileHandle handle) {
  DWORD type = GetFileType(h(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// A device name ("CON", "\\.\pipe\...") opens the device even with CREATE_NEW.
bool sysCreatesRegularFiles() { return false; }

bool sysPreallocationHelps() { return true; }

}  // namespace qbx
