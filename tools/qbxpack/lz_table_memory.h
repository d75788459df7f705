// Zeroed memory for the LZ encoder's large match-finder tables (tens of
// MiB, read and written at random places).
//
// Taken straight from the system rather than from the heap: fresh pages
// are zero already, so nothing has to clear them first (clearing 64 MiB
// costs more than coding a small file), and on Linux the table is asked to
// be backed by huge pages, which cuts the page faults of its first touch
// and the address-translation misses of every random access after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qbx {

// bytes of zeroed memory, aligned to at least 64 bytes; throws
// std::bad_alloc when the system has none.
void* allocateTableMemory(size_t bytes);
void releaseTableMemory(void* memory, size_t bytes);

// Asks for huge pages behind the whole 2 MiB stretches of memory the
// heap gave (the encoder's history, read at random places like a table);
// nothing where the system has no such advice.
void adviseTableUse(void* memory, size_t bytes);

// An owned table of count zeroed 32-bit entries.
class LzTable {
 public:
  LzTable() = default;
  explicit LzTable(size_t count)
      : data_(static_cast<uint32_t*>(allocateTableMemory(count * sizeof(uint32_t)))), count_(count) {}
  LzTable(LzTable&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  LzTable& operator=(LzTable&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ~LzTable() { release(); }

  uint32_t* data() { return data_; }
  const uint32_t* data() const { return data_; }
  size_t size() const { return count_; }
  uint32_t& operator[](size_t i) { return data_[i]; }
  const uint32_t& operator[](size_t i) const { return data_[i]; }

 private:
  void release() {
    if (data_ != nullptr) releaseTableMemory(data_, count_ * sizeof(uint32_t));
    data_ = nullptr;
  }
  uint32_t* data_ = nullptr;
  size_t count_ = 0;
};

}  // namespace qbx
