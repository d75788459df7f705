// Branding a module copy: the resource tree read and written back, the new
// icon, side picture and file properties in place of the module's own, and
// everything else (other resources, manifest, identity, the bytes behind the
// image, the relocations) kept, on a small PE made here and on the built
// Windows modules; and the author's files refused when they are not what
// they should be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "qbxpack/icon_file.h"
#include "qbxpack/inflate.h"
#include "qbxpack/module_branding.h"
#include "qbxpack/module_identity.h"
#include "qbxpack/pack_commands.h"
#include "qbxpack/pe_image.h"
#include "qbxpack/pe_resources.h"
#include "qbxpack/png_decoder.h"
#include "qbxpack/side_picture.h"
#include "qbxpack/version_resource.h"
#include "unit/pack/module_fixture.h"
#include "unit/pack/pe_fixture.h"
#include "unit/pack/picture_files.h"
#include "unit/pack/zlib_streams.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with the given bytes. The stream is a temporary, so it is closed and flushed
// when this statement ends, before any later read.
void writeAll(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

// The built Windows modules (sibling build folders), those that exist.
std::vector<fs::path> builtWindowsModules() {
  // When QBX_BUILD_DIR is not set, the list stays empty and the tests over built modules check
  // nothing or skip.
  std::vector<fs::path> found;
  const char* build = std::getenv("QBX_BUILD_DIR");
  if (build == nullptr) return found;
  for (const char* preset : {"win64", "win32"})
    for (const char* name : {"qbxsfx.exe", "qbxsfx-admin.exe"}) {
      // The presets are looked for beside the build folder, as <parent>/win64 or win32/<module>;
      // only the paths that exist are kept, at most four.
      fs::path path = fs::path(build).parent_path() / preset / name;
      if (fs::exists(path)) found.push_back(path);
    }
  return found;
}

// A fresh folder under the system temporary directory, named after the process id and a counter
// that grows with each instance. The destructor deletes it with its contents; the error code
// overload keeps removal failures from throwing.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() / ("qbx-brand-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Joins a name onto the folder, so that callers can write temp / "file".
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

// Parses the PE and reads its resource tree. A failure counts as a test failure but does not
// return early: the table that comes back may be partial or empty, and the caller carries on.
pack::ResourceTable resourcesOf(const Bytes& module) {
  pack::PeImage image;
  pack::ResourceTable table;
  std::string error;
  EXPECT_TRUE(image.parse(module, error)) << error;
  EXPECT_TRUE(pack::readResources(image, module, table, error)) << error;
  return table;
}

// Reads the version resource with id 1 and returns the first value whose key matches exactly. It
// gives "(none)" when there is no such resource or it cannot be read, and "(missing)" when the key
// is absent.
std::string versionString(const pack::ResourceTable& table, const std::string& key) {
  const pack::Resource* version = table.find(pack::RtVersion, 1);
  pack::VersionStrings strings;
  uint16_t file[4], product[4];
  if (version == nullptr || !pack::readVersionStrings(version->data, strings, file, product)) return "(none)";
  for (const auto& [k, v] : strings)
    if (k == key) return v;
  return "(missing)";
}

// Sections follow each other in memory, the image size covers the last,
// the resource directory is the table given, and the checksum is right.
void expectConsistentImage(const Bytes& module) {
  pack::PeImage image;
  std::string error;
  ASSERT_TRUE(image.parse(module, error)) << error;
  const auto& sections = image.sections();
  // Each section must start at the previous start plus the larger of its virtual and raw sizes,
  // rounded up to 0x1000. For example, a section at 0x1000 with sizes 0x234 and 0x400 puts the
  // next one at 0x2000.
  for (size_t i = 1; i < sections.size(); i++) {
    const auto& a = sections[i - 1];
    EXPECT_EQ(sections[i].virtualAddress, (a.virtualAddress + std::max(a.virtualSize, a.rawSize) + 0xFFF) & ~0xFFFu)
        << sections[i].name;
  }
  // The PE header offset is at 0x3C in the DOS header. The optional header starts 24 bytes later,
  // after the 4-byte signature and the 20-byte file header.
  const size_t pe = module[0x3C] | module[0x3D] << 8;
  const size_t optional = pe + 24;
  auto get32 = [&](size_t at) { return uint32_t(module[at]) | module[at + 1] << 8 | module[at + 2] << 16 | uint32_t(module[at + 3]) << 24; };
  const auto& last = sections.back();
  // In the optional header, offset 32 is SectionAlignment, 56 is SizeOfImage and 64 is CheckSum,
  // the same for PE32 and PE32+.
  const uint32_t alignment = get32(optional + 32);
  // SizeOfImage must be the end of the last section, rounded up to the section alignment.
  EXPECT_EQ(get32(optional + 56), (last.virtualAddress + std::max(last.virtualSize, last.rawSize) + alignment - 1) / alignment * alignment);
  // peChecksum is told where the checksum field lies so that it leaves that field out of its own
  // sum.
  EXPECT_EQ(get32(optional + 64), pack::peChecksum(module.data(), module.size(), optional + 64));
}

TEST(PeResources, TreeReadsBackAsWritten) {
  // Both fixture layouts: nothing behind the resources, and a relocation section behind them.
  for (Behind behind : {Behind::Nothing, Behind::Relocations}) {
    PeFixture fixture = peFixture(behind);
    pack::ResourceTable table = resourcesOf(fixture.bytes);
    ASSERT_EQ(table.entries.size(), fixture.resources.entries.size());
    for (const pack::Resource& r : fixture.resources.entries) {
      bool found = false;
      for (const pack::Resource& back : table.entries)
        found = found || (back.type == r.type && back.name == r.name && back.language == r.language && back.data == r.data);
      EXPECT_TRUE(found);
    }
  }
  // The built modules: rebuilt at the same address, the tree is the same.
  for (const fs::path& path : builtWindowsModules()) {
    SCOPED_TRACE(path.string());
    Bytes module = readAll(path);
    pack::ResourceTable table = resourcesOf(module);
    // The built modules must carry the icon group 100, the side bitmap 101 and manifest 1.
    EXPECT_NE(table.find(pack::RtGroupIcon, 100), nullptr);
    EXPECT_NE(table.find(pack::RtBitmap, 101), nullptr);
    EXPECT_NE(table.find(pack::RtManifest, 1), nullptr);
    EXPECT_EQ(versionString(table, "FileDescription"), "qbxsfx self-extracting installer");
  }
}

// Damaged trees and headers are refused or read within the bytes (the
// sanitizer build checks the second).
TEST(PeResources, DamagedTreesAreReadSafely) {
  const Bytes module = peFixture(Behind::Relocations).bytes;
  uint32_t seed = 99;
  // A fixed linear congruential generator seeded with 99, so every run makes the same damage; it
  // returns the upper 24 bits of the state.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 400; round++) {
    Bytes bytes = module;
    // Each round changes one to three bytes of a fresh copy.
    for (int n = 1 + next() % 3; n > 0; n--) {
      // Even rounds change bytes in 0x800 to 0x9FF, odd rounds bytes in the first 0x400.
      size_t at = round % 2 == 0 ? 0x800 + next() % 0x200 : next() % 0x400;
      bytes[at] = static_cast<uint8_t>(next());
    }
    pack::PeImage image;
    pack::ResourceTable table;
    std::string error;
    // The results are ignored: the test only requires that parsing and reading damaged input
    // returns without reading outside the bytes.
    if (image.parse(bytes, error)) pack::readResources(image, bytes, table, error);
  }
}

