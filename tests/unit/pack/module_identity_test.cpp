// Which module a file is: the built modules are identified (kind, version,
// size, manifest), and everything that would make an installer that cannot
// run is refused with a reason that names what it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qbxpack/archive_writer.h"
#include "qbxpack/module_identity.h"
#include "unit/pack/module_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pack::ModuleIdentity identify(const std::string& bytes) {
  return pack::identifyModule(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The built module of a preset: this build's native module, or the Windows
// modules of the sibling build folders (built by `make build`).
std::string builtModule(const std::string& preset, const std::string& name) {
  const char* build = std::getenv("QBX_BUILD_DIR");
  if (build == nullptr) return "";
  fs::path path = preset.empty() ? fs::path(build) / name : fs::path(build).parent_path() / preset / name;
  return fs::exists(path) ? path.string() : "";
}

std::string archiveBytes() {
  std::string archive;
  const pack::Bytes& signature = pack::archiveSignature();
  archive.assign(signature.begin(), signature.end());
  return archive + std::string(13, '\0');
}

TEST(ModuleIdentity, BuiltModulesAreIdentified) {
  struct Case {
    std::string preset, name;
    ModuleKind kind;
    pack::ExecutionLevel level;
  } cases[] = {
      {"", "qbxsfx", ModuleKind::Linux64, pack::ExecutionLevel::None},
      {"win64", "qbxsfx.exe", ModuleKind::Windows64, pack::ExecutionLevel::AsInvoker},
      {"win32", "qbxsfx.exe", ModuleKind::Windows32, pack::ExecutionLevel::AsInvoker},
  };
  int found = 0;
  for (const Case& c : cases) {
    std::string path = builtModule(c.preset, c.name);
    if (path.empty()) continue;
    found++;
    SCOPED_TRACE(path);
    std::string module = readAll(path);
    pack::ModuleIdentity id = identify(module);
    ASSERT_TRUE(id.isModule) << id.reason;
    EXPECT_EQ(id.kind, c.kind);
    EXPECT_EQ(id.version, QBX_VERSION);
    EXPECT_EQ(id.moduleSize, module.size());
    EXPECT_FALSE(id.followedByArchive);
    EXPECT_EQ(id.level, c.level);
    // An installer made of it names the same module, its size the bytes in
    // front of the archive.
    pack::ModuleIdentity carried = identify(module + archiveBytes());
    ASSERT_TRUE(carried.isModule) << carried.reason;
    EXPECT_TRUE(carried.followedByArchive);
    EXPECT_EQ(carried.line(), id.line());
  }
  if (found == 0) GTEST_SKIP() << "no module built";
}

TEST(ModuleIdentity, WhatIsNotAModule) {
  const std::string module = fixtureModule();
  std::string wrongKind = fixtureModule(0, ModuleKind::Windows64);
  std::string badMagic = module;
  badMagic[64] = 'Q';
  std::string withSignatureInside = module;
  withSignatureInside.replace(88, 20, archiveBytes());  // over the version
  struct Case {
    std::string bytes, reason;
  } cases[] = {
      {"", "an empty file"},
      {"root:x:0:0:root:/root:/bin/bash\nbin:x:1:1\n", "a text file (starts with \"root:x:0:0:root:/root:/bin/bash\")"},
      {std::string("\x89PNG\r\n\x1A\n", 8) + std::string(20, '\0'),
       "a file of an unknown kind (starts with the bytes 89 50 4e 47 0d 0a 1a 0a)"},
      {archiveBytes(), "a QBX archive (no module in front of it)"},
      {readAll("/proc/self/exe"), "an ELF executable (x86-64) without the qbxsfx identity"},
      {"MZ" + std::string(100, '\0'), "a damaged or cut-short MS-DOS executable"},
      {wrongKind, "an ELF executable (x86-64) whose qbxsfx identity says Windows x86-64"},
      {badMagic, "an ELF executable (x86-64) with a damaged qbxsfx identity"},
      {module.substr(0, 300), "a damaged or cut-short ELF executable"},
      {withSignatureInside, "an ELF executable (x86-64), a qbxsfx module that holds an archive signature"},
  };
  for (const Case& c : cases) {
    pack::ModuleIdentity id = identify(c.bytes);
    EXPECT_FALSE(id.isModule) << c.reason;
    EXPECT_EQ(id.reason, c.reason);
  }
  // The fixture itself passes, padded or not.
  for (size_t size : {size_t(0), size_t(5000)}) {
    pack::ModuleIdentity id = identify(fixtureModule(size));
    EXPECT_TRUE(id.isModule) << id.reason;
    EXPECT_EQ(id.line(), "qbxsfx 9.8.7 module for Linux x86-64, " + std::to_string(std::max<size_t>(size, 328)) +
                             " bytes");
  }
}

}  // namespace
}  // namespace qbx::test
