/*
 * Packs the names back to back, each with its terminator, in one array and the wide forms likewise
 * in a second, while a third records the offset of the name each wide form belongs to. next walks
 * the three with separate cursors from rewind onward.
 */
#include "platform/name_list.h"

#include "platform/text.h"

namespace qbx {

size_t NameList::add(const char* name, const wchar16* wideName) {
  size_t offset = names_.count();
  names_.append(name, textLength(name) + 1);
  if (wideName != nullptr && wideName[0] != 0) {
    wideOwners_.push(static_cast<uint32_t>(offset));
    wideNames_.append(wideName, textLength(wideName) + 1);
  }
  count_++;
  return offset;
}

void NameList::rewind() {
  namePos_ = 0;
  widePos_ = 0;
  ownerPos_ = 0;
}

bool NameList::next(const char*& name, const wchar16*& wideName) {
  wideName = nullptr;
  if (namePos_ >= names_.count()) {
    name = nullptr;
    return false;
  }
  name = names_.data() + namePos_;
  // Owner offsets rise in add order, so only the next one can match; a name without a wide form
  // leaves ownerPos_ where it is.
  if (ownerPos_ < wideOwners_.count() && wideOwners_[ownerPos_] == namePos_) {
    wideName = wideNames_.data() + widePos_;
    widePos_ += textLength(wideName) + 1;
    ownerPos_++;
  }
  namePos_ += textLength(name) + 1;
  return true;
}

bool NameList::nextInto(char* name, wchar16* wideName, size_t n) {
  const char* found = nullptr;
  const wchar16* foundWide = nullptr;
  if (!next(found, foundWide)) return false;
  copyTextMax(name, found, n);
  if (wideName != nullptr) {
    static const wchar16 kEmpty[1] = {0};
    copyTextMax(wideName, foundWide != nullptr ? foundWide : kEmpty, n);
  }
  return true;
}

void NameList::clear() {
  names_.clear();
  wideNames_.clear();
  wideOwners_.clear();
  count_ = 0;
  rewind();
}

}  // namespace qbx
