// Moving from one volume of a split archive to the next, for the packed-data
// pipe (an entry's data runs on in the next volume) and for the extraction
// loop (an End block says the archive continues).
#include "archive/archive_reader.h"
#include "archive/volume_names.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "policy/error_reports.h"
#include "policy/prompts.h"

namespace qbx {

bool ArchiveReader::openNextVolume(VolumePart* part) {
  uint8_t type = lastType;
  EntryHeader& header = type == ServiceBlock ? serviceHeader : fileHeader;
  bool split = (type == FileBlock || type == ServiceBlock) && header.hasFlag(ContinuesInNext);

  char previousName[kPathSize];
  wchar16 previousWide[kPathSize];
  copyText(previousName, pathNarrow, kPathSize);
  copyText(previousWide, pathWide, kPathSize);
  int64_t previousPosition = tell();
  close();

  const bool newStyle = (mainHeader.head.flags & MainNewVolumeNaming) != 0;
  char next[kPathSize];
  copyText(next, previousName, kPathSize);
  advanceVolumeName(next, kPathSize, !newStyle);
  // Other names the next volume may have, each tried once before the
  // prompt: a new-style name without digits counted at its first character,
  // then the old-style name.
  char others[2][kPathSize];
  int otherCount = 0;
  copyText(others[otherCount], previousName, kPathSize);
  if (newStyle && advanceVolumeNameFirstChar(others[otherCount], kPathSize)) otherCount++;
  copyText(others[otherCount], previousName, kPathSize);
  advanceVolumeName(others[otherCount++], kPathSize, true);
  bool triedOthers = false;
  while (!openExisting(next, nullptr, false, false)) {
    if (!triedOthers) {
      triedOthers = true;
      int found = -1;
      for (int i = 0; i < otherCount && found < 0; i++)
        if (openExisting(others[i], nullptr, false, false)) found = i;
      if (found >= 0) {
        copyText(next, others[found], kPathSize);
        break;
      }
    }
    if (!askNextVolume(next)) {
      reportError(loadMessage(MsgVolumeAbsent));
      if (openExisting(previousName, previousWide[0] ? previousWide : nullptr, false, false))
        seek(previousPosition, 0);
      return false;
    }
  }

  recogniseOrFail(true);
  logMessage(loadMessage(MsgExtractingFrom), nameOf(next));

  int32_t size = split ? findBlock(type) : readBlock();
  if (size > 0 && lastType == FileBlock) {
    normaliseForeignAttributes();
    seek(nextBlockOffset - static_cast<int64_t>(fileHeader.packedSize), 0);
  }
  if (part) {
    part->atEnd = type == EndBlock;
    part->continuesInNext = !part->atEnd && header.hasFlag(ContinuesInNext);
    part->packedSize = static_cast<int64_t>(header.packedSize);
    part->volumeLength = length();
  }
  return true;
}

}  // namespace qbx
