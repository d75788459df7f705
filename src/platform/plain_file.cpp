#include "platform/plain_file.h"

#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/open_file_table.h"
#include "platform/text.h"

namespace qbx {

namespace {
constexpr int32_t kCharOrPipeReadLimit = 20000;
}

PlainFile::PlainFile() = default;

PlainFile::~PlainFile() {
  if (isOpen()) {
    if (created)
      closeAndDelete();
    else
      close();
  }
  release(ahead_);
}

void PlainFile::setReadAhead(int32_t size) {
  dropAhead();
  release(ahead_);
  ahead_ = nullptr;
  aheadSize_ = size > 0 ? size : 0;
}

void PlainFile::dropAhead() {
  if (aheadPos_ < aheadEnd_ && !sysSeek(handle, position_, 0, nullptr)) position_ = -1;
  forgetAhead();
}

// Keeps the names of a file that was opened or created: the wide name (empty
// when none) and the narrow name, or the wide name converted when there is no
// narrow one, cut to the field.
static void storeNames(PlainFile& file, const char* name, const wchar16* wideName) {
  if (wideName != nullptr)
    copyText(file.pathWide, wideName, kPathSize);
  else
    file.pathWide[0] = 0;
  if (name != nullptr)
    copyText(file.pathNarrow, name, kPathSize);
  else if (wideName != nullptr)
    wideToAnsi(wideName, file.pathNarrow, kPathSize);
  else
    file.pathNarrow[0] = 0;
}

bool PlainFile::openExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  static const char kEmpty[1] = {0};
  FileHandle h = sysOpenExisting(name != nullptr ? name : kEmpty, usableWideName(wideName), update, shareWrite);
  created = false;
  if (h == kInvalidFileHandle) return false;
  handle = h;
  position_ = -1;
  knownRegular_ = false;
  forgetAhead();
  storeNames(*this, name, wideName);
  registerOpenFile(this);
  return true;
}

bool PlainFile::createAlways(const char* name, const wchar16* wideName) {
  static const char kEmpty[1] = {0};
  handle = sysCreateAlways(name != nullptr ? name : kEmpty, usableWideName(wideName));
  created = true;
  storeNames(*this, name, wideName);
  position_ = -1;
  knownRegular_ = false;
  forgetAhead();
  if (!isOpen()) return false;
  knownRegular_ = sysCreatesRegularFiles();
  registerOpenFile(this);
  return true;
}

bool PlainFile::close() {
  bool ok = true;
  if (isOpen()) {
    ok = sysClose(handle);
    // While the fatal close-all runs, a failed close leaves the slot to it.
    if (ok || !closeAllRunning()) unregisterOpenFile(this);
    handle = kInvalidFileHandle;
  }
  position_ = -1;
  knownRegular_ = false;
  forgetAhead();
  closeCount++;
  return ok;
}

bool PlainFile::closeAndDelete() {
  if (isOpen()) close();
  return deleteFile(pathNarrow, pathWide);
}

int32_t PlainFile::readRaw(void* buffer, int32_t size) {
  if (aheadSize_ > 0 && position_ >= 0 && size > 0) return readAhead(static_cast<uint8_t*>(buffer), size);
  int32_t count = sysRead(handle, buffer, size);
  if (count < 0 && isCharOrPipe() && size > kCharOrPipeReadLimit)
    count = sysRead(handle, buffer, kCharOrPipeReadLimit);
  if (count < 0)
    position_ = -1;
  else if (position_ >= 0)
    position_ += count;
  return count;
}

