// A minimal ELF file that carries a qbxsfx identity record, for tests that
// need a module of a chosen size or with a chosen record without building
// one: ELF header, the record as section ".qbxid", the section-name table,
// the section headers, then zero bytes up to the size asked for.
#pragma once
#include <cstring>
#include <string>

#include "driver/module_identity.h"

namespace qbx::test {

inline std::string fixtureModule(size_t size = 0, ModuleKind kind = ModuleKind::Linux64,
                                 const char* version = "9.8.7") {
  std::string f(328, '\0');
  auto put = [&f](size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) f[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  std::memcpy(&f[0], "\x7F" "ELF\x02\x01\x01", 7);  // 64-bit, little-endian, version 1
  put(0x10, 2, 2);      // executable
  put(0x12, 62, 2);     // x86-64
  put(0x14, 1, 4);
  put(0x28, 136, 8);    // section headers
  put(0x34, 64, 2);
  put(0x36, 56, 2);
  put(0x3A, 64, 2);
  put(0x3C, 3, 2);      // null, .qbxid, .shstrtab
  put(0x3E, 2, 2);
  ModuleIdentityRecord record = {};
  std::memcpy(record.magic, kIdentityMagic, sizeof record.magic);
  record.size = sizeof record;
  record.kind = static_cast<uint8_t>(kind);
  std::strncpy(record.version, version, sizeof record.version - 1);
  std::memcpy(&f[64], &record, sizeof record);
  std::memcpy(&f[112], "\0.qbxid\0.shstrtab\0", 18);
  auto section = [&](int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t length) {
    size_t s = 136 + 64 * static_cast<size_t>(index);
    put(s, name, 4);
    put(s + 4, type, 4);
    put(s + 0x18, offset, 8);
    put(s + 0x20, length, 8);
  };
  section(1, 1, 1, 64, sizeof record);
  section(2, 8, 3, 112, 18);
  if (size > f.size()) f.resize(size, '\0');
  return f;
}

}  // namespace qbx::test
