// Owning wrappers for system handles: each frees its handle when it goes
// out of scope and can hand it over (release), be reset, or be filled as an
// output parameter (out). The free function is a template argument, so a
// wrapper is one pointer and its destructor one inline call.
#pragma once
#include <windows.h>

#include <utility>

namespace qbx::win32 {

// Handle: a pointer type whose empty value is null. Free: the function that
// frees a non-null handle (its result is ignored).
template <typename Handle, auto Free>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  Handle release() { return std::exchange(handle_, nullptr); }
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Free(handle_);
    handle_ = handle;
  }
  // For an output parameter: the old handle is freed first.
  Handle* out() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = nullptr;
};

// A kernel object (a process token, an open file). Empty is null, so a
// CreateFile result is taken only when it is not INVALID_HANDLE_VALUE.
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseHandle>;
using UniqueRegistryKey = UniqueHandle<HKEY, RegCloseKey>;

}  // namespace qbx::win32
