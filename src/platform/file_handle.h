// The platform's file handle and the UTF-16 unit type of wide names.
#pragma once
#include <cstdint>

namespace qbx {

// UTF-16 code unit of every wide name and text (wchar_t is 32-bit on Linux).
using wchar16 = char16_t;

#ifdef _WIN32
using FileHandle = void*;  // HANDLE
inline FileHandle const kInvalidFileHandle = reinterpret_cast<void*>(~uintptr_t{0});
#else
using FileHandle = intptr_t;  // file descriptor
inline constexpr FileHandle kInvalidFileHandle = -1;
#endif

}  // namespace qbx
