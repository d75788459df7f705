/*
 * Keeps a fixed array of pointers to open files so that a fatal error can close them all; the
 * depth counter tells close() that the sweep is running.
 */
#include "platform/open_file_table.h"

#include "base/error_state.h"
#include "platform/plain_file.h"

namespace qbx {
namespace {
PlainFile* openFileTable[kOpenFileSlots];
int closeAllDepth = 0;
}  // namespace

void registerOpenFile(PlainFile* file) {
  // The error state's fatal error closes what this table lists.
  setFatalCloseFilesHook(closeAllOpenFiles);
  for (PlainFile*& slot : openFileTable)
    if (slot == nullptr) {
      slot = file;
      return;
    }
}

void unregisterOpenFile(PlainFile* file) {
  for (PlainFile*& slot : openFileTable)
    if (slot == file) slot = nullptr;
}

bool closeAllRunning() { return closeAllDepth > 0; }

void closeAllOpenFiles() {
  closeAllDepth++;
  for (PlainFile*& slot : openFileTable) {
    PlainFile* file = slot;
    if (file == nullptr) continue;
    file->reportErrors = false;
    // When closing fails during the sweep, close() leaves the slot filled; it is cleared here only
    // if the call reports success.
    bool done = file->created ? file->closeAndDelete() : file->close();
    if (done) slot = nullptr;
  }
  closeAllDepth--;
}

}  // namespace qbx
