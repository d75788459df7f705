// test and extract: an archive or an installer run through the module's own
// extraction (ArchiveReader, Extractor, its decoders and its safe-name
// rules), so that what they report is what an installer will do.
//
// test decodes every entry of every volume and checks its CRC without
// creating anything; extract writes the entries below a destination folder
// (never outside it: names are made safe relative paths, as the module
// does), keeping files that exist already. Damaged entries are reported
// through the current Ui (one error line each); the result is the module's
// exit code: 0 when every entry is sound, 3 for damaged data or a wrong
// password, 1 when an entry could not be decoded at all (an unknown method,
// a missing volume, no password for encrypted entries) or the archive holds
// no entry, 6 when the archive cannot be opened, 9 when an output cannot be
// created.
//
// The module's identification (kind, version, size of the module in front
// of an installer's archive) is printed by the caller (module_identity.h).
#pragma once
#include <cstdint>
#include <string>

#include "qbxpack/secret_text.h"

namespace qbx::pack {

struct ExtractReport {
  int exitCode = 0;
  uint32_t entries = 0;    // files and folders tested or extracted
  uint32_t errors = 0;     // error lines reported
  uint64_t archiveBytes = 0;  // the size of the (first) archive file
};

// password: for encrypted entries and headers; empty: none (an encrypted
// entry then counts as damaged).
ExtractReport testArchive(const std::string& archive, const SecretText& password);
// destination: a folder, made when missing.
ExtractReport extractArchive(const std::string& archive, const std::string& destination,
                             const SecretText& password);

}  // namespace qbx::pack
