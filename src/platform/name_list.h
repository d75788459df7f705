// A list of narrow names, each with an optional UTF-16 form, read back in the
// order they were added.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/grow_array.h"

namespace qbx {

class NameList {
 public:
  // Appends the name; a wide form that is given and not empty is kept with
  // it. Returns the name's offset in the list.
  size_t add(const char* name, const wchar16* wideName);
  // The read positions go back to the first name.
  void rewind();
  // The next name and its wide form (null when it has none); false at the
  // end (name then null). The pointers stay valid until the list changes.
  bool next(const char*& name, const wchar16*& wideName);
  // next(), then copies the name (copyTextMax, n bytes) and, when wideName is
  // given, the wide form or an empty one (at most n units).
  bool nextInto(char* name, wchar16* wideName, size_t n);
  size_t count() const { return count_; }
  // Frees everything; the list is empty again.
  void clear();

 private:
  GrowArray<char> names_;
  GrowArray<wchar16> wideNames_;
  GrowArray<uint32_t> wideOwners_;  // offset of the name of each wide form
  size_t count_ = 0;
  size_t namePos_ = 0;
  size_t widePos_ = 0;
  size_t ownerPos_ = 0;
};

}  // namespace qbx
