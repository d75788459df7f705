// Names of the volumes of an archive split over several files.
#pragma once
#include <cstddef>

namespace qbx {

// Rewrites name (nameSize bytes, in place) into the name of the next volume.
// Old style: name.qbx, name.q00, name.q01 ... (a module setup.exe looks for
// setup.q00). New style: name.part1.qbx, name.part2.qbx ...; a name without
// any digit in its file-name part goes on as the packer names the second
// part of its set (setup.exe and setup give setup.part2.qbx). The result is
// cut to the buffer.
void advanceVolumeName(char* name, size_t nameSize, bool oldStyle);
// The other new-style name of the next volume when the file-name part holds
// no digit: its first character counted up (setup.exe gives tetup.qbx).
// False, with nothing changed, when the file-name part has a digit.
bool advanceVolumeNameFirstChar(char* name, size_t nameSize);

}  // namespace qbx
