/*
 * Replaces a Windows module copy's icon, side-picture bitmap and version resource with an author's
 * own, working on a parsed resource table. brandModule checks that the bytes are a Windows qbxsfx
 * module, reads its PE image and resources, swaps table entries through replaceIcon and
 * replaceResource, then rebuilds the resource section into a copy. When that copy ends past the
 * archive's latest start and the picture can be reduced, the picture is stored again in fewer bits
 * and the section rebuilt. The copy must still identify with the same kind, version and manifest
 * before it replaces the caller's bytes.
 */
#include "qbxpack/module_branding.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "qbxpack/icon_file.h"
#include "qbxpack/module_identity.h"
#include "qbxpack/pe_image.h"
#include "qbxpack/pe_resources.h"
#include "qbxpack/side_picture.h"
#include "qbxpack/little_endian.h"

namespace qbx::pack {
namespace {

// An author's file, at most limit bytes (a bound on what a mistaken path,
// a disk image say, makes us read; what fits in front of the archive is
// checked on the result).
bool readFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return error = "cannot read \"" + path + "\"", false;
  out.clear();
  uint8_t buffer[65536];
  size_t got;
  // Reads in 64 KiB pieces and stops once more than limit bytes are gathered, so an oversized file
  // costs at most limit plus one piece before it is refused below.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && out.size() <= limit)
    out.insert(out.end(), buffer, buffer + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return error = "cannot read \"" + path + "\"", false;
  if (out.size() > limit) return error = "\"" + path + "\" is larger than 64 MiB", false;
  return true;
}

// The RT_ICON ids a group directory lists.
std::set<uint32_t> iconsOfGroup(const std::vector<uint8_t>& group) {
  std::set<uint32_t> ids;
  // A group directory is a 6-byte header with the entry count at offset 4, then 14-byte entries
  // whose icon id sits at offset 12. Entries past the data are dropped: a count of 3 in 34 bytes
  // yields two ids.
  if (group.size() < 6) return ids;
  const size_t count = get16(group, 4);
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); i++) ids.insert(get16(group, 6 + 14 * i + 12));
  return ids;
}

// The language of an existing resource, or US English for a new one.
uint32_t languageOf(const Resource* existing) { return existing != nullptr ? existing->language : 0x409; }

void replaceIcon(ResourceTable& table, const std::vector<IconImage>& images) {
  const Resource* group = table.find(RtGroupIcon, kModuleIconGroup);
  const uint32_t language = languageOf(group);
  // The old group's images go unless another group lists them too.
  std::set<uint32_t> old = group != nullptr ? iconsOfGroup(group->data) : std::set<uint32_t>();
  for (const Resource& r : table.entries)
    if (r.type.is(RtGroupIcon) && !r.name.is(kModuleIconGroup))
      for (uint32_t id : iconsOfGroup(r.data)) old.erase(id);
  table.remove(RtGroupIcon, kModuleIconGroup);
  for (uint32_t id : old) table.remove(RtIcon, id);
  // New icons are numbered one past the highest numeric RT_ICON id left after the removals,
  // starting at 1. If another group still keeps icons 1 to 3, the images get 4, 5 and so on, so no
  // id collides; string-named icons are not counted.
  uint32_t firstId = 1;
  for (const Resource& r : table.entries)
    if (r.type.is(RtIcon) && r.name.text.empty()) firstId = std::max(firstId, r.name.number + 1);
  for (size_t i = 0; i < images.size(); i++) {
    Resource icon;
    icon.type = ResourceId::of(RtIcon);
    icon.name = ResourceId::of(firstId + static_cast<uint32_t>(i));
    icon.language = language;
    icon.data = images[i].data;
    table.entries.push_back(std::move(icon));
  }
  Resource directory;
  directory.type = ResourceId::of(RtGroupIcon);
  directory.name = ResourceId::of(kModuleIconGroup);
  directory.language = language;
  // The directory is given firstId, the id the first image was stored under, narrowed to 16 bits.
  directory.data = iconGroupData(images, static_cast<uint16_t>(firstId));
  table.entries.push_back(std::move(directory));
}

// Puts data as the only resource of a type and name (in the language the
// old one had).
void replaceResource(ResourceTable& table, uint32_t type, uint32_t name, std::vector<uint8_t> data) {
  // The language is looked up before remove, since the old entry is gone after it.
  const uint32_t language = languageOf(table.find(type, name));
  table.remove(type, name);
  Resource r;
  r.type = ResourceId::of(type);
  r.name = ResourceId::of(name);
  r.language = language;
  r.data = std::move(data);
  table.entries.push_back(std::move(r));
}

}  // namespace

