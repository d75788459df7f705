// No NTFS streams or security descriptors to read here: files on this
// system get none (the command line's --stream and --acl still add them).
#include "qbxpack/ntfs_extras.h"

namespace qbx::pack {

bool ntfsExtrasReadable() { return false; }

bool readNtfsExtras(const std::string&, bool, FileExtras&, std::string&) { return true; }

}  // namespace qbx::pack
