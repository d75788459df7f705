// The packer's commands as library calls (the CLI in qbxpack_main.cpp parses
// the command line and calls these).
//
// create: an archive from files and folders. Folders are walked
// recursively (sorted by name); each becomes a folder entry followed by its
// contents. Stored names are relative paths with "\" between names:
//   - a relative PATH is stored as given ("docs/a.txt" -> "docs\a.txt");
//     a PATH with ".." components is refused;
//   - an absolute PATH is stored under its last name ("/srv/app" -> "app");
//   - a folder PATH ending in "/" (or ".") stores its contents without the
//     folder itself ("app/" -> "readme.txt", "bin\tool" ...).
// Names that are plain ASCII are stored as narrow names; others as a narrow
// name (one OEM character per UTF-16 unit, "?" where there is none) followed
// by the packed UTF-16 name. Entries keep the modification time (MS-DOS time
// plus the extended time with its 100-ns fraction) and the read-only
// attribute; files have attribute 0x20, folders 0x10, host system 2.
//
// File data is stored or coded as `coding` says (archive_coder.h; the
// library's default is stored, the command line's is LZ with filters). Coded entries
// carry unpack version `format` (29 or 36). With a password every file
// entry is encrypted (a fresh salt per entry; stored ones get unpack
// version `format` too, which the key derivation needs) and the main header
// carries `format` as its encryption version; with encryptHeaders every
// block after the main header is encrypted as well, and so is the script.
// Empty files are always stored (and, with a password, encrypted like every
// file); folders are never encrypted (they hold no data).
//
// list: for an installer, first a line that names the module in front of the
// archive ("Module: qbxsfx 0.1.0 module for Linux x86-64, 150112 bytes"); then
// one line per file or folder entry (an entry split over volumes is one line
// with the packed sizes of its parts added; a set is read volume by volume
// from its first file), fields separated by tabs:
//   name  size  packed-size  modified  attributes  method  flags
// e.g. "docs\a.txt\t120\t120\t2024-05-17 13:45:22.5000000\t0x00000020\t0x30\t0x1000".
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_signature.h"
#include "qbxpack/archive_coder.h"
#include "qbxpack/archive_writer.h"
#include "qbxpack/module_branding.h"
#include "qbxpack/secret_text.h"
#include "qbxpack/service_blocks.h"
#include "qbxpack/translation_block.h"

namespace qbx::pack {

// The last offset at which a module's search finds the archive (524,272 in
// a release module).
constexpr size_t kLastInstallerArchiveOffset = static_cast<size_t>(kLastArchiveOffsetBehindModule);

struct CreateOptions {
  std::string archive;
  std::vector<std::string> paths;
  std::string scriptFile;  // stored as the archive comment; empty: none
  // Written in front of the archive; empty: none. Refused when it is larger
  // than kLastInstallerArchiveOffset or holds the signature.
  std::string sfxModule;
  // Translations put between the module and the archive, one section per
  // language in this order (translation_block.h); they need sfxModule.
  std::vector<TranslationFile> translations;
  // The author's icon, side picture and file properties for the copy of a
  // Windows module written in front of the archive (needs sfxModule).
  BrandingOptions branding;
  CodingOptions coding;
  SecretText password;          // empty: nothing is encrypted
  int format = 36;              // unpack version of coded and encrypted entries: 29 or 36
  bool encryptHeaders = false;  // needs a password
  // Threads that read, code and encrypt entries (0: as many as the machine
  // runs at once). The archive is the same for any number.
  unsigned threads = 0;
  // Called before each file is read and once at the end: the file's stored
  // name (empty at the end), the bytes of file data done, of total.
  std::function<void(const std::string& name, uint64_t done, uint64_t total)> progress;
  // Above 0: a volume set of files of at most this many bytes (volume_writer.h),
  // named name.part1.exe, name.part2.qbx ... or, with oldVolumeNames, name.exe,
  // name.q00 ...
  uint64_t volumeSize = 0;
  bool oldVolumeNames = false;
  // Streams and security descriptors stored after an entry, by the entry's
  // path as given or walked (lexically normal, "/" separators).
  std::map<std::string, FileExtras> extras;
  // Called for every file and folder (may be empty): adds what it finds to
  // the extras (the packer on Windows reads the entry's own streams and
  // security descriptor here). False with a message fails the archive.
  std::function<bool(const std::string& path, bool folder, FileExtras& extras, std::string& error)> readExtras;
};

// What create did, for a summary.
struct CreateStats {
  uint64_t files = 0, folders = 0;
  uint64_t unpackedBytes = 0, packedBytes = 0;  // of file entries
  uint64_t stored = 0, lz = 0, ppm = 0;          // file entries by coding
  uint64_t x86Blocks = 0, deltaBlocks = 0;       // filter records written
  uint64_t streams = 0, securityDescriptors = 0;   // sub-blocks written
  std::vector<std::string> volumes;              // the files written
};

// Writes the archive; false with a message in error (a partial archive,
// every volume of it, is removed). Warnings (skipped special files) go to warnings.
bool createArchive(const CreateOptions& options, std::string& error, std::vector<std::string>& warnings,
                   CreateStats* stats = nullptr);

// Lists the entries through the archive reader (also behind a module).
// Returns the process exit code: 0, or the reader's error code (problems are
// reported through the current Ui), or 6 when the archive cannot be opened.
int listArchive(const std::string& archive, std::ostream& out);

// The stored form of a name (UTF-8, "\" separators): a narrow name for plain
// ASCII, else narrow + packed wide. False when the name is not valid UTF-8 or
// longer than 1023 UTF-16 units.
bool setEntryName(const std::string& storedName, EntrySpec& desc, std::string& error);

// MS-DOS time of a local broken-down time; years outside 1980..2107 are
// clamped to the range's ends.
uint32_t dosTimeOf(int year, int month, int day, int hour, int minute, int second);

}  // namespace qbx::pack