// One branding case: a label, which fixture layout follows the resources, bytes appended behind
// the image, and whether the fixture is PE32 rather than PE32+.
struct BrandedCase {
  const char* what;
  Behind behind;
  std::string trailing;
  bool pe32 = false;
};

TEST(ModuleBranding, IconPictureAndPropertiesReplaceTheModulesOwn) {
  TempFolder temp;
  const Bytes icon = iconFile({16, 32, 48, 64});
  writeAll(temp / "app.ico", icon);
  // A 184 x 604 BMP whose pixel value encodes its own x and y.
  writeAll(temp / "side.bmp", bmpFile(184, 604, [](uint32_t x, uint32_t y) { return x << 16 | y; }));
  pack::BrandingOptions options;
  options.iconFile = (temp / "app.ico").string();
  options.sidePictureFile = (temp / "side.bmp").string();
  std::string error;
  // Each KEY=VALUE is checked by addVersionString; the first one refused stops the test and shows
  // its error.
  for (const char* kv : {"ProductName=Example Tool", "CompanyName=Example Ltd", "FileDescription=Example Tool Setup",
                         "FileVersion=2.5.1", "ProductVersion=2.5 beta", "LegalCopyright=© 2026 Example Ltd"})
    ASSERT_TRUE(pack::addVersionString(kv, options.versionStrings, error)) << error;

  // Resources rewritten in place, moved past the relocations, or moved into a new last section, on
  // PE32+ and PE32; some cases append bytes behind the image.
  for (const BrandedCase& c : {BrandedCase{"in place", Behind::Nothing, ""},
                               BrandedCase{"relocations moved", Behind::Relocations, "*translations*"},
                               BrandedCase{"new last section", Behind::Data, "*translations*"},
                               BrandedCase{"PE32, relocations moved", Behind::Relocations, "", true},
                               BrandedCase{"PE32, new last section", Behind::Data, "", true}}) {
    SCOPED_TRACE(c.what);
    PeFixture fixture = peFixture(c.behind, c.trailing, c.pe32);
    Bytes module = fixture.bytes;
    std::vector<std::string> warnings;
    ASSERT_TRUE(pack::brandModule(module, options, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    expectConsistentImage(module);
    // The bytes behind the image stay behind it.
    ASSERT_GE(module.size(), c.trailing.size());
    // The trailing bytes must still be the module's last bytes. An empty trailing string compares
    // two empty strings.
    EXPECT_EQ(std::string(module.end() - static_cast<std::ptrdiff_t>(c.trailing.size()), module.end()), c.trailing);

    pack::ResourceTable table = resourcesOf(module);
    // The icon group lists the file's images, each an RT_ICON of its data;
    // the old images are gone.
    const pack::Resource* group = table.find(pack::RtGroupIcon, 100);
    ASSERT_NE(group, nullptr);
    std::vector<pack::IconImage> images;
    ASSERT_TRUE(pack::readIconFile(icon.data(), icon.size(), images, error));
    // A group icon is a 6-byte header plus one 14-byte entry per image.
    ASSERT_EQ(group->data.size(), 6 + 14 * images.size());
    size_t icons = 0;
    // The number of RT_ICON resources must equal the icon file's image count, so none of the
    // module's old icons remain.
    for (const auto& r : table.entries) icons += r.type.is(pack::RtIcon);
    EXPECT_EQ(icons, images.size());
    for (size_t i = 0; i < images.size(); i++) {
      const uint8_t* e = &group->data[6 + 14 * i];
      // A width byte of 0 stands for 256 pixels.
      EXPECT_EQ(e[0], images[i].width == 256 ? 0 : images[i].width);
      // Bytes 12 and 13 of a group entry hold the id of its RT_ICON resource, low byte first.
      const pack::Resource* image = table.find(pack::RtIcon, e[12] | e[13] << 8);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->data, images[i].data);
    }
    // The side picture is the BMP without its file header.
    const pack::Resource* bitmap = table.find(pack::RtBitmap, 101);
    ASSERT_NE(bitmap, nullptr);
    const Bytes bmp = readAll(temp / "side.bmp");
    // The resource is the BMP file minus its 14-byte file header.
    EXPECT_EQ(bitmap->data, Bytes(bmp.begin() + 14, bmp.end()));
    // File properties: the author's strings, the module's others, and the
    // numeric versions from the strings.
    EXPECT_EQ(versionString(table, "ProductName"), "Example Tool");
    EXPECT_EQ(versionString(table, "FileDescription"), "Example Tool Setup");
    EXPECT_EQ(versionString(table, "LegalCopyright"), "© 2026 Example Ltd");
    // OriginalFilename is not among the options, so the module's own value stays.
    EXPECT_EQ(versionString(table, "OriginalFilename"), "qbxsfx.exe");
    pack::VersionStrings strings;
    uint16_t file[4], product[4];
    ASSERT_TRUE(pack::readVersionStrings(table.find(pack::RtVersion, 1)->data, strings, file, product));
    // "2.5.1" gives 2, 5, 1, 0 and "2.5 beta" gives 2, 5, 0, 0: the leading numbers are used and
    // the missing parts are zero.
    EXPECT_EQ(std::vector<uint16_t>(file, file + 4), (std::vector<uint16_t>{2, 5, 1, 0}));
    EXPECT_EQ(std::vector<uint16_t>(product, product + 4), (std::vector<uint16_t>{2, 5, 0, 0}));
    // Everything else as it was.
    for (const pack::Resource& r : fixture.resources.entries) {
      // These four types are the ones branding replaces; every other resource must come through
      // with the same type, name and data.
      if (r.type.is(pack::RtIcon) || r.type.is(pack::RtGroupIcon) || r.type.is(pack::RtBitmap) || r.type.is(pack::RtVersion))
        continue;
      bool kept = false;
      for (const pack::Resource& back : table.entries) kept = kept || (back.type == r.type && back.name == r.name && back.data == r.data);
      EXPECT_TRUE(kept);
    }
    // Identity is read from the bytes before and after branding; the manifest must be unchanged
    // and the reported version must be 9.8.7.
    pack::ModuleIdentity before = pack::identifyModule(fixture.bytes.data(), fixture.bytes.size());
    pack::ModuleIdentity after = pack::identifyModule(module.data(), module.size());
    ASSERT_TRUE(after.isModule) << after.reason;
    EXPECT_EQ(after.version, "9.8.7");
    EXPECT_EQ(after.manifest, before.manifest);
    // The section behind the resources: its bytes, and the relocation
    // directory pointing at them.
    if (c.behind != Behind::Nothing) {
      pack::PeImage image;
      ASSERT_TRUE(image.parse(module, error));
      for (const auto& s : image.sections()) {
        // Whichever of .reloc or .data is present, it must begin with the fixture's 12 bytes that
        // sat behind the resources.
        if (s.name == ".reloc" || s.name == ".data") {
          EXPECT_EQ(Bytes(module.begin() + s.rawOffset, module.begin() + s.rawOffset + 12), fixture.behindSection);
        }
      }
      uint32_t rva, size;
      // The relocation directory's address is mapped to a file offset. When relocations were
      // moved, the range it names must hold the same 12 bytes.
      image.directory(pack::PeRelocationDirectory, rva, size);
      size_t at = 0;
      if (c.behind == Behind::Relocations) {
        ASSERT_TRUE(image.fileOffset(rva, size, at));
        EXPECT_EQ(Bytes(module.begin() + static_cast<std::ptrdiff_t>(at), module.begin() + static_cast<std::ptrdiff_t>(at + size)), fixture.behindSection);
      }
    }
  }
}

TEST(ModuleBranding, BuiltModulesBrandedIntoAnInstaller) {
  const auto modules = builtWindowsModules();
  // Without QBX_BUILD_DIR or the built modules, there is nothing to brand.
  if (modules.empty()) GTEST_SKIP() << "no Windows module built";
  TempFolder temp;
  writeAll(temp / "app.ico", iconFile({16, 24, 32, 48, 64, 256}));
  // A PNG of horizontal colour bands, 16 rows each, fully opaque.
  writeAll(temp / "side.png", rgbaPng(184, 604, [](uint32_t, uint32_t y) { return (y / 16 * 0x102030u) << 8 | 0xFF; }));
  writeAll(temp / "a.txt", Bytes(5000, 'a'));
  for (const fs::path& path : modules) {
    SCOPED_TRACE(path.string());
    pack::CreateOptions options;
    options.archive = (temp / "setup.exe").string();
    options.paths = {(temp / "a.txt").string()};
    options.sfxModule = path.string();
    options.branding.iconFile = (temp / "app.ico").string();
    options.branding.sidePictureFile = (temp / "side.png").string();
    options.branding.versionStrings = {{"ProductName", "Example Tool"}, {"FileDescription", "Example Tool Setup"}};
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(pack::createArchive(options, error, warnings)) << error;
    const Bytes installer = readAll(temp / "setup.exe");
    const Bytes original = readAll(path);
    pack::ModuleIdentity before = pack::identifyModule(original.data(), original.size());
    pack::ModuleIdentity after = pack::identifyModule(installer.data(), installer.size());
    ASSERT_TRUE(after.isModule) << after.reason;
    EXPECT_TRUE(after.followedByArchive);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(after.manifest, before.manifest);
    // The installer's first moduleSize bytes are the branded module; the archive follows them.
    const Bytes module(installer.begin(), installer.begin() + static_cast<std::ptrdiff_t>(after.moduleSize));
    expectConsistentImage(module);
    pack::ResourceTable table = resourcesOf(module);
    EXPECT_EQ(versionString(table, "ProductName"), "Example Tool");
    ASSERT_NE(table.find(pack::RtBitmap, 101), nullptr);
    // The listing names the module; the archive behind it is whole.
    std::ostringstream listing;
    EXPECT_EQ(pack::listArchive(options.archive, listing), 0);
    // rfind at position 0 returns 0 only when the listing begins with the "Module: " line.
    EXPECT_EQ(listing.str().rfind("Module: " + after.line() + "\n", 0), 0u) << listing.str();
    // The entry appears as name, tab, size.
    EXPECT_NE(listing.str().find("a.txt\t5000"), std::string::npos);
  }
}

// A picture of many colours that does not fit in 24 bits beside a large
// icon is stored in 16, with a warning.
TEST(ModuleBranding, ManyColoursFitIn16Bits) {
  TempFolder temp;
  writeAll(temp / "big.ico", iconFile({16, 256}));  // 256 x 256 stored: 262 KB
  // A picture whose colour changes from pixel to pixel, so few pixels share a colour.
  writeAll(temp / "photo.png", rgbaPng(184, 604, [](uint32_t x, uint32_t y) { return (x * 1031 + y * 7919) << 8 | 0xFF; }));
  pack::BrandingOptions options;
  options.iconFile = (temp / "big.ico").string();
  options.sidePictureFile = (temp / "photo.png").string();
  Bytes module = peFixture(Behind::Relocations).bytes;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(pack::brandModule(module, options, warnings, error)) << error;
  // Even with a 256-pixel icon, the branded module must end no later than the last offset at which
  // the installer's archive may start.
  EXPECT_LE(module.size(), pack::kLastInstallerArchiveOffset);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("16-bit colour"), std::string::npos) << warnings[0];
  // Byte 14 of the bitmap's 40-byte header is its bit count: 16.
  EXPECT_EQ(resourcesOf(module).find(pack::RtBitmap, 101)->data[14], 16);
}

