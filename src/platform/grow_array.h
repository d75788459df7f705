// A growable array of plain elements (bytes, UTF-16 units, integers). When
// the capacity is too small the new capacity is the old one plus a quarter
// of it plus 32, or the new count if that is larger. Running out of memory
// ends the process through outOfMemory: growth never fails to the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/memory.h"

namespace qbx {

template <typename T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>, "GrowArray holds plain elements");

 public:
  GrowArray() = default;
  ~GrowArray() { release(items_); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Makes the count grow by n (the new elements are not initialised).
  void add(size_t n) { setCount(count_ + n); }
  // Appends one element.
  void push(const T& item) {
    add(1);
    items_[count_ - 1] = item;
  }
  // Appends n elements.
  void append(const T* items, size_t n) {
    size_t at = count_;
    add(n);
    for (size_t i = 0; i < n; i++) items_[at + i] = items[i];
  }
  // Sets the count; growing follows the growth rule, shrinking keeps the
  // storage.
  void setCount(size_t count) {
    if (count > capacity_) grow(count);
    count_ = count;
  }
  // Frees the storage: count and capacity become 0.
  void clear() {
    release(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  T* data() { return items_; }
  const T* data() const { return items_; }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  void grow(size_t needed) {
    size_t capacity = capacity_ + capacity_ / 4 + 32;
    if (capacity < capacity_ || capacity < needed) capacity = needed;
    if (capacity > SIZE_MAX / sizeof(T)) outOfMemory();
    void* block = reallocate(items_, capacity * sizeof(T));
    if (block == nullptr) outOfMemory();
    items_ = static_cast<T*>(block);
    capacity_ = capacity;
  }

  T* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qbx
