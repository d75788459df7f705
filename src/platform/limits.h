// Buffer sizes shared by every layer.
#pragma once

namespace qbx {

// Paths and names live in buffers of this many narrow bytes or wide units,
// terminator included (1023 usable).
constexpr int kPathSize = 1024;

}  // namespace qbx
