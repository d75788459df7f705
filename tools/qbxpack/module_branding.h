// Branding a Windows module copy: the author's icon (group 100), side
// picture (bitmap 101) and file properties (the version resource) in place
// of the module's own, with everything else the module carries (dialogs,
// string table, manifest, identity record, a translated-message block
// behind the image) left as it was. The module file itself is never
// changed: only the copy written in front of the archive.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qbxpack/version_resource.h"

namespace qbx::pack {

constexpr uint32_t kModuleIconGroup = 100;
constexpr uint32_t kModuleBitmap = 101;

struct BrandingOptions {
  std::string iconFile;        // .ico; empty: the module's icon stays
  std::string sidePictureFile;  // BMP or PNG; empty: the module's picture stays
  VersionStrings versionStrings;

  bool any() const { return !iconFile.empty() || !sidePictureFile.empty() || !versionStrings.empty(); }
};

// Brands module (a whole Windows module's bytes) in place. False with a
// reason, module unchanged, when a file cannot be read or is not what it
// should be, or the module cannot take new resources. Warnings (a side
// picture of another shape than the panel) are added to warnings.
bool brandModule(std::vector<uint8_t>& module, const BrandingOptions& options, std::vector<std::string>& warnings,
                 std::string& error);

}  // namespace qbx::pack
