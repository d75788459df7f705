// A file's own streams and security descriptor, read through the Win32
// calls. Files are opened for reading with sharing, so a file in use by
// another program can still be packed.
#include "qbxpack/ntfs_extras.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/handles.h"

namespace qbx::pack {

namespace {

std::wstring widePath(const std::string& utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  for (wchar_t& unit : wide)
    if (unit == L'/') unit = L'\\';
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

// The stream search handle; the open files are win32::UniqueKernelHandle.
using UniqueStreamFind = win32::UniqueHandle<HANDLE, FindClose>;

// CreateFileW and FindFirstStreamW fail with INVALID_HANDLE_VALUE, while an
// empty owning wrapper holds null.
HANDLE nullIfInvalid(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

// The answers of a file system that keeps no named streams or no security
// (FAT, a network share of another kind): nothing to read, not a failure.
bool isUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The SACL can be read only with SeSecurityPrivilege enabled, which an
// administrator's token holds (disabled). Tried once per process.
bool mayReadSacl() {
  static int held = -1;
  if (held >= 0) return held == 1;
  held = 0;
  win32::UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.out())) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeSecurityPrivilege", &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS)
    held = 1;  // ERROR_NOT_ALL_ASSIGNED: the token lacks it
  return held == 1;
}

// ":name:$DATA" -> "name"; empty for the unnamed stream "::$DATA".
std::wstring streamNameOf(const wchar_t* listed) {
  std::wstring name(listed);
  const std::wstring suffix = L":$DATA";
  if (name.size() < 1 + suffix.size() || name[0] != L':' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::wstring();
  return name.substr(1, name.size() - 1 - suffix.size());
}

bool readWholeStream(const std::wstring& path, Bytes& content, std::string& error) {
  win32::UniqueKernelHandle file(nullIfInvalid(CreateFileW(path.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
  LARGE_INTEGER size = {};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    error = "cannot read the stream \"" + utf8Of(path) + "\"";
    return false;
  }
  // A sub-block's size has 32 bits, and the stream is held in memory.
  if (size.QuadPart >= 0xFFFFFFFFll) {
    error = "the stream \"" + utf8Of(path) + "\" is too large to store (4 GiB or more)";
    return false;
  }
  content.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
    if (!ReadFile(file.get(), content.data() + done, want, &got, nullptr)) {
      error = "cannot read the stream \"" + utf8Of(path) + "\"";
      return false;
    }
    if (got == 0) break;  // it shrank meanwhile
    done += got;
  }
  content.resize(done);
  return true;
}

bool readStreams(const std::wstring& path, FileExtras& extras, std::string& error) {
  WIN32_FIND_STREAM_DATA data;
  UniqueStreamFind find(nullIfInvalid(FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &data, 0)));
  if (!find) {
    DWORD failure = GetLastError();
    if (failure == ERROR_HANDLE_EOF || isUnsupported(failure)) return true;  // none
    error = "cannot list the streams of \"" + utf8Of(path) + "\"";
    return false;
  }
  do {
    std::wstring name = streamNameOf(data.cStreamName);
    if (name.empty()) continue;
    std::u16string stored(name.begin(), name.end());
    bool given = false;
    for (const StreamData& stream : extras.streams) given = given || stream.name == stored;
    if (given) continue;
    if (!isValidStreamName(stored)) {
      error = "the stream \"" + utf8Of(path + L":" + name) + "\" has a name an installer refuses";
      return false;
    }
    StreamData stream;
    stream.name = stored;
    if (!readWholeStream(path + L":" + name, stream.content, error)) return false;
    extras.streams.push_back(std::move(stream));
  } while (FindNextStreamW(find.get(), &data));
  if (GetLastError() != ERROR_HANDLE_EOF) {
    error = "cannot list the streams of \"" + utf8Of(path) + "\"";
    return false;
  }
  return true;
}

bool readSecurity(const std::wstring& path, FileExtras& extras, std::string& error) {
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (mayReadSacl()) what |= SACL_SECURITY_INFORMATION;
  Bytes descriptor;
  // The descriptor may grow between the two calls: ask again then.
  for (int attempt = 0; attempt < 4; attempt++) {
    DWORD needed = 0;
    if (GetFileSecurityW(path.c_str(), what, descriptor.empty() ? nullptr : descriptor.data(),
                         static_cast<DWORD>(descriptor.size()), &needed)) {
      descriptor.resize(GetSecurityDescriptorLength(descriptor.data()));
      extras.securityDescriptor = std::move(descriptor);
      return true;
    }
    DWORD failure = GetLastError();
    if (failure == ERROR_PRIVILEGE_NOT_HELD && (what & SACL_SECURITY_INFORMATION) != 0) {
      what &= ~SACL_SECURITY_INFORMATION;
      continue;
    }
    if (isUnsupported(failure)) return true;
    if (failure != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) break;
    descriptor.assign(needed, 0);
  }
  error = "cannot read the security descriptor of \"" + utf8Of(path) + "\"";
  return false;
}

}  // namespace

bool ntfsExtrasReadable() { return true; }

bool readNtfsExtras(const std::string& path, bool /*folder*/, FileExtras& extras, std::string& error) {
  std::wstring wide = widePath(path);
  if (!readStreams(wide, extras, error)) return false;
  if (!extras.securityDescriptor && !readSecurity(wide, extras, error)) return false;
  return true;
}

}  // namespace qbx::pack
