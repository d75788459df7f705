// One open file of the platform: opens by wide name first where the platform
// has wide file functions, reads, writes, seeks, closes, and turns failures
// into the error state's reports. Every open file is listed in the open-file
// table so that a fatal error can close them all.
#pragma once
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/limits.h"
#include "platform/time_record.h"

namespace qbx {

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file; nothing is reported on failure.
  bool openExisting(const char* name, const wchar16* wideName, bool update = false,
                    bool shareWrite = false);
  // openExisting for reading; on failure "Cannot open %s" (no code recorded).
  bool openOrReport(const char* name, const wchar16* wideName);
  // Creates (or truncates) a file; nothing is reported on failure.
  bool createAlways(const char* name, const wchar16* wideName);
  // createAlways; on failure code 9 and "Cannot create %s".
  bool createOrReport(const char* name, const wchar16* wideName);

  bool close();
  bool closeAndDelete();

  // Count read (smaller than size at the end), or -1 (only when reportErrors
  // is off; otherwise a read failure is fatal).
  int32_t read(void* buffer, int32_t size);
  int32_t readRaw(void* buffer, int32_t size);
  uint8_t readByte();
  // Writes everything; a failure asks Retry / Cancel, Cancel is fatal.
  void write(const void* buffer, int32_t size);

  // origin: 0 start, 1 current, 2 end.
  void seek(int64_t offset, int origin);
  bool seekQuiet(int64_t offset, int origin);
  int64_t tell();
  int64_t length();
  void preallocate(int64_t size);
  bool truncateHere();
  void setTimes(const TimeRecord* modified, const TimeRecord* created, const TimeRecord* accessed);
  // Through the open file; by the file's names once it is closed.
  bool setAttributes(uint32_t attributes);
  bool isCharOrPipe();

  bool isOpen() const { return handle != kInvalidFileHandle; }

  FileHandle handle = kInvalidFileHandle;
  bool created = false;       // made by createAlways (an output file)
  bool reportErrors = true;   // failures go to the error state
  char pathNarrow[kPathSize] = {};
  wchar16 pathWide[kPathSize] = {};
  int32_t closeCount = 0;     // grows with every close, for SavedPosition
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
