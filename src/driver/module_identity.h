// The module's identity: which kind of module a file is (the platform it runs
// on) and which version built it. Every module carries one record of this
// layout in a section of its own, named kIdentitySection, so that a reader
// finds it through the executable's section table (PE or ELF) instead of
// searching bytes. The record holds nothing that resembles an archive: the
// self-search for the archive and the search for the translated messages pass
// over it.
//
// Layout, 48 bytes, little-endian:
//   magic[16]    "qbxsfx-identity" and a zero byte
//   size         32-bit, sizeof(ModuleIdentityRecord)
//   kind         8-bit ModuleKind
//   reserved[3]  zero
//   version[24]  the project version ("0.1.0"), zero-terminated
// Whether a Windows module asks for administrator rights is not part of the
// record: the manifest says it (and is what Windows obeys), so the two
// Windows modules of an architecture differ only in their manifests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

enum class ModuleKind : uint8_t {
  Unknown = 0,
  Windows64 = 1,  // PE, x86-64
  Windows32 = 2,  // PE, i686
  Linux64 = 3,    // ELF, x86-64
};

struct ModuleIdentityRecord {
  char magic[16];
  uint32_t size;
  uint8_t kind;
  uint8_t reserved[3];
  char version[24];
};
static_assert(sizeof(ModuleIdentityRecord) == 48, "the record's layout is fixed");

constexpr char kIdentityMagic[16] = "qbxsfx-identity";
constexpr char kIdentitySection[] = ".qbxid";

// "Windows x86-64", "Windows i686", "Linux x86-64", or "unknown".
const char* moduleKindName(ModuleKind kind);

// The one line that names a module, the same from the module's --version and
// from the packer:
//   "qbxsfx 0.1.0 module for Windows x86-64 (administrator), 181248 bytes"
// administrator adds the parenthesis; bytes is the module's size (in an
// installer: everything in front of the archive).
void formatModuleLine(char* output, size_t outputSize, ModuleKind kind, const char* version, bool administrator,
                      uint64_t bytes);

// The running module's own record (linked into the modules only).
const ModuleIdentityRecord& ownModuleIdentity();

}  // namespace qbx
