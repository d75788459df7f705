// One open file of the platform: opens by wide name first where the platform
// has wide file functions, reads, writes, seeks, closes. Every failure is a
// plain result (false, -1); what the user is told, and whether the run goes
// on, is decided above this layer (policy/disk_file.h). Every open file is
// listed in the open-file table so that a fatal error can close them all.
#pragma once
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/limits.h"
#include "platform/time_record.h"

namespace qbx {

class PlainFile {
 public:
  PlainFile();
  // An open file is closed; one this object created is also deleted.
  virtual ~PlainFile();
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // Opens an existing file; false on failure (the previous names are kept).
  bool openExisting(const char* name, const wchar16* wideName, bool update = false,
                    bool shareWrite = false);
  // Creates (or truncates) a file; the names are stored either way.
  bool createAlways(const char* name, const wchar16* wideName);

  // Closes (true when nothing was open) and counts the close.
  bool close();
  // close, then deletes the file by its names; the result of the deletion.
  bool closeAndDelete();

  // One platform read: the count (smaller than size at the end), or -1. A
  // character device or pipe that refuses a large read is read in pieces.
  // With read-ahead the count may come from the piece read before, and a
  // failure after some bytes shows at the next read.
  int32_t readRaw(void* buffer, int32_t size);
  // One platform write of the whole buffer; written gets the count the
  // platform took. False unless everything was written.
  bool writeRaw(const void* buffer, int32_t size, int32_t& written);

  // origin: 0 start, 1 current, 2 end; true at once when the file is closed.
  bool seekQuiet(int64_t offset, int origin);
  // The position, or -1.
  int64_t tellQuiet();
  // The size; the position is kept. -1 on failure.
  int64_t lengthQuiet();
  bool truncateHere();
  void setTimes(const TimeRecord* modified, const TimeRecord* creation, const TimeRecord* accessed);
  // Through the open file; by the file's names once it is closed.
  bool setAttributes(uint32_t attributes);
  bool isCharOrPipe();
  // Whether a new file gains from being given its final size before it is
  // written (see sysPreallocationHelps).
  static bool preallocationHelps();
  // Reads ahead in pieces of size bytes (0: never) once the position is
  // known: many small reads (a block header, then the little data of a
  // small entry) become one call. A read of at least size bytes goes
  // straight to the caller's buffer; a seek within the piece read last
  // moves nothing but the position.
  void setReadAhead(int32_t size);

  bool isOpen() const { return handle != kInvalidFileHandle; }

  FileHandle handle = kInvalidFileHandle;
  bool created = false;       // made by createAlways (an output file)
  bool reportErrors = true;   // read by the reporting layer; the close-all clears it
  char pathNarrow[kPathSize] = {};
  wchar16 pathWide[kPathSize] = {};
  int32_t closeCount = 0;     // grows with every close, for SavedPosition

 private:
  // The position as the platform last told it, moved on by every read and
  // write since; -1 while unknown (after a failure, and until a first seek
  // or tell succeeds, which a pipe never does). The archive is read header
  // by header with a tell and a seek around each: this answers those
  // without a call to the system, and a seek to where the file already is
  // costs nothing.
  int64_t position_ = -1;
  // The piece read ahead: aheadEnd_ bytes, of which the caller has reached
  // aheadPos_; while it holds any, the system's position is at its end, the
  // caller's (position_) aheadEnd_ - aheadPos_ bytes before.
  uint8_t* ahead_ = nullptr;
  int32_t aheadSize_ = 0;
  int32_t aheadPos_ = 0;
  int32_t aheadEnd_ = 0;
  void forgetAhead() { aheadPos_ = aheadEnd_ = 0; }
  // Puts the system's position back where the caller is, and forgets the piece.
  void dropAhead();
  int32_t readAhead(uint8_t* buffer, int32_t size);
  // Made by createAlways on a platform whose creation never opens a device
  // or a pipe (sysCreatesRegularFiles): isCharOrPipe needs no question.
  bool knownRegular_ = false;
};

}  // namespace qbx
