// Whole small files of the user's configuration: read in one piece, written
// in one piece, their folders made on the way. A file larger than
// kSmallFileLimit is not a configuration file of ours and is not read.
#pragma once
#include <cstddef>

#include "platform/grow_array.h"

namespace qbx {

constexpr size_t kSmallFileLimit = 1 << 20;

// Reads the whole file into content and terminates it with a zero (also on
// failure, with what was read). False when it cannot be read or is larger
// than kSmallFileLimit.
bool readSmallFile(const char* path, GrowArray<char>& content);
// Writes all of data to fd, going on after interruptions.
bool writeWholeFile(int fd, const char* data, size_t length);
// Makes every missing folder before the last "/" of path (mode 0755).
void makeParentFolders(const char* path);

}  // namespace qbx
