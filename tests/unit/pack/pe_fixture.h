// A small PE32+ (or PE32) module for the branding tests: headers, a code section, the
// identity section, the resource section (icon group 100 with two images,
// bitmap 101, a dialog by name, the version resource and the manifest) and,
// as asked, the base relocations or a section of data behind the resources,
// and bytes behind the image (as a translated-message block lies there).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "driver/module_identity.h"
#include "qbxpack/pe_resources.h"
#include "qbxpack/version_resource.h"

namespace qbx::test {

enum class Behind { Nothing, Relocations, Data };

// bytes is the whole file. resources is the table the .rsrc section was built from, for
// comparison. behindSection stays empty for Behind::Nothing.
struct PeFixture {
  std::vector<uint8_t> bytes;
  pack::ResourceTable resources;  // what the resource section holds
  std::vector<uint8_t> behindSection;  // the bytes of the section behind the resources
};

inline const char kFixtureManifest[] =
    "<assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

// pe32: a PE32 image for i686 instead of a PE32+ one for x86-64.
inline PeFixture peFixture(Behind behind, const std::string& trailing = "", bool pe32 = false) {
  PeFixture fixture;
  pack::ResourceTable& table = fixture.resources;
  // Each added resource gets a numeric type and language 0x409.
  auto add = [&table](uint32_t type, pack::ResourceId name, std::vector<uint8_t> data) {
    pack::Resource r;
    r.type = pack::ResourceId::of(type);
    r.name = name;
    r.language = 0x409;
    r.data = std::move(data);
    table.entries.push_back(std::move(r));
  };
  std::vector<uint8_t> group = {0, 0, 1, 0, 2, 0,
                                16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 1, 0,
                                32, 32, 0, 0, 1, 0, 32, 0, 9, 0, 0, 0, 2, 0};
  add(pack::RtGroupIcon, pack::ResourceId::of(100), group);
  add(pack::RtIcon, pack::ResourceId::of(1), std::vector<uint8_t>(8, 0x11));
  add(pack::RtIcon, pack::ResourceId::of(2), std::vector<uint8_t>(9, 0x22));
  add(pack::RtBitmap, pack::ResourceId::of(101), std::vector<uint8_t>(60, 0x33));
  // This entry has a string name instead of a numeric id, which the resource section must store by
  // name.
  add(5, pack::ResourceId{0, u"STARTDLG"}, std::vector<uint8_t>(30, 0x44));
  std::vector<uint8_t> version;
  std::string ignored;
  // Builds a version resource from no existing data and the four given strings; the error text
  // goes to ignored and is not checked.
  pack::applyVersionStrings({}, {{"ProductName", "qbxsfx"}, {"FileDescription", "qbxsfx self-extracting installer"},
                                 {"FileVersion", "0.1.0"}, {"OriginalFilename", "qbxsfx.exe"}},
                            version, ignored);
  add(pack::RtVersion, pack::ResourceId::of(1), version);
  // The length is sizeof minus one, so the terminating NUL is left out of the manifest data.
  add(pack::RtManifest, pack::ResourceId::of(1),
      std::vector<uint8_t>(kFixtureManifest, kFixtureManifest + sizeof kFixtureManifest - 1));

  // The resource section sits at RVA 0x3000 and file offset 0x800, after .text at 0x400 and .qbxid
  // at 0x600, each 0x200 bytes in the file.
  constexpr uint32_t kResourceRva = 0x3000, kResourceRaw = 0x800;
  std::vector<uint8_t> resources = pack::buildResourceSection(table, kResourceRva);
  // The raw size is rounded up to 0x200 and the next RVA up to 0x1000. For 0x1234 resource bytes:
  // resourceRaw is 0x1400, behindRva is 0x3000 + 0x2000 = 0x5000, and behindRaw is 0x800 + 0x1400
  // = 0x1C00.
  const uint32_t resourceRaw = static_cast<uint32_t>((resources.size() + 0x1FF) & ~size_t(0x1FF));
  const uint32_t behindRva = kResourceRva + ((static_cast<uint32_t>(resources.size()) + 0xFFF) & ~0xFFFu);
  const uint32_t behindRaw = kResourceRaw + resourceRaw;
  const int sections = behind == Behind::Nothing ? 3 : 4;
  std::vector<uint8_t>& f = fixture.bytes;
  // The file is sized to the end of the resources, plus 0x200 raw bytes for a fourth section.
  f.assign(behindRaw + (sections == 4 ? 0x200 : 0), 0);
  // Writes the n low bytes of value little-endian at the given offset; every header field goes
  // through it, so each offset must lie inside f.
  auto put = [&f](size_t at, uint64_t value, int n) {
    for (int i = 0; i < n; i++) f[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  f[0] = 'M', f[1] = 'Z';
  // The PE signature is placed at 0x40, so the COFF header starts at 0x44 and the optional header
  // at 0x58.
  put(0x3C, 0x40, 4);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  put(0x44, pe32 ? 0x14C : 0x8664, 2);
  put(0x46, sections, 2);
  // The optional header of PE32+ is 16 bytes longer because of its wider fields. directories is
  // where the 16 eight-byte data directory entries begin: 96 + 128 = 224 and 112 + 128 = 240.
  const uint32_t optionalSize = pe32 ? 224 : 240, directories = pe32 ? 96 : 112;
  put(0x54, optionalSize, 2);  // optional header
  put(0x56, pe32 ? 0x102 : 0x22, 2);
  const size_t opt = 0x58;
  put(opt, pe32 ? 0x10B : 0x20B, 2);
  put(opt + 8, resourceRaw, 4);
  put(opt + 16, 0x1000, 4);  // entry point
  // PE32 keeps a 4-byte field at 24 and its 4-byte image base at 28; PE32+ has an 8-byte image
  // base at 24.
  if (pe32)
    put(opt + 28, 0x400000, 4);
  else
    put(opt + 24, 0x140000000ull, 8);
  put(opt + 32, 0x1000, 4);
  put(opt + 36, 0x200, 4);
  put(opt + 40, 6, 2);
  put(opt + 48, 6, 2);
  put(opt + 60, 0x400, 4);  // headers
  put(opt + 68, 2, 2);      // GUI
  // The count of data directory entries, 16, sits in the 4 bytes just before the directory table.
  put(opt + directories - 4, 16, 4);
  // Data directory entry 2 (8 bytes per entry) points at the resource section and gives its size.
  put(opt + directories + 8 * 2, kResourceRva, 4);
  put(opt + directories + 8 * 2 + 4, resources.size(), 4);
  // The section table starts right after the optional header, so each section call appends the
  // next 40-byte header in call order.
  size_t s = opt + optionalSize;
  uint32_t imageEnd = behindRva;
  auto section = [&](const char* name, uint32_t rva, uint32_t virtualSize, uint32_t raw, uint32_t rawSize,
                     uint32_t flags) {
    std::memcpy(&f[s], name, std::strlen(name));
    put(s + 8, virtualSize, 4);
    put(s + 12, rva, 4);
    put(s + 16, rawSize, 4);
    put(s + 20, raw, 4);
    put(s + 36, flags, 4);
    s += 40;
  };
  section(".text", 0x1000, 0x10, 0x400, 0x200, 0x60000020);
  // One byte of code at the entry point's raw offset.
  f[0x400] = 0xC3;
  section(".qbxid", 0x2000, sizeof(ModuleIdentityRecord), 0x600, 0x200, 0x40000040);
  // The record is zeroed first, so every field not set here stays 0.
  ModuleIdentityRecord record = {};
  std::memcpy(record.magic, kIdentityMagic, sizeof record.magic);
  record.size = sizeof record;
  record.kind = static_cast<uint8_t>(pe32 ? ModuleKind::Windows32 : ModuleKind::Windows64);
  std::strcpy(record.version, "9.8.7");
  std::memcpy(&f[0x600], &record, sizeof record);
  section(".rsrc", kResourceRva, static_cast<uint32_t>(resources.size()), kResourceRaw, resourceRaw, 0x40000040);
  std::memcpy(&f[kResourceRaw], resources.data(), resources.size());
  if (behind != Behind::Nothing) {
    fixture.behindSection = {0x00, 0x10, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00};
    const bool relocations = behind == Behind::Relocations;
    section(relocations ? ".reloc" : ".data", behindRva, 12, behindRaw, 0x200,
            relocations ? 0x42000040 : 0xC0000040);
    std::memcpy(&f[behindRaw], fixture.behindSection.data(), fixture.behindSection.size());
    if (relocations) {
      // Only the relocation variant fills data directory entry 5. Its size, 12, matches the
      // section's virtual size and the behindSection bytes.
      put(opt + directories + 8 * 5, behindRva, 4);
      put(opt + directories + 8 * 5 + 4, 12, 4);
    }
    // With a fourth section the image ends one page past it; otherwise it ends at the page
    // boundary after the resources.
    imageEnd = behindRva + 0x1000;
  }
  // The image size is written last because it depends on whether a fourth section was added.
  put(opt + 56, imageEnd, 4);
  // The trailing bytes go after all sections, outside the image that the headers describe.
  f.insert(f.end(), trailing.begin(), trailing.end());
  return fixture;
}

}  // namespace qbx::test
