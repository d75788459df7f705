// An owning reference to a COM interface: released when it goes out of scope.
#pragma once
#include <unknwn.h>

#include <utility>

namespace qbx::win32 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(Interface* pointer) : pointer_(pointer) {}
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  Interface* release() { return std::exchange(pointer_, nullptr); }
  void reset(Interface* pointer = nullptr) {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = pointer;
  }
  // For an output parameter: the old reference is released first.
  Interface** out() {
    reset();
    return &pointer_;
  }

 private:
  Interface* pointer_ = nullptr;
};

// The object's interface iid as a new reference, or an empty pointer.
template <typename Interface>
ComPtr<Interface> queryInterface(IUnknown* object, REFIID iid) {
  void* found = nullptr;
  if (object != nullptr && FAILED(object->QueryInterface(iid, &found))) found = nullptr;
  return ComPtr<Interface>(static_cast<Interface*>(found));
}

}  // namespace qbx::win32