TEST(ModuleBranding, RefusedFilesWriteNothing) {
  TempFolder temp;
  writeAll(temp / "module.exe", peFixture(Behind::Relocations).bytes);
  writeAll(temp / "a.txt", Bytes(10, 'a'));
  // No 16 x 16 image, which branding requires.
  Bytes noSmall = iconFile({32, 48});
  Bytes wrongPng = iconFile({16});
  // Bytes 6 and 7 are the first directory entry's width and height, right after the 6-byte file
  // header.
  wrongPng[6] = 20;  // the entry says 20 x 20, the PNG is 16 x 16
  wrongPng[7] = 20;
  Bytes cutShort = iconFile({16, 32});
  // The last 10 bytes are gone, so the last image's data runs past the end of the file.
  cutShort.resize(cutShort.size() - 10);
  // A 256-pixel entry of 600 KB: the module would end past the archive's reach.
  Bytes huge = iconFile({16, 256});
  {
    // Pixels from multiplicative hashes of x and y, so the PNG does not compress much; it is then
    // padded with zeros to 600000 bytes.
    Bytes big = rgbaPng(256, 256, [](uint32_t x, uint32_t y) { return x * 2654435761u ^ y * 40503u; });
    big.resize(600000, 0);
    // The second directory entry starts at 6 + 16. Its bytes 12 to 14 give the low three bytes of
    // the 256-pixel image's offset, and its bytes 8 to 11 its size.
    const uint32_t offset = huge[6 + 16 + 12] | huge[6 + 16 + 13] << 8 | huge[6 + 16 + 14] << 16;
    // The file is cut at that image's offset, the 600000-byte PNG is appended in its place, and
    // the entry's size is rewritten low byte first.
    huge.resize(offset);
    huge.insert(huge.end(), big.begin(), big.end());
    for (int b = 0; b < 4; b++) huge[6 + 16 + 8 + size_t(b)] = static_cast<uint8_t>(big.size() >> (8 * b));
  }
  struct Case {
    const char* what;
    Bytes icon;  // empty: no --icon
    Bytes picture;
    std::string expected;
  } cases[] = {
      {"text as icon", Bytes{'h', 'e', 'l', 'l', 'o', '!', '!'}, {}, "not an icon file"},
      {"no small size", noSmall, {}, "no 16 x 16 image"},
      {"PNG of another size", wrongPng, {}, "a PNG image of another size"},
      {"cut short", cutShort, {}, "cut short"},
      {"too large", huge, {}, "the archive must start within"},
      {"text as picture", {}, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not a BMP or PNG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pack::CreateOptions options;
    options.archive = (temp / "setup.exe").string();
    options.paths = {(temp / "a.txt").string()};
    options.sfxModule = (temp / "module.exe").string();
    // An empty icon or picture leaves that option unset, so each case names only one file to
    // refuse.
    if (!c.icon.empty()) {
      writeAll(temp / "x.ico", c.icon);
      options.branding.iconFile = (temp / "x.ico").string();
    }
    if (!c.picture.empty()) {
      writeAll(temp / "x.pic", c.picture);
      options.branding.sidePictureFile = (temp / "x.pic").string();
    }
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_FALSE(pack::createArchive(options, error, warnings));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // A refused file leaves no installer behind.
    EXPECT_FALSE(fs::exists(temp / "setup.exe"));
  }
  // A Linux module takes no Windows branding; nor does an archive without a module.
  pack::CreateOptions options;
  // No module is given, yet a version string is: branding needs --sfx.
  options.archive = (temp / "setup").string();
  options.paths = {(temp / "a.txt").string()};
  options.branding.versionStrings = {{"ProductName", "X"}};
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_FALSE(pack::createArchive(options, error, warnings));
  EXPECT_NE(error.find("need --sfx"), std::string::npos) << error;
  // A 4000-byte Linux fixture module; branding it must fail because only Windows modules can be
  // branded.
  std::ofstream(temp / "linux-module", std::ios::binary) << fixtureModule(4000);
  options.sfxModule = (temp / "linux-module").string();
  // error and warnings are reused from the call above.
  EXPECT_FALSE(pack::createArchive(options, error, warnings));
  EXPECT_NE(error.find("brand a Windows module"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(temp / "setup"));
}

TEST(VersionStrings, KeysAndVersionNumbersAreChecked) {
  struct Case {
    const char* given;
    bool ok;
    const char* expected;
  } cases[] = {
      {"ProductName=Example", true, ""},
      {"FileVersion=1.2.3.4", true, ""},
      {"ProductVersion=10.0 preview", true, ""},
      {"Productname=Example", false, "unknown key 'Productname'"},
      {"=Example", false, "KEY=VALUE"},
      {"FileVersion=beta", false, "must start with a version number"},
      {"FileVersion=1.70000", false, "must start with a version number"},
      {"CompanyName=\xff\xfe", false, "not valid UTF-8"},
      {"CompanyName=a\tb", false, "control character"},
  };
  for (const Case& c : cases) {
    pack::VersionStrings strings;
    std::string error;
    EXPECT_EQ(pack::addVersionString(c.given, strings, error), c.ok) << c.given;
    // An expected text of "" is found at position 0 of any error, so the accepted cases only check
    // the returned value.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.given << ": " << error;
  }
  // A key given twice: the later value.
  pack::VersionStrings strings;
  std::string error;
  // The same key twice leaves one entry, holding the later value.
  pack::addVersionString("ProductName=A", strings, error);
  pack::addVersionString("ProductName=B", strings, error);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].second, "B");
}

