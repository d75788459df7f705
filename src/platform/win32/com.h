// COM and OLE resources: owning references to interfaces, OLE on the
// current thread, and memory the shell allocated for the caller. Each is
// given back when its owner goes out of scope.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <utility>

#include "platform/win32/handles.h"

namespace qbx::win32 {

// An owning reference to a COM interface: released when it goes out of scope.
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
  // For an output parameter typed void** (CoCreateInstance, QueryInterface).
  void** outVoid() { return reinterpret_cast<void**>(out()); }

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

using UniqueBstr = UniqueHandle<BSTR, SysFreeString>;

// OLE on the current thread, balanced when stopped or destroyed. A thread
// that has it already counts once more, as OLE itself counts; a start that
// fails is not balanced (that count belongs to someone else).
class OleSession {
 public:
  OleSession() = default;
  ~OleSession() { stop(); }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;
  bool started() const { return started_; }
  bool start() {
    if (!started_) started_ = SUCCEEDED(OleInitialize(nullptr));
    return started_;
  }
  void stop() {
    if (started_) OleUninitialize();
    started_ = false;
  }

 private:
  bool started_ = false;
};

// An item list (PIDL) the shell gave the caller, freed with the shell's
// allocator. The allocator is taken first (takeAllocator), so that a list is
// only asked for when it can be freed.
class ShellItemList {
 public:
  ShellItemList() = default;
  ~ShellItemList() { reset(); }
  ShellItemList(const ShellItemList&) = delete;
  ShellItemList& operator=(const ShellItemList&) = delete;

  // False when the shell has no allocator to give.
  bool takeAllocator() { return SUCCEEDED(SHGetMalloc(allocator_.out())) && allocator_; }
  LPITEMIDLIST get() const { return items_; }
  explicit operator bool() const { return items_ != nullptr; }
  void reset(LPITEMIDLIST items = nullptr) {
    if (items_ != nullptr) allocator_->Free(items_);
    items_ = items;
  }
  LPITEMIDLIST* out() {
    reset();
    return &items_;
  }

 private:
  ComPtr<IMalloc> allocator_;
  LPITEMIDLIST items_ = nullptr;
};

}  // namespace qbx::win32
