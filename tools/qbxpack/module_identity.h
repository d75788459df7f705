// Which qbxsfx module a file is, read from the executable's own structure:
// the section table of a PE (Windows) or ELF (Linux) executable leads to the
// module's identity record (driver/module_identity.h), and a Windows module's
// resources to its manifest (the execution level it asks Windows for).
//
// identifyModule never trusts the bytes: every offset is checked against
// the data, and anything that is not a whole qbxsfx module comes back with
// isModule false and a reason that names what was found ("an empty file",
// "a text file (starts with ...)", "an ELF executable (x86-64) without the
// qbxsfx identity", ...). A module followed by an archive (an installer) is
// identified too, with followedByArchive set: `create --sfx` refuses it, `list`
// and `test` name the module an installer carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/module_identity.h"

namespace qbx::pack {

// The requestedExecutionLevel of a Windows module's manifest.
enum class ExecutionLevel { None, AsInvoker, HighestAvailable, RequireAdministrator };

struct ModuleIdentity {
  bool isModule = false;
  std::string reason;  // when not a module: what the bytes are instead
  ModuleKind kind = ModuleKind::Unknown;
  std::string version;
  // The module's bytes: everything in front of the archive when one follows
  // (a translated-message block included), else every byte given.
  uint64_t moduleSize = 0;
  bool followedByArchive = false;
  std::string manifest;  // Windows modules: the manifest resource's text
  ExecutionLevel level = ExecutionLevel::None;

  bool administrator() const { return level == ExecutionLevel::RequireAdministrator; }
  // The line of driver/module_identity.h's formatModuleLine.
  std::string line() const;
};

// data: a whole file, or at least its first 512 KiB (where a module must end
// and where its archive must start).
ModuleIdentity identifyModule(const uint8_t* data, size_t size);

// The same for a file: reads as much of it as a module's own search for its
// archive reads. False when the file cannot be read.
bool identifyModuleFile(const std::string& path, ModuleIdentity& identity);

}  // namespace qbx::pack
