// Restoring the NTFS data stored after an entry: "ACL" sub-blocks (the
// entry's security descriptor) and "STM" sub-blocks (one alternate data
// stream each). The extraction hands every sub-block that follows an entry
// it has just extracted to restoreServiceBlock with the names of that
// entry's output. Where files have no such data (hasStreamsAndSecurity is
// false: Linux, the Windows family without wide file functions) both are
// passed over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

class ArchiveReader;
struct CommandSettings;

// Dispatches on the sub-block's name ("ACL" only when the settings ask for
// security data); other names are passed over.
void restoreServiceBlock(CommandSettings& settings, ArchiveReader& archive, const char* name,
                         const wchar16* wideName);
// Sets the descriptor on the file: owner, group and DACL, the SACL only with
// the security privilege. Failure: the security-failed message (996, which
// has no text: silent) and Warning; a descriptor whose parts lie outside its
// data: DataError, nothing set.
void restoreSecurity(ArchiveReader& archive, const char* name, const wchar16* wideName);
// Writes the stream "name:stream" and keeps the file's read-only attribute
// and its three times. A stream name other than ":name" or ":name:$DATA"
// (with no "\", "/" or further ":"), or a stream path of 1026 units or more,
// is DataError and nothing is written; a stream whose data fails its check
// is deleted.
void restoreStream(ArchiveReader& archive, const char* name, const wchar16* wideName);

// The checks behind the two (exposed for tests).
// units: the stream name as stored, n units.
bool isSafeStreamName(const wchar16* units, size_t n);
// A self-relative security descriptor whose owner, group, SACL and DACL all
// lie inside its size bytes.
bool isSelfContainedDescriptor(const uint8_t* data, size_t size);

}  // namespace qbx
