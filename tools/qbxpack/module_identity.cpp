/*
 * Decides whether a byte range is a whole qbxsfx module, and which one, from the executable's own
 * headers. identifyModule first finds where an archive signature starts, then dispatches on the
 * first bytes to readPe or readElf. These fill an Image with the span the executable covers, where
 * its identity section lies and, for PE, where the manifest resource lies. Every read goes through
 * Fields, whose failure flag sticks, so a reader tests ok() once after a batch of reads.
 * identifyModule then checks the record, the kind against the machine, the span against the data
 * and the signature position, and reports the first check that fails.
 */
#include "qbxpack/module_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_signature.h"

#include "qbxpack/archive_writer.h"

namespace qbx::pack {

namespace {

// Little-endian fields at checked offsets: a field outside the data reads as
// absent (ok() turns false) instead of reading past it.
class Fields {
 public:
  Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Written without offset + length, which could wrap. Size 100, offset 98, length 4 compares 4
  // with 2 and fails.
  bool has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint64_t read(uint64_t offset, int bytes) {
    // A failed read returns 0 and clears ok_ for good. Later reads still run, so a caller may read
    // a batch and test ok() once.
    if (!has(offset, static_cast<uint64_t>(bytes))) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    // Builds the value from the highest byte down: bytes 34 12 read as 0x1234.
    for (int i = bytes - 1; i >= 0; i--) value = value << 8 | data_[offset + static_cast<uint64_t>(i)];
    return value;
  }
  uint16_t u16(uint64_t offset) { return static_cast<uint16_t>(read(offset, 2)); }
  uint32_t u32(uint64_t offset) { return static_cast<uint32_t>(read(offset, 4)); }
  uint64_t u64(uint64_t offset) { return read(offset, 8); }
  bool ok() const { return ok_; }
  // Unchecked: callers test has, or a read covering the same bytes, first.
  const uint8_t* at(uint64_t offset) const { return data_ + offset; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool ok_ = true;
};

// What the executable-format readers find.
struct Image {
  std::string format;   // "PE" or "ELF"
  std::string machine;  // "x86-64", "i686", ...
  ModuleKind expectedKind = ModuleKind::Unknown;  // the module kind this machine would be
  // The highest file offset any header, section, segment or certificate reaches. It is compared
  // with the data's size and with the archive's position.
  uint64_t end = 0;                               // bytes the image spans in the file
  bool damaged = false;
  bool hasRecord = false;
  uint64_t recordOffset = 0, recordRoom = 0;  // the identity section's bytes
  uint64_t manifestOffset = 0, manifestSize = 0;
};

std::string hexNumber(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// ---- PE ------------------------------------------------------------------

struct PeSection {
  uint32_t address, virtualSize, rawSize, rawOffset;
};

// The file offset of a relative virtual address, 0 when no section holds it.
uint64_t fileOffsetOf(const std::vector<PeSection>& sections, uint32_t rva, uint32_t length) {
  for (const PeSection& s : sections) {
    // A section is matched on the larger of its virtual and raw sizes, but the requested bytes
    // must lie within its raw data. Address 0x1000, raw offset 0x400, raw size 0x200, rva 0x1010
    // and length 16 give 0x410.
    uint32_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.address && rva - s.address < span && length <= s.rawSize && rva - s.address <= s.rawSize - length)
      return uint64_t(s.rawOffset) + (rva - s.address);
  }
  return 0;
}

// The manifest: resource type 24, the first name, the first language.
void findManifest(Fields& f, const std::vector<PeSection>& sections, uint32_t resourceRva, Image& image) {
  uint64_t root = fileOffsetOf(sections, resourceRva, 16);
  if (root == 0) return;
  // One level of the resource tree: the entry with id (or the first entry
  // when id is 0); its target as an offset from the tree's root.
  auto entry = [&](uint64_t directory, uint32_t id, bool wantDirectory, uint32_t& target) {
    // A resource directory has its named-entry count at 12 and its id-entry count at 14, with
    // 8-byte entries from 16. The offset's high bit marks a subdirectory, and the name's high bit
    // a string name, which a wanted id never matches.
    uint32_t named = f.u16(directory + 12), ids = f.u16(directory + 14);
    // The 4096 cap bounds the walk when a count is out of reason.
    for (uint32_t i = 0; i < named + ids && i < 4096 && f.ok(); i++) {
      uint64_t e = directory + 16 + 8 * uint64_t(i);
      uint32_t name = f.u32(e), offset = f.u32(e + 4);
      bool isDirectory = (offset & 0x80000000u) != 0;
      if (isDirectory != wantDirectory) continue;
      if (id != 0 && ((name & 0x80000000u) != 0 || name != id)) continue;
      target = offset & 0x7FFFFFFFu;
      // The target must leave room for a 16-byte directory header or an 8-byte data entry (RVA and
      // size).
      return f.has(root + target, wantDirectory ? 16 : 8);
    }
    return false;
  };
  // Type 24 (RT_MANIFEST), then its first name, then that name's first language, which must be a
  // data entry rather than a directory.
  uint32_t types = 0, names = 0, data = 0;
  if (!entry(root, 24, true, types) || !entry(root + types, 0, true, names) ||
      !entry(root + names, 0, false, data))
    return;
  uint32_t dataRva = f.u32(root + data), dataSize = f.u32(root + data + 4);
  uint64_t offset = fileOffsetOf(sections, dataRva, dataSize);
  if (!f.ok() || offset == 0 || dataSize == 0) return;
  image.manifestOffset = offset;
  image.manifestSize = dataSize;
}

void readPe(Fields& f, Image& image) {
  image.format = "PE";
  // Offset 0x3C holds the PE header's offset. Without the "PE\0\0" mark there, the file is
  // reported as a damaged MS-DOS executable.
  uint32_t pe = f.u32(0x3C);
  if (!f.ok() || !f.has(pe, 24) || std::memcmp(f.at(pe), "PE\0\0", 4) != 0) {
    image.format = "MS-DOS";
    image.damaged = true;
    return;
  }
  // The machine is at +4, the section count at +6 and the optional header's size at +20 of the
  // 24-byte signature and file header.
  uint16_t machine = f.u16(pe + 4), sectionCount = f.u16(pe + 6), optionalSize = f.u16(pe + 20);
  if (machine == 0x8664) {
    image.machine = "x86-64";
    image.expectedKind = ModuleKind::Windows64;
  } else if (machine == 0x14C) {
    image.machine = "i686";
    image.expectedKind = ModuleKind::Windows32;
  } else if (machine == 0xAA64) {
    // ARM64 and unknown machines keep expectedKind Unknown, so identifyModule refuses them
    // whatever the record says.
    image.machine = "ARM64";
  } else {
    image.machine = "machine " + hexNumber(machine);
  }
  uint64_t optional = pe + 24;
  uint16_t magic = f.u16(optional);
  // Magic 0x20B marks PE32+, whose directory count and directories sit 16 bytes further on than in
  // PE32.
  uint64_t directories = magic == 0x20B ? optional + 112 : optional + 96;
  uint32_t directoryCount = f.u32(magic == 0x20B ? optional + 108 : optional + 92);
  uint32_t resourceRva = 0;
  uint64_t certificateEnd = 0;
  // Directory 2 is the resource table and directory 4 the certificate table; each is read only
  // when both the count and the optional header's size cover it. The certificate entry holds a
  // file offset and a size, so their sum is where the signature data ends.
  if (directoryCount > 2 && directories + 24 <= optional + optionalSize) resourceRva = f.u32(directories + 16);
  if (directoryCount > 4 && directories + 40 <= optional + optionalSize)
    certificateEnd = uint64_t(f.u32(directories + 32)) + f.u32(directories + 36);
  uint64_t table = optional + optionalSize;
  image.end = std::max<uint64_t>(table + 40 * uint64_t(sectionCount), certificateEnd);
  std::vector<PeSection> sections;
  for (uint32_t i = 0; i < sectionCount && f.ok(); i++) {
    uint64_t s = table + 40 * uint64_t(i);
    // Section header fields: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16 and
    // PointerToRawData at 20.
    PeSection section{f.u32(s + 12), f.u32(s + 8), f.u32(s + 16), f.u32(s + 20)};
    if (!f.ok()) break;
    sections.push_back(section);
    if (section.rawSize != 0) image.end = std::max(image.end, uint64_t(section.rawOffset) + section.rawSize);
    // The 8-byte name need not end in a zero, hence the ninth byte.
    char name[9] = {};
    std::memcpy(name, f.at(s), 8);
    if (std::strcmp(name, kIdentitySection) == 0) {
      image.hasRecord = true;
      image.recordOffset = section.rawOffset;
      // The record counts as present only as far as both the raw and the virtual size hold it.
      image.recordRoom = std::min(section.rawSize, section.virtualSize);
    }
  }
  if (!f.ok()) {
    image.damaged = true;
    return;
  }
  // Runs after the section loop because the manifest's RVAs are mapped through the sections.
  if (resourceRva != 0) findManifest(f, sections, resourceRva, image);
  if (!f.ok()) image.damaged = true;
}

// ---- ELF -----------------------------------------------------------------

void readElf(Fields& f, Image& image) {
  image.format = "ELF";
  // e_ident byte 4 is the class (2 for 64-bit) and byte 5 the data order (1 for little-endian).
  // Machine 62 is x86-64, 3 is i386 and 183 is AArch64.
  bool is64 = f.read(4, 1) == 2;
  bool little = f.read(5, 1) == 1;
  uint16_t machine = f.u16(0x12);
  if (machine == 62) {
    image.machine = "x86-64";
    image.expectedKind = is64 ? ModuleKind::Linux64 : ModuleKind::Unknown;
  } else if (machine == 3) {
    image.machine = "i686";
  } else if (machine == 183) {
    image.machine = "ARM64";
  } else {
    image.machine = "machine " + hexNumber(machine);
  }
  // These leave end at 0 and hasRecord false, so identifyModule reports an executable without the
  // identity.
  if (!is64 || !little) {
    image.machine += is64 ? ", big-endian" : ", 32-bit";
    return;  // no such module: nothing further to read
  }
  uint64_t phoff = f.u64(0x20), shoff = f.u64(0x28);
  uint16_t phentsize = f.u16(0x36), phnum = f.u16(0x38), shentsize = f.u16(0x3A), shnum = f.u16(0x3C),
           shstrndx = f.u16(0x3E);
  // ELF64 entries shorter than 64 bytes (section headers) or 56 bytes (program headers) would make
  // the fixed field offsets below read across entries.
  if (!f.ok() || (shnum != 0 && shentsize < 64) || (phnum != 0 && phentsize < 56)) {
    image.damaged = true;
    return;
  }
  // end starts at whichever table ends later, then grows to each segment's file end (p_offset at 8
  // plus p_filesz at 0x20) and to each section's end.
  image.end = std::max(phoff + uint64_t(phnum) * phentsize, shoff + uint64_t(shnum) * shentsize);
  for (uint32_t i = 0; i < phnum && f.ok(); i++) {
    uint64_t p = phoff + uint64_t(i) * phentsize;
    image.end = std::max(image.end, f.u64(p + 8) + f.u64(p + 0x20));
  }
  // The offset and size of the section-name string table, from header shstrndx; without that table
  // namesSize is 0 and no name matches.
  uint64_t names = shstrndx < shnum ? f.u64(shoff + uint64_t(shstrndx) * shentsize + 0x18) : 0;
  uint64_t namesSize = shstrndx < shnum ? f.u64(shoff + uint64_t(shstrndx) * shentsize + 0x20) : 0;
  for (uint32_t i = 0; i < shnum && f.ok(); i++) {
    uint64_t s = shoff + uint64_t(i) * shentsize;
    uint32_t name = f.u32(s), type = f.u32(s + 4);
    uint64_t offset = f.u64(s + 0x18), size = f.u64(s + 0x20);
    if (type != 8 /* no bits in the file */) image.end = std::max(image.end, offset + size);
    // Comparing the zero byte too means a name that merely starts with the identity section's name
    // does not match.
    uint64_t nameLength = sizeof kIdentitySection;  // with its zero byte
    if (name < namesSize && namesSize - name >= nameLength && f.has(names + name, nameLength) &&
        std::memcmp(f.at(names + name), kIdentitySection, nameLength) == 0) {
      image.hasRecord = true;
      image.recordOffset = offset;
      image.recordRoom = size;
    }
  }
  if (!f.ok()) image.damaged = true;
}

// ---- what else a file may be ---------------------------------------------

std::string describeOther(const uint8_t* data, size_t size) {
  size_t head = std::min<size_t>(size, 4096);
  bool text = true;
  for (size_t i = 0; i < head && text; i++) {
    uint8_t c = data[i];
    // The first 4096 bytes count as text when each is printable ASCII, a byte of 0x80 or above, a
    // newline, a CR, a tab or a form feed; DEL and other control bytes do not.
    text = c >= 0x20 || c == '\n' || c == '\r' || c == '\t' || c == 0x0C;
    if (c == 0x7F) text = false;
  }
  if (text) {
    std::string first;
    for (size_t i = 0; i < head && first.size() < 40 && data[i] != '\n' && data[i] != '\r'; i++)
      first += data[i] < 0x80 ? static_cast<char>(data[i]) : '?';
    return "a text file (starts with \"" + first + "\")";
  }
  std::string bytes;
  // Otherwise up to 8 leading bytes are shown in hex, separated by spaces, as "00 01 ff".
  for (size_t i = 0; i < std::min<size_t>(size, 8); i++) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02x", i ? " " : "", data[i]);
    bytes += hex;
  }
  return "a file of an unknown kind (starts with the bytes " + bytes + ")";
}

ExecutionLevel levelOf(const std::string& manifest) {
  // A plain text search rather than XML parsing: the first requestedExecutionLevel, then a level=
  // found before that element's '>'.
  size_t element = manifest.find("requestedExecutionLevel");
  if (element == std::string::npos) return ExecutionLevel::None;
  size_t end = manifest.find('>', element);
  size_t attribute = manifest.find("level=", element);
  if (attribute == std::string::npos || attribute > end || attribute + 7 >= manifest.size())
    return ExecutionLevel::None;
  // Whatever character follows level= is taken as the quote, and the value runs to its next
  // occurrence: level="asInvoker" gives asInvoker. Any other value gives None.
  char quote = manifest[attribute + 6];
  size_t close = manifest.find(quote, attribute + 7);
  if (close == std::string::npos) return ExecutionLevel::None;
  std::string level = manifest.substr(attribute + 7, close - attribute - 7);
  if (level == "asInvoker") return ExecutionLevel::AsInvoker;
  if (level == "highestAvailable") return ExecutionLevel::HighestAvailable;
  if (level == "requireAdministrator") return ExecutionLevel::RequireAdministrator;
  return ExecutionLevel::None;
}

}  // namespace

std::string ModuleIdentity::line() const {
  char text[256];
  formatModuleLine(text, sizeof text, kind, version.c_str(), administrator(), moduleSize);
  return text;
}

ModuleIdentity identifyModule(const uint8_t* data, size_t size) {
  ModuleIdentity id;
  if (size == 0) {
    id.reason = "an empty file";
    return id;
  }
  const Bytes& signature = archiveSignature();
  const uint8_t* found = std::search(data, data + size, signature.begin(), signature.end());
  // With no signature, archiveAt is the size, so moduleSize below covers every byte given either
  // way.
  const uint64_t archiveAt = found == data + size ? size : static_cast<uint64_t>(found - data);
  if (archiveAt == 0) {
    id.reason = "a QBX archive (no module in front of it)";
    return id;
  }

  Fields f(data, size);
  Image image;
  // "MZ" starts a PE or MS-DOS file and 0x7F "ELF" an ELF file; anything else is only described.
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z')
    readPe(f, image);
  else if (size >= 4 && std::memcmp(data, "\x7F" "ELF", 4) == 0)
    readElf(f, image);
  else {
    id.reason = describeOther(data, size);
    return id;
  }
  // Built before the checks so each reason can name the format and the machine, with "a" before PE
  // and "an" before ELF or MS-DOS.
  std::string what = std::string(image.format == "PE" ? "a " : "an ") + image.format + " executable" + (image.machine.empty() ? "" : " (" + image.machine + ")");
  if (image.damaged) {
    id.reason = "a damaged or cut-short " + image.format + " executable";
    return id;
  }
  if (!image.hasRecord) {
    id.reason = what + " without the qbxsfx identity";
    return id;
  }
  ModuleIdentityRecord record;
  // Both the section's own room and the bytes present must hold the whole record.
  if (image.recordRoom < sizeof record || !f.has(image.recordOffset, sizeof record)) {
    id.reason = what + " whose qbxsfx identity is cut short";
    return id;
  }
  std::memcpy(&record, f.at(image.recordOffset), sizeof record);
  const auto kind = static_cast<ModuleKind>(record.kind);
  // The zero last byte of version lets it be taken as a C string when it is copied below.
  if (std::memcmp(record.magic, kIdentityMagic, sizeof record.magic) != 0 || record.size != sizeof record ||
      record.version[sizeof record.version - 1] != 0) {
    id.reason = what + " with a damaged qbxsfx identity";
    return id;
  }
  // The record's kind must match the kind implied by the machine type, so a 32-bit record in an
  // x86-64 PE, for example, is refused.
  if (kind != image.expectedKind || kind == ModuleKind::Unknown) {
    id.reason = what + " whose qbxsfx identity says " + moduleKindName(kind);
    return id;
  }
  if (image.end > size) {
    id.reason = what + ", a qbxsfx module cut short (" + std::to_string(size) + " of " + std::to_string(image.end) +
                " bytes)";
    return id;
  }
  // A signature that starts inside the image's span lies in the module's own bytes, so such a
  // module is refused.
  if (archiveAt < image.end) {
    id.reason = what + ", a qbxsfx module that holds an archive signature";
    return id;
  }
  id.isModule = true;
  id.kind = kind;
  id.version = record.version;
  id.followedByArchive = archiveAt < size;
  // Everything before the signature counts, including any bytes between the image's end and the
  // archive.
  id.moduleSize = archiveAt;
  if (image.manifestSize != 0) {
    id.manifest.assign(reinterpret_cast<const char*>(f.at(image.manifestOffset)), image.manifestSize);
    id.level = levelOf(id.manifest);
  }
  return id;
}

bool identifyModuleFile(const std::string& path, ModuleIdentity& identity) {
  // The signature may start at kLastArchiveOffsetBehindModule at the latest.
  constexpr size_t kSearched = static_cast<size_t>(kLastArchiveOffsetBehindModule) + kSignatureSize;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // Reads at most kSearched bytes; a shorter file gives fewer, and identifyModule sees only those,
  // so an empty file is reported as one.
  std::vector<uint8_t> head(kSearched);
  size_t got = std::fread(head.data(), 1, head.size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  identity = identifyModule(head.data(), got);
  // True only means the file was read; whether it is a module is in identity.
  return true;
}

}  // namespace qbx::pack
