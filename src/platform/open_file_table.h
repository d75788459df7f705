// The process-wide table of open files (256 slots), through which a fatal
// error closes every file and deletes unfinished output.
#pragma once

namespace qbx {

class PlainFile;

constexpr int kOpenFileSlots = 256;

// Enters the file into the first free slot; a file that finds no free slot is
// simply not listed. Also hands closeAllOpenFiles to the error state as the
// close-all of a fatal error.
void registerOpenFile(PlainFile* file);
// Clears the file's slot, if it has one.
void unregisterOpenFile(PlainFile* file);
// True while closeAllOpenFiles() runs (close() then leaves the slot to it).
bool closeAllRunning();
// The fatal error's close-all: visits all 256 slots, switches error reporting
// off, closes (and deletes files this run created), clears a slot when that
// worked.
void closeAllOpenFiles();

}  // namespace qbx