TEST(Inflate, DecodesFixedAndDynamicBlocksAndRefusesDamage) {
  std::string text;
  // 3000 characters picked from a 13-character alphabet by a fixed formula; each of the three
  // streams must inflate to exactly this text.
  for (int i = 0; i < 3000; i++) text += "abcdefgh ijk\n"[(i * i + i / 7) % 13];
  for (const Bytes& stream : {Bytes(std::begin(kDynamicStream), std::end(kDynamicStream)),
                              Bytes(std::begin(kFixedStream), std::end(kFixedStream)),
                              zlibStored(Bytes(text.begin(), text.end()))}) {
    Bytes out;
    std::string error;
    // The output limit is exactly the text's length.
    ASSERT_TRUE(pack::inflateZlib(stream.data(), stream.size(), 3000, out, error)) << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
    // One byte less of room: refused, never more written.
    EXPECT_FALSE(pack::inflateZlib(stream.data(), stream.size(), 2999, out, error));
    EXPECT_LE(out.size(), 2999u);
    // Cut anywhere, or a byte changed: refused (the check catches what the
    // codes do not).
    for (size_t cut = 0; cut < stream.size(); cut++)
      EXPECT_FALSE(pack::inflateZlib(stream.data(), cut, 1 << 20, out, error)) << cut;
    // (Stored blocks have padding bits that may change freely.)
    for (size_t at = 2; stream.size() < 3000 && at < stream.size(); at += 3) {
      Bytes damaged = stream;
      damaged[at] ^= 0x10;
      EXPECT_FALSE(pack::inflateZlib(damaged.data(), damaged.size(), 1 << 20, out, error)) << at;
    }
  }
}

