/*
 * Wraps the backend's raw file calls for one file. Opening or creating stores the names and
 * registers the file in the open-file table, and closing unregisters it and bumps closeCount.
 * Read, write and seek failures become fatal reports while reportErrors is set, and are returned
 * as they are otherwise. A file that is still open when destroyed is deleted if it was created
 * here and only closed if it was opened. SavedPosition compares closeCount so that it never seeks
 * a file that was reopened in between.
 */
#include "platform/disk_file.h"

#include "base/error_state.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/open_file_table.h"
#include "platform/text.h"

namespace qbx {

namespace {
// A failed read from a character device or pipe asking for more than this is tried once more at
// this size.
constexpr int32_t kCharOrPipeReadLimit = 20000;
}

DiskFile::DiskFile() = default;

DiskFile::~DiskFile() {
  if (isOpen()) {
    if (created)
      closeAndDelete();
    else
      close();
  }
}

// Keeps the names of a file that was opened or created: the wide name (empty
// when none) and the narrow name, or the wide name converted when there is no
// narrow one, cut to the field.
static void storeNames(DiskFile& file, const char* name, const wchar16* wideName) {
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

bool DiskFile::openExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  static const char kEmpty[1] = {0};
  // A null narrow name is passed as an empty string. The wide name reaches the backend only when
  // it is to be used.
  FileHandle h = sysOpenExisting(name != nullptr ? name : kEmpty, usableWideName(wideName), update, shareWrite);
  // Cleared even when the open fails, so the destructor never deletes a file that was only opened.
  created = false;
  if (h == kInvalidFileHandle) return false;
  handle = h;
  storeNames(*this, name, wideName);
  registerOpenFile(this);
  return true;
}

bool DiskFile::openOrReport(const char* name, const wchar16* wideName) {
  if (openExisting(name, wideName, false, false)) return true;
  reportOpenError(nullptr, name);
  return false;
}

bool DiskFile::createAlways(const char* name, const wchar16* wideName) {
  static const char kEmpty[1] = {0};
  // The handle and the names are stored even on failure, so pathNarrow names the file that could
  // not be created.
  handle = sysCreateAlways(name != nullptr ? name : kEmpty, usableWideName(wideName));
  created = true;
  storeNames(*this, name, wideName);
  if (!isOpen()) return false;
  registerOpenFile(this);
  return true;
}

bool DiskFile::createOrReport(const char* name, const wchar16* wideName) {
  if (createAlways(name, wideName)) return true;
  errorState.recordCode(CreateError);
  reportCreateError(nullptr, name);
  return false;
}

bool DiskFile::close() {
  bool ok = true;
  if (isOpen()) {
    ok = sysClose(handle);
    // While the fatal close-all runs, a failed close leaves the slot to it.
    if (ok || !closeAllRunning()) unregisterOpenFile(this);
    handle = kInvalidFileHandle;
  }
  // Counts every call, open or not, so any SavedPosition taken earlier will not seek.
  closeCount++;
  // Reported only after the handle is reset and the slot settled.
  if (!ok && reportErrors) fatalCloseError(pathNarrow);
  return ok;
}

bool DiskFile::closeAndDelete() {
  if (isOpen()) close();
  // Deletes by the stored names even when the close failed.
  return deleteFile(pathNarrow, pathWide);
}

int32_t DiskFile::readRaw(void* buffer, int32_t size) {
  int32_t count = sysRead(handle, buffer, size);
  // For example, a failed 65536-byte read from a pipe is retried as a 20000-byte read.
  if (count < 0 && isCharOrPipe() && size > kCharOrPipeReadLimit)
    count = sysRead(handle, buffer, kCharOrPipeReadLimit);
  return count;
}

int32_t DiskFile::read(void* buffer, int32_t size) {
  int32_t count = readRaw(buffer, size);
  if (count < 0 && reportErrors) fatalReadError(pathNarrow);
  return count;
}

uint8_t DiskFile::readByte() {
  uint8_t byte = 0;
  if (read(&byte, 1) != 1) return 0;
  return byte;
}

void DiskFile::write(const void* buffer, int32_t size) {
  if (size <= 0) return;
  for (;;) {
    int32_t written = 0;
    // A write that succeeds with fewer bytes than asked is a write error too.
    if (sysWrite(handle, buffer, size, written) && written == size) return;
    // With reporting off, a failed write returns silently.
    if (!reportErrors) return;
    if (!askWriteRetry(pathNarrow)) fatalWriteError(nullptr, pathNarrow);
    // Retry from where this write began.
    if (written > 0 && written < size) seek(-static_cast<int64_t>(written), 1);
  }
}

void DiskFile::seek(int64_t offset, int origin) {
  if (!seekQuiet(offset, origin) && reportErrors) fatalSeekError(pathNarrow);
}

bool DiskFile::seekQuiet(int64_t offset, int origin) {
  if (!isOpen()) return true;
  // Negative offsets from the current position or the end become absolute: -10 at position 100
  // seeks to 90 from the start. A closed file counts as success.
  if (offset < 0 && origin == 1) {
    offset += tell();
    origin = 0;
  } else if (offset < 0 && origin == 2) {
    offset += length();
    origin = 0;
  }
  return sysSeek(handle, offset, origin, nullptr);
}

int64_t DiskFile::tell() {
  int64_t position = 0;
  if (sysSeek(handle, 0, 1, &position)) return position;
  if (reportErrors) fatalSeekError(pathNarrow);
  return -1;
}

int64_t DiskFile::length() {
  // Seeking to the end moves the position; the saved one is restored afterwards.
  SavedPosition saved(*this);
  seek(0, 2);
  int64_t size = tell();
  saved.restore();
  return size;
}

void DiskFile::preallocate(int64_t size) {
  // Seeks to size and ends the file there, then returns to the start. A failed seek leaves the
  // file alone.
  if (seekQuiet(size, 0)) {
    sysTruncate(handle);
    seek(0, 0);
  }
}

bool DiskFile::truncateHere() { return sysTruncate(handle); }

void DiskFile::setTimes(const TimeRecord* modified, const TimeRecord* created,
                        const TimeRecord* accessed) {
  FileTime times[3] = {};
  const FileTime* given[3] = {};
  const TimeRecord* records[3] = {modified, created, accessed};
  for (int i = 0; i < 3; i++) {
    if (records[i] != nullptr && records[i]->year != 0 && recordToFileTime(*records[i], times[i]))
      given[i] = &times[i];
  }
  // The records are given as modified, created, accessed, but the backend takes created, accessed,
  // modified. A null record, year 0 or a rejected date passes null and leaves that time unchanged.
  sysSetFileTimes(handle, given[1], given[2], given[0]);
}

bool DiskFile::setAttributes(uint32_t attributes) {
  // Through the open file: the name may meanwhile stand for something else.
  if (isOpen()) return sysSetAttributes(handle, pathNarrow, usableWideName(pathWide), attributes);
  return setAttributesByName(pathNarrow, pathWide, attributes);
}

bool DiskFile::isCharOrPipe() { return isOpen() && sysIsCharOrPipe(handle); }

SavedPosition::SavedPosition(DiskFile& file)
    : file_(file), position_(file.isOpen() ? file.tell() : -1), closeCount_(file.closeCount) {}

void SavedPosition::restore() {
  if (file_.closeCount == closeCount_ && position_ >= 0) file_.seek(position_, 0);
}

}  // namespace qbx
