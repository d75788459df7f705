// Owning wrappers for the handles the front end keeps (see
// platform/win32/handles.h for the pattern and the kernel and registry ones).
#pragma once
#include <windows.h>

#include "platform/win32/handles.h"

namespace qbx::win32 {

using UniqueLibrary = UniqueHandle<HMODULE, FreeLibrary>;
// An icon the front end made (LoadImage, the shell's file icons, copies).
using UniqueIcon = UniqueHandle<HICON, DestroyIcon>;
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteObject>;
// Memory handed to an object that may take it over (CreateStreamOnHGlobal).
using UniqueGlobal = UniqueHandle<HGLOBAL, GlobalFree>;

// FindFirstFileA's search handle.
class UniqueFind {
 public:
  explicit UniqueFind(HANDLE handle) : handle_(handle) {}
  ~UniqueFind() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The screen's device context for the length of a scope.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace qbx::win32