TEST(PngDecoder, EveryColourTypeAndDepth) {
  // 5 x 3 pictures whose samples run through the depth's range.
  struct Case {
    uint8_t colourType, depth;
  } cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colourType) + "/" + std::to_string(c.depth));
    // Samples per pixel: colour type 2 (RGB) has 3, 4 (grey with alpha) 2, 6 (RGBA) 4, and grey or
    // palette 1.
    const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
    const uint32_t width = 5, height = 6, maxSample = (1u << c.depth) - 1;
    PngSource source{width, height, c.depth, c.colourType, {}, {}, {}};
    // Bits per row, rounded up to whole bytes: 5 one-bit samples take 1 byte, 5 RGB 16-bit pixels
    // take 30.
    const size_t rowBytes = (width * channels * c.depth + 7) / 8;
    source.rows.assign(rowBytes * height, 0);
    // Palette indices stay below 6, the palette's length; other samples run over 0 to maxSample.
    auto sampleOf = [&](uint32_t x, uint32_t y, int ch) { return (x * 7 + y * 13 + uint32_t(ch) * 5) % (c.colourType == 3 ? std::min(maxSample + 1, 6u) : maxSample + 1); };
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++)
        for (int ch = 0; ch < channels; ch++) {
          uint32_t v = sampleOf(x, y, ch);
          // Samples below 8 bits are packed from the top of each byte. At depth 2, sample index 3
          // starts at bit 6, lands in byte 0, and is shifted by 8 - 2 - 6 = 0.
          size_t index = size_t(x) * channels + ch, bit = index * c.depth;
          uint8_t* row = &source.rows[y * rowBytes];
          // 16-bit samples are stored big-endian.
          if (c.depth == 16) row[2 * index] = static_cast<uint8_t>(v >> 8), row[2 * index + 1] = static_cast<uint8_t>(v);
          else row[bit / 8] |= static_cast<uint8_t>(v << (8 - c.depth - bit % 8));
        }
    if (c.colourType == 3)
      for (int i = 0; i < 6; i++) source.palette.insert(source.palette.end(), {uint8_t(i * 40), uint8_t(255 - i * 40), uint8_t(i)});
    Bytes file = pngFile(source);
    pack::RgbaPicture picture;
    std::string error;
    // 1000 is the size limit passed to the decoder, far above 5 x 6.
    ASSERT_TRUE(pack::decodePng(file.data(), file.size(), 1000, picture, error)) << error;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    // 16-bit samples keep their high byte; smaller depths are scaled to 0..255, so 4-bit 5 becomes
    // 5 * 255 / 15 = 85.
    auto to8 = [&](uint32_t v) { return c.depth == 16 ? v >> 8 : v * 255 / maxSample; };
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        const uint8_t* p = &picture.pixels[(y * width + x) * 4];
        uint32_t expected[4];
        if (c.colourType == 3) {
          uint32_t i = sampleOf(x, y, 0);
          // A palette pixel is its entry's colour, fully opaque.
          expected[0] = i * 40, expected[1] = 255 - i * 40, expected[2] = i, expected[3] = 255;
        } else if (c.colourType == 0 || c.colourType == 4) {
          expected[0] = expected[1] = expected[2] = to8(sampleOf(x, y, 0));
          expected[3] = c.colourType == 4 ? to8(sampleOf(x, y, 1)) : 255;
        } else {
          for (int ch = 0; ch < 3; ch++) expected[ch] = to8(sampleOf(x, y, ch));
          expected[3] = c.colourType == 6 ? to8(sampleOf(x, y, 3)) : 255;
        }
        for (int ch = 0; ch < 4; ch++) EXPECT_EQ(p[ch], expected[ch]) << x << "," << y << " channel " << ch;
      }
  }
}

