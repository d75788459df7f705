#include "platform/open_file_table.h"

#include "platform/disk_file.h"

namespace qbx {
namespace {
DiskFile* openFileTable[kOpenFileSlots];
int closeAllDepth = 0;
}  // namespace

void registerOpenFile(DiskFile* file) {
  for (DiskFile*& slot : openFileTable)
    if (slot == nullptr) {
      slot = file;
      return;
    }
}

void unregisterOpenFile(DiskFile* file) {
  for (DiskFile*& slot : openFileTable)
    if (slot == file) slot = nullptr;
}

bool closeAllRunning() { return closeAllDepth > 0; }

void closeAllOpenFiles() {
  closeAllDepth++;
  for (DiskFile*& slot : openFileTable) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    file->reportErrors = false;
    bool done = file->created ? file->closeAndDelete() : file->close();
    if (done) slot = nullptr;
  }
  closeAllDepth--;
}

}  // namespace qbx
