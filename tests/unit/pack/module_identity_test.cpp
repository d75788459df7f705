// Which module a file is: the built modules are identified (kind, version,
// size, manifest), and everything that would make an installer that cannot
// run is refused with a reason that names what it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qbxpack/archive_writer.h"
#include "qbxpack/module_advice.h"
#include "qbxpack/module_identity.h"
#include "unit/pack/module_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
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
      {"win64", "qbxsfx-admin.exe", ModuleKind::Windows64, pack::ExecutionLevel::RequireAdministrator},
      {"win32", "qbxsfx-admin.exe", ModuleKind::Windows32, pack::ExecutionLevel::RequireAdministrator},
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

// Damaged headers, section tables and resource trees are read without going
// past the data (the sanitizer build checks it): every answer is either a
// module within the bytes given or a reason.
TEST(ModuleIdentity, DamagedExecutablesAreReadSafely) {
  std::vector<std::string> modules = {fixtureModule(2000)};
  for (const char* preset : {"win64", "win32"}) {
    std::string path = builtModule(preset, "qbxsfx.exe");
    if (!path.empty()) modules.push_back(readAll(path));
  }
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const std::string& module : modules) {
    for (int round = 0; round < 150; round++) {
      std::string bytes = module;
      // A few bytes of the headers and tables, sometimes anywhere.
      for (int n = 1 + next() % 4; n > 0; n--) {
        size_t at = round % 5 == 0 ? next() % bytes.size() : next() % std::min<size_t>(bytes.size(), 1024);
        bytes[at] = static_cast<char>(next());
      }
      if (round % 3 == 0) bytes.resize(next() % bytes.size());
      pack::ModuleIdentity id = identify(bytes);
      EXPECT_NE(id.isModule, !id.reason.empty());
      EXPECT_LE(id.moduleSize, bytes.size());
    }
  }
}

// The manifests as Windows reads them from the modules' resources: the two
// modules of an architecture differ in the requested level and nowhere else,
// and both ask for common controls 6, DPI awareness and the supported
// systems up to Windows 10 and 11.
TEST(ModuleIdentity, ManifestsOfTheWindowsModules) {
  int found = 0;
  for (const char* preset : {"win64", "win32"}) {
    std::string invokerPath = builtModule(preset, "qbxsfx.exe"), adminPath = builtModule(preset, "qbxsfx-admin.exe");
    if (invokerPath.empty() || adminPath.empty()) continue;
    found++;
    SCOPED_TRACE(preset);
    std::string invoker = readAll(invokerPath), admin = readAll(adminPath);
    pack::ModuleIdentity a = identify(invoker), b = identify(admin);
    ASSERT_TRUE(a.isModule && b.isModule);
    const std::string& manifest = a.manifest;
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
    EXPECT_NE(b.manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
              std::string::npos);
    std::string adminAsInvoker = b.manifest;
    adminAsInvoker.replace(adminAsInvoker.find("requireAdministrator"), 20, "asInvoker");
    EXPECT_EQ(adminAsInvoker, manifest);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware "), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAwareness "), std::string::npos);
    for (const char* os : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
      EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
    EXPECT_NE(manifest.find("version=\"" QBX_VERSION ".0\""), std::string::npos);
  }
  if (found == 0) GTEST_SKIP() << "the Windows modules are not built";
}

// The packer's advice: a warning for the asInvoker module below Program
// Files, a note for the administrator module where no rights are needed.
TEST(ModuleAdvice, ExecutionLevelAgainstTheScriptsDestination) {
  auto module = [](ModuleKind kind, pack::ExecutionLevel level) {
    pack::ModuleIdentity id;
    id.isModule = true;
    id.kind = kind;
    id.level = level;
    return id;
  };
  const auto invoker = module(ModuleKind::Windows64, pack::ExecutionLevel::AsInvoker);
  const auto admin = module(ModuleKind::Windows32, pack::ExecutionLevel::RequireAdministrator);
  const auto linux = module(ModuleKind::Linux64, pack::ExecutionLevel::None);
  const std::string warning = "the script installs below the Program Files folder";
  const std::string note = "the administrator module asks every user for administrator rights";
  struct Case {
    pack::ModuleIdentity module;
    std::string script, advice;
  } cases[] = {
      {invoker, "Path=MyApp\r\n", warning + " (Path=MyApp)"},
      {invoker, "path=\"%ProgramFiles(x86)%\\Tool\"\n", warning},
      {invoker, "Text=x\nPATH=%programfiles%\\Tool\nTitle=y", warning},
      {invoker, "Path=C:\\Program Files\\Tool\n", warning},
      {invoker, "Path=MyApp\nPath=.\\here\n", ""},  // the last Path wins
      {invoker, "Path=%LOCALAPPDATA%\\Tool\n", ""},
      {invoker, "Path=D:\\Tools\n", ""},
      {invoker, "Path =MyApp\n", ""},  // not the Path command
      {invoker, "Title=no path\n", ""},
      {invoker, "TempMode\nPath=MyApp\n", ""},
      {admin, "Path=MyApp\n", ""},
      {admin, "TempMode=Install?@Tool\n", note + ", but the script installs into a temporary folder (TempMode)"},
      {admin, "Path=%APPDATA%\\Tool\n", note + ", but the script installs into a per-user folder (Path=%APPDATA%\\Tool)"},
      {admin, "Path=%LocalAppData%\\Tool\n", note},
      {linux, "Path=MyApp\nTempMode\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<std::string> warnings;
    pack::adviseOnModule(c.module, c.script, warnings);
    if (c.advice.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].substr(0, c.advice.size()), c.advice);
    }
  }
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
      {readAll(fs::exists("/bin/true") ? "/bin/true" : "/proc/self/exe"),
       "an ELF executable (x86-64) without the qbxsfx identity"},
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
