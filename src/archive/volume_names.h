// Names of the volumes of an archive split over several files.
#pragma once
#include <cstddef>

namespace qbx {

// Rewrites name (nameSize bytes, in place) into the name of the next volume.
// Old style: name.qbx, name.q00, name.q01 ... (a module setup.exe looks for
// setup.q00). New style: name.part1.qbx, name.part2.qbx ... The result is
// cut to the buffer.
void advanceVolumeName(char* name, size_t nameSize, bool oldStyle);

}  // namespace qbx