bool brandModule(std::vector<uint8_t>& module, const BrandingOptions& options, std::vector<std::string>& warnings,
                 std::string& error) {
  constexpr size_t kLimit = 524272;  // where the archive must start at the latest
  const ModuleIdentity before = identifyModule(module.data(), module.size());
  if (!before.isModule) return error = "the module is not a qbxsfx module: it is " + before.reason, false;
  // Branding needs a PE resource section, so modules of other kinds are refused before any
  // parsing.
  if (before.kind != ModuleKind::Windows64 && before.kind != ModuleKind::Windows32)
    return error = "--icon, --logo and --version-info brand a Windows module; this one is for " +
                   std::string(moduleKindName(before.kind)), false;

  PeImage image;
  ResourceTable table;
  if (!image.parse(module, error) || !readResources(image, module, table, error)) {
    error = "the module's resources cannot be read: " + error;
    return false;
  }
  std::vector<uint8_t> bytes, pictureFile;
  SidePicture picture;
  if (!options.iconFile.empty()) {
    std::vector<IconImage> images;
    if (!readFile(options.iconFile, 64u << 20, bytes, error)) return false;
    if (!readIconFile(bytes.data(), bytes.size(), images, error)) return error = "\"" + options.iconFile + "\": " + error, false;
    replaceIcon(table, images);
  }
  if (!options.sidePictureFile.empty()) {
    if (!readFile(options.sidePictureFile, 64u << 20, pictureFile, error)) return false;
    if (!readSidePicture(pictureFile.data(), pictureFile.size(), picture, error))
      return error = "\"" + options.sidePictureFile + "\": " + error, false;
    std::string advice = sidePictureAdvice(picture);
    if (!advice.empty()) warnings.push_back(advice);
    replaceResource(table, RtBitmap, kModuleBitmap, picture.dib);
  }
  if (!options.versionStrings.empty()) {
    // The strings are applied onto the module's own version resource (id 1) when it has one, else
    // onto an empty one.
    const Resource* existing = table.find(RtVersion, 1);
    std::vector<uint8_t> version;
    if (!applyVersionStrings(existing != nullptr ? existing->data : std::vector<uint8_t>(), options.versionStrings,
                             version, error))
      return false;
    replaceResource(table, RtVersion, 1, std::move(version));
  }

  // Every change goes into this copy, and module is only swapped at the end, so each failure
  // return leaves the caller's bytes as they were.
  std::vector<uint8_t> branded = module;
  if (!image.planResources(error)) return false;
  if (!image.replaceResources(branded, buildResourceSection(table, image.resourceAddress()), error)) return false;
  if (branded.size() > kLimit && picture.reducible) {
    // A picture of many colours in 16 bits rather than 24 may let it fit.
    std::string ignored;
    // The kept file bytes are read again with the final true argument, the bitmap is replaced, and
    // the section is rebuilt from the unbranded bytes.
    readSidePicture(pictureFile.data(), pictureFile.size(), picture, ignored, true);
    replaceResource(table, RtBitmap, kModuleBitmap, picture.dib);
    branded = module;
    if (!image.replaceResources(branded, buildResourceSection(table, image.resourceAddress()), error)) return false;
    // The warning is added only when the smaller picture made the module fit; otherwise the size
    // check below still refuses it.
    if (branded.size() <= kLimit)
      warnings.push_back("the side picture is stored with 16-bit colour (5-6-5): in 24 bits the module would end "
                         "past the first 524272 bytes, where the archive must start");
  }

  // The copy must still be the same module to the packer and within reach
  // of the archive search.
  const ModuleIdentity after = identifyModule(branded.data(), branded.size());
  // The rebuilt section must leave the identity record and the manifest text as they were, so the
  // copy reads with the same kind, version and execution level.
  if (!after.isModule || after.kind != before.kind || after.version != before.version || after.manifest != before.manifest)
    return error = "the branded module no longer reads as the module it was (" +
                   (after.isModule ? after.line() : after.reason) + ")", false;
  if (branded.size() > kLimit)
    return error = "with its new resources the module is " + std::to_string(branded.size()) +
                   " bytes; the archive must start within the first " + std::to_string(kLimit) +
                   " bytes, so the icon or the side picture must be smaller", false;
  module.swap(branded);
  return true;
}

}  // namespace qbx::pack
