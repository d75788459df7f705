// DiskFile: the platform's file with the failure policy of the run. Opening
// and creating can report; a failed read, seek, tell or close is the fatal
// error; a failed write asks Retry / Cancel. reportErrors off turns every
// one of these back into the plain result (-1, false, nothing written).
#pragma once
#include <cstdint>

#include "platform/plain_file.h"

namespace qbx {

class DiskFile : public PlainFile {
 public:
  DiskFile() = default;
  // An open file is closed (a failure is the fatal close error); one this
  // object created is also deleted.
  ~DiskFile() override;

  // openExisting for reading; on failure "Cannot open %s" (no code recorded).
  bool openOrReport(const char* name, const wchar16* wideName);
  // createAlways; on failure code 9 and "Cannot create %s".
  bool createOrReport(const char* name, const wchar16* wideName);

  bool close();
  bool closeAndDelete();

  // Count read (smaller than size at the end), or -1 (only when reportErrors
  // is off; otherwise a read failure is fatal).
  int32_t read(void* buffer, int32_t size);
  uint8_t readByte();
  // Writes everything; a failure asks Retry / Cancel, Cancel is fatal.
  void write(const void* buffer, int32_t size);

  // origin: 0 start, 1 current, 2 end.
  void seek(int64_t offset, int origin);
  int64_t tell();
  int64_t length();
  void preallocate(int64_t size);
};

// A file position restored only if the file was not closed in between.
class SavedPosition {
 public:
  explicit SavedPosition(DiskFile& file);
  void restore();

 private:
  DiskFile& file_;
  int64_t position_;
  int32_t closeCount_;
};

}  // namespace qbx