int32_t PlainFile::readAhead(uint8_t* buffer, int32_t size) {
  int32_t done = 0;
  while (done < size) {
    int32_t have = aheadEnd_ - aheadPos_;
    if (have > 0) {
      int32_t n = size - done < have ? size - done : have;
      copyBytes(buffer + done, ahead_ + aheadPos_, static_cast<size_t>(n));
      aheadPos_ += n;
      position_ += n;
      done += n;
      continue;
    }
    // Nothing left in the piece: a large rest goes straight to the caller,
    // a small one through a new piece.
    int32_t want = size - done;
    if (ahead_ == nullptr && want < aheadSize_) {
      ahead_ = static_cast<uint8_t*>(allocate(static_cast<size_t>(aheadSize_)));
      if (ahead_ == nullptr) aheadSize_ = 0;  // no room: plain reads from now on
    }
    bool direct = want >= aheadSize_;
    int32_t got = direct ? sysRead(handle, buffer + done, want) : sysRead(handle, ahead_, aheadSize_);
    if (got < 0) {
      // What was read before the failure is the caller's; the failure shows
      // at the next read, as it would have.
      forgetAhead();
      if (done > 0) return done;
      position_ = -1;
      return -1;
    }
    if (got == 0) break;
    if (direct) {
      forgetAhead();
      position_ += got;
      done += got;
      break;  // one read, as without the piece
    }
    aheadPos_ = 0;
    aheadEnd_ = got;
  }
  return done;
}

bool PlainFile::seekQuiet(int64_t offset, int origin) {
  if (!isOpen()) return true;
  if (offset < 0 && origin == 1) {
    int64_t base = tellQuiet();
    if (base < 0) return false;
    offset += base;
    origin = 0;
  } else if (offset < 0 && origin == 2) {
    int64_t base = lengthQuiet();
    if (base < 0) return false;
    offset += base;
    origin = 0;
  }
  if (origin == 0 && position_ >= 0 && offset == position_) return true;
  if (origin == 1 && offset == 0) return tellQuiet() >= 0;
  if (aheadEnd_ > 0) {
    // Within the piece read last: no call. Elsewhere the piece goes, and a
    // move from the caller's position is made from the start.
    int64_t start = position_ - aheadPos_;
    if (origin == 1) {
      offset += position_;
      origin = 0;
    }
    if (origin == 0 && offset >= start && offset <= start + aheadEnd_) {
      aheadPos_ = static_cast<int32_t>(offset - start);
      position_ = offset;
      return true;
    }
    forgetAhead();
  }
  int64_t reached = -1;
  bool ok = sysSeek(handle, offset, origin, &reached);
  position_ = ok ? reached : -1;
  return ok;
}

bool PlainFile::writeRaw(const void* buffer, int32_t size, int32_t& written) {
  written = 0;
  dropAhead();
  // A write that succeeds with fewer bytes than asked is a failure too.
  bool ok = sysWrite(handle, buffer, size, written) && written == size;
  if (!ok)
    position_ = -1;
  else if (position_ >= 0)
    position_ += written;
  return ok;
}

int64_t PlainFile::tellQuiet() {
  if (position_ >= 0) return position_;
  int64_t position = 0;
  position_ = sysSeek(handle, 0, 1, &position) ? position : -1;
  return position_;
}

int64_t PlainFile::lengthQuiet() {
  int64_t here = tellQuiet();
  forgetAhead();  // the system's position is put back at here below
  int64_t end = -1;
  if (here < 0 || !sysSeek(handle, 0, 2, &end)) {
    position_ = -1;
    return -1;
  }
  if (!sysSeek(handle, here, 0, nullptr)) position_ = -1;
  return end;
}

bool PlainFile::truncateHere() {
  dropAhead();
  return sysTruncate(handle);
}

void PlainFile::setTimes(const TimeRecord* modified, const TimeRecord* creation,
                         const TimeRecord* accessed) {
  FileTime times[3] = {};
  const FileTime* given[3] = {};
  const TimeRecord* records[3] = {modified, creation, accessed};
  for (int i = 0; i < 3; i++) {
    if (records[i] != nullptr && records[i]->year != 0 && recordToFileTime(*records[i], times[i]))
      given[i] = &times[i];
  }
  sysSetFileTimes(handle, given[1], given[2], given[0]);
}

bool PlainFile::setAttributes(uint32_t attributes) {
  // Through the open file: the name may meanwhile stand for something else.
  if (isOpen()) return sysSetAttributes(handle, pathNarrow, usableWideName(pathWide), attributes);
  return setAttributesByName(pathNarrow, pathWide, attributes);
}

bool PlainFile::isCharOrPipe() { return isOpen() && !knownRegular_ && sysIsCharOrPipe(handle); }

bool PlainFile::preallocationHelps() { return sysPreallocationHelps(); }

}  // namespace qbx
