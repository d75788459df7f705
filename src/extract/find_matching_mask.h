// Which include mask an entry matches.
#pragma once
#include <cstdint>

namespace qbx {

struct CommandSettings;
struct EntryHeader;

// The position (from 1) of the first include mask that accepts the entry's
// name, 0 when none does; exact (when asked) tells whether mask and name are
// equal as strings.
int32_t findMatchingMask(CommandSettings& settings, const EntryHeader& header, bool* exact);

}  // namespace qbx
