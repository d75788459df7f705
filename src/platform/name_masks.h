// Matching entry names against include masks ("*" any run, "?" one
// character; case ignored; "\" and "/" separate folders). Names whose name
// part begins with "__qbx_" never match a mask that reaches them by folder.
#pragma once

namespace qbx {

// One wildcard mask against one name, character by character.
bool matchWildcard(const char* mask, const char* name);
// A mask against an entry's path: the mask may name the entry, a folder it
// lies in, or a pattern whose folder part is a prefix of the entry's.
bool matchName(const char* mask, const char* name);

}  // namespace qbx
