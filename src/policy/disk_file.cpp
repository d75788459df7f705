/*
 * Wraps the platform file's quiet operations (readRaw, writeRaw, seekQuiet, tellQuiet) with the
 * run's failure policy. When reportErrors is set, a failed read, seek, tell or close goes to the
 * fatal reports of error_reports, and a failed write loops on the Retry / Cancel question.
 * SavedPosition records tell() and the file's closeCount, so length() can seek to the end and
 * return, skipping the return if the file was closed meanwhile.
 */
#include "policy/disk_file.h"

#include "base/error_state.h"
#include "policy/error_reports.h"

namespace qbx {

DiskFile::~DiskFile() {
  if (isOpen()) {
    // Only a file this object created is deleted; closeAndDelete first runs DiskFile::close, so a
    // failed close still reaches the fatal report.
    if (created)
      closeAndDelete();
    else
      close();
  }
}

bool DiskFile::openOrReport(const char* name, const wchar16* wideName) {
  if (openExisting(name, wideName, false, false)) return true;
  reportOpenError(name);
  return false;
}

bool DiskFile::createOrReport(const char* name, const wchar16* wideName) {
  if (createAlways(name, wideName)) return true;
  errorState.recordCode(CreateError);
  reportCreateError(name);
  return false;
}

bool DiskFile::close() {
  bool ok = PlainFile::close();
  if (!ok && reportErrors) fatalCloseError();
  return ok;
}

bool DiskFile::closeAndDelete() {
  if (isOpen()) close();
  return PlainFile::closeAndDelete();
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
    if (writeRaw(buffer, size, written)) return;
    if (!reportErrors) return;
    // fatalWriteError does not return, so getting past this line means the user chose Retry.
    if (!askWriteRetry(pathNarrow)) fatalWriteError(pathNarrow);
    // Retry from where this write began.
    if (written > 0 && written < size) seek(-static_cast<int64_t>(written), 1);
  }
}

void DiskFile::seek(int64_t offset, int origin) {
  if (!seekQuiet(offset, origin) && reportErrors) fatalSeekError();
}

int64_t DiskFile::tell() {
  int64_t position = tellQuiet();
  if (position < 0 && reportErrors) fatalSeekError();
  return position;
}

int64_t DiskFile::length() {
  SavedPosition saved(*this);
  seek(0, 2);
  int64_t size = tell();
  saved.restore();
  return size;
}

void DiskFile::preallocate(int64_t size) {
  // A failed quiet seek skips the truncation without any report; on success the position is put
  // back at the start.
  if (seekQuiet(size, 0)) {
    truncateHere();
    seek(0, 0);
  }
}

SavedPosition::SavedPosition(DiskFile& file)
    : file_(file), position_(file.isOpen() ? file.tell() : -1), closeCount_(file.closeCount) {}

void SavedPosition::restore() {
  // Nothing is restored when the file was closed at save time (position -1) or closed since
  // (closeCount changed).
  if (file_.closeCount == closeCount_ && position_ >= 0) file_.seek(position_, 0);
}

}  // namespace qbx
