// The coding step of `qbxpack create`: every planned file is read whole,
// coded (archive_coder.h) and, with a password, encrypted; the results are
// handed to the writer in entry order.
//
// Threads. In a solid archive one coder runs through all coded entries in
// order (its state is the stream's); the other threads read the files
// ahead of it and encrypt what it has coded, and at LZ level 5 a second
// thread of the coder finds the matches of the range after the one it
// parses. In a normal archive every
// coded entry starts from a fresh coder state (the module resets its
// decoder for each), so whole entries are coded on all threads at once,
// each thread with its own coder. Either way the archive's bytes are the
// same for any number of threads (the salts of encrypted entries aside,
// which are random).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qbxpack/archive_coder.h"
#include "qbxpack/create_plan.h"

namespace qbx::pack {

class PasswordKey;

struct CodedEntry {
  EntrySpec desc;  // the header's description, complete
  Bytes payload;   // the bytes after the header
  EntryCoding coding = EntryCoding::Stored;
  size_t x86Blocks = 0, deltaBlocks = 0;
  std::string error;  // a file that could not be read or coded
};

struct CodingSetup {
  CodingOptions coding;
  const PasswordKey* key = nullptr;  // encrypt every file entry
  int format = 36;                   // unpack version of coded and encrypted entries
  unsigned threads = 1;              // 1 or more
};

// Codes the planned entries and hands each, in entry order, to `write`
// (folders and streamed files with an empty result). False as soon as
// write returns false.
bool codeEntries(const std::vector<PlannedEntry>& entries, const CodingSetup& setup,
                 const std::function<bool(size_t entry, CodedEntry& coded)>& write);

}  // namespace qbx::pack
