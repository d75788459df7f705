// What `create --ntfs` reads from the file system: a file's or folder's own
// named data streams and its security descriptor, as FileExtras for the
// sub-blocks that follow its entry (service_blocks.h).
//
// Windows: the streams as FindFirstStreamW lists them (":name:$DATA"; the
// unnamed stream is the file's data), each read whole; the descriptor as
// GetFileSecurityW returns it (self-relative) with owner, group and DACL,
// and with the SACL too when the packer may enable SeSecurityPrivilege
// (an administrator's packer). A file system without streams or security
// gives none. Other systems have no NTFS data to read: nothing is added.
#pragma once
#include <string>

#include "qbxpack/service_blocks.h"

namespace qbx::pack {

// True where readNtfsExtras reads anything (Windows).
bool ntfsExtrasReadable();

// Adds the streams and the descriptor of path (UTF-8, "/" or "\"); a stream
// or descriptor already in extras (given on the command line) is kept as it
// is. False with a message when something present cannot be read, or when a
// stream cannot be stored (4 GiB or more, a name the modules refuse).
bool readNtfsExtras(const std::string& path, bool folder, FileExtras& extras, std::string& error);

}  // namespace qbx::pack