TEST(PngDecoder, RefusedFiles) {
  PngSource source{4, 4, 8, 2, Bytes(48, 7), {}, {}};
  Bytes good = pngFile(source);
  pack::RgbaPicture picture;
  std::string error;
  ASSERT_TRUE(pack::decodePng(good.data(), good.size(), 100, picture, error)) << error;
  Bytes damagedCrc = good;
  // Flips one bit inside the IHDR chunk's data without updating its CRC.
  damagedCrc[20] ^= 1;  // the width, under the header's CRC
  PngSource interlaced = source;
  interlaced.interlace = 1;
  PngSource huge{100000, 100000, 8, 2, {}, {}, {}};  // header only: refused before any data is read
  // Only the signature and an IHDR of 100000 x 100000, depth 8, RGB; there is no data for the
  // decoder to read.
  Bytes hugeFile = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  {
    Bytes header;
    putBig32(header, huge.width);
    putBig32(header, huge.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    pngChunk(hugeFile, "IHDR", header);
  }
  // A palette picture with no PLTE chunk.
  PngSource noPalette{4, 4, 8, 3, Bytes(16, 0), {}, {}};
  // The palette holds two entries (6 bytes), but every index is 2.
  PngSource outsidePalette{4, 4, 8, 3, Bytes(16, 2), {1, 2, 3, 4, 5, 6}, {}};
  struct Case {
    const char* what;
    Bytes file;
    const char* expected;
  } cases[] = {
      {"damaged CRC", damagedCrc, "CRC"},
      {"interlaced", pngFile(interlaced), "interlaced"},
      {"too large", hugeFile, "too large"},
      {"no palette", pngFile(noPalette), "no palette"},
      {"index outside the palette", pngFile(outsidePalette), "palette does not hold"},
      {"cut short", Bytes(good.begin(), good.end() - 20), "ends early"},
  };
  for (const Case& c : cases) {
    // A size limit of 1 << 20, so "too large" can only come from the 100000 x 100000 header.
    EXPECT_FALSE(pack::decodePng(c.file.data(), c.file.size(), 1 << 20, picture, error)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

// The side picture's bitmap: a PNG of few colours becomes an 8-bit bitmap
// (run-length coded when smaller), one of many a 24-bit one, transparent
// pixels take the dialog's face colour, and a BMP's pixels move next to
// its header.
TEST(SidePicture, BitmapsForThePanel) {
  // Returns a pixel as B | G << 8 | R << 16, the order the DIB stores it, so pure red reads
  // 0xFF0000. A pixel not found in an RLE8 picture reads 0xDEAD.
  auto pixelOf = [](const pack::SidePicture& p, uint32_t x, uint32_t y) -> uint32_t {
    // Reads a plain 8- or 24-bit bottom-up DIB, or an RLE8 one.
    const Bytes& d = p.dib;
    // From the 40-byte info header: bit count at 14, compression at 16, colours used at 32.
    const uint32_t bits = d[14] | d[15] << 8, compression = d[16], colours = d[32] | d[33] << 8;
    // The pixels follow the header and a palette of 4 bytes per colour.
    const size_t pixels = 40 + 4 * size_t(colours);
    // Rows are stored bottom-up, so row 0 of the data is the picture's last line.
    const uint32_t row = p.height - 1 - y;
    auto colour = [&](size_t at) { return uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16; };
    // Plain rows are padded to a multiple of 4 bytes.
    if (bits == 24) return colour(pixels + row * ((p.width * 3 + 3) & ~3u) + 3 * x);
    if (compression == 0) return colour(40 + 4 * size_t(d[pixels + row * ((p.width + 3) & ~3u) + x]));
    size_t at = pixels;
    uint32_t line = 0, column = 0;
    // RLE8 comes as pairs of count and value. A count of 0 with value 1 ends the picture, and with
    // any other value is treated as the end of a line. Each other pair is a run of one palette
    // index.
    while (at + 1 < d.size()) {
      uint8_t count = d[at], value = d[at + 1];
      at += 2;
      if (count == 0) {
        if (value == 1) break;
        line++, column = 0;
        continue;
      }
      if (line == row && x >= column && x < column + count) return colour(40 + 4 * size_t(value));
      column += count;
    }
    return 0xDEADu;
  };
  std::string error;
  // Stripes of 4 colours, half of them half transparent.
  Bytes few = rgbaPng(184, 604, [](uint32_t x, uint32_t y) {
    static const uint32_t colours[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FF80, 0x00000000};
    // Each band is 10 rows high and shifts by one colour every 50 columns, repeating every 40
    // rows.
    return colours[(y / 10 + x / 50) % 4];
  });
  pack::SidePicture picture;
  ASSERT_TRUE(pack::readSidePicture(few.data(), few.size(), picture, error)) << error;
  EXPECT_EQ(picture.dib[14], 8);
  EXPECT_EQ(picture.dib[16], 1);  // run-length coded: long runs
  // The run-length data is under a quarter of the 184 x 604 pixels.
  EXPECT_LT(picture.dib.size(), 184u * 604u / 4);
  EXPECT_EQ(pixelOf(picture, 0, 0), 0xFF0000u);        // red, as blue-green-red bytes
  EXPECT_EQ(pixelOf(picture, 0, 10), 0x00FF00u);
  // Blue at alpha 0x80 over the face colour 0xF0F0F0: blue gives (255 * 128 + 240 * 127) / 255 =
  // 248 = 0xF8, and red and green about 240 * 127 / 255 = 0x78.
  EXPECT_EQ(pixelOf(picture, 0, 20), 0x7878F8u);  // half blue over the face colour
  EXPECT_EQ(pixelOf(picture, 0, 30), 0xF0F0F0u);       // transparent: the face colour
  // The bands repeat every 40 rows, so a pixel matches the one 40 rows above it.
  EXPECT_EQ(pixelOf(picture, 183, 603), pixelOf(picture, 183, 603 - 40));
  // This picture draws no advice.
  EXPECT_EQ(pack::sidePictureAdvice(picture), "");

  // 100 x 100 with red = x, green = y and blue = x ^ y: too many colours for a palette.
  Bytes many = rgbaPng(100, 100, [](uint32_t x, uint32_t y) { return (x << 24) | (y << 16) | ((x ^ y) << 8) | 0xFF; });
  ASSERT_TRUE(pack::readSidePicture(many.data(), many.size(), picture, error)) << error;
  EXPECT_EQ(picture.dib[14], 24);
  EXPECT_EQ(pixelOf(picture, 7, 3), (7u ^ 3u) | 3u << 8 | 7u << 16);
  // For this 100 x 100 picture, the advice mentions stretching.
  EXPECT_NE(pack::sidePictureAdvice(picture).find("stretched"), std::string::npos);

  // Reduced to 16 bits (5-6-5) for a module that would not fit otherwise.
  ASSERT_TRUE(pack::readSidePicture(many.data(), many.size(), picture, error, true)) << error;
  ASSERT_EQ(picture.dib[14], 16);
  // A 40-byte header, 12 bytes that follow it, then 100 rows of 2 bytes per pixel (200 bytes,
  // already a multiple of 4).
  EXPECT_EQ(picture.dib.size(), 40u + 12u + 200u * 100u);
  {
    // Pixel (7, 3) lies in stored row 96 from the top of the data, 2 bytes per pixel.
    const size_t at = 52 + (99 - 3) * 200 + 2 * 7;  // pixel (7, 3), bottom-up rows
    const uint32_t pixel = picture.dib[at] | picture.dib[at + 1] << 8;
    // Each channel is rounded to its width: red 7 gives (217 + 127) / 255 = 1, green 3 gives (189
    // + 127) / 255 = 1, and blue 4 gives (124 + 127) / 255 = 0, so the pixel is 1 << 11 | 1 << 5 =
    // 0x820.
    EXPECT_EQ(pixel, (7u * 31 + 127) / 255 << 11 | (3u * 63 + 127) / 255 << 5 | (4u * 31 + 127) / 255);
  }

  Bytes bmp = bmpFile(20, 30, [](uint32_t x, uint32_t y) { return x << 16 | y << 8 | 0x55; }, 34);
  ASSERT_TRUE(pack::readSidePicture(bmp.data(), bmp.size(), picture, error)) << error;
  // The BMP's pixels are placed right after the 40-byte header: 30 rows of 20 * 3 = 60 bytes.
  EXPECT_EQ(picture.dib.size(), 40u + 60u * 30u);
  // The top-right pixel (19, 29) of the 20 x 30 BMP reads back with blue 0x55, green 29 and red
  // 19.
  EXPECT_EQ(pixelOf(picture, 19, 29), 0x55u | 29u << 8 | 19u << 16);
}

}  // namespace
}  // namespace qbx::test
