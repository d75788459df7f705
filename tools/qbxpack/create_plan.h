// The planning step of `qbxpack create`: walks the paths given, reads every
// entry's attributes and times into its header description, and decides
// how each file is carried (streamed as it is, or read whole and coded; in
// a solid `auto` archive also its coding, which the stream needs to know
// one coded entry ahead). The coding step (create_coding.h) and the writer
// (createArchive) then work from this list alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qbxpack/archive_coder.h"
#include "qbxpack/archive_writer.h"

namespace qbx::pack {

struct PlannedEntry {
  std::string path;        // in the file system (UTF-8)
  std::string storedName;  // UTF-8, "/" separators
  bool folder = false;
  EntrySpec desc;          // name, times and attributes; stored, not encrypted
  uint64_t size = 0;       // of a file, when planned
  bool streamed = false;   // a file copied into the archive as it is read
  // A solid `auto` archive: the coding chosen beforehand.
  std::optional<EntryCoding> coding;
};

struct PlanRequest {
  std::vector<std::string> paths;
  std::string archive;      // never stored into itself
  bool wholeFiles = true;   // false: files are stored by streaming them
  bool planCodings = false; // decide every file's coding now (solid `auto`)
  unsigned threads = 1;     // for reading and planning the codings
};

// The entries in archive order; false with a message. Skipped files
// (special files, links to folders, the archive itself) are warnings.
bool planEntries(const PlanRequest& request, const ArchiveCoder& coder, std::vector<PlannedEntry>& entries,
                 std::string& error, std::vector<std::string>& warnings);

// A file's data, whole; false with a message.
bool readEntryData(const std::string& path, Bytes& data, std::string& error);

// The coding of the next file after `entry` that goes into the stream
// (Stored when none): what a solid coder must know when it ends an entry.
EntryCoding nextStreamCoding(const std::vector<PlannedEntry>& entries, size_t entry);

}  // namespace qbx::pack
