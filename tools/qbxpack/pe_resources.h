// The resources of a PE executable as a flat list (type, name, language,
// data), read from the three-level resource tree and written back as one.
// The reader takes the tree apart without trusting it: every offset is
// checked, the depth is fixed at three, and the number of entries bounded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qbxpack/pe_image.h"

namespace qbx::pack {

// A resource type or name: a number, or a UTF-16 string.
struct ResourceId {
  uint32_t number = 0;
  std::u16string text;  // when not empty, the id is this string

  static ResourceId of(uint32_t n) { return ResourceId{n, {}}; }
  bool is(uint32_t n) const { return text.empty() && number == n; }
  bool operator==(const ResourceId& o) const { return number == o.number && text == o.text; }
};

// Standard resource types.
enum : uint32_t {
  RtIcon = 3,
  RtBitmap = 2,
  RtGroupIcon = 14,
  RtVersion = 16,
  RtManifest = 24,
};

struct Resource {
  ResourceId type, name;
  uint32_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

struct ResourceTable {
  std::vector<Resource> entries;

  // The first entry of a type and name (any language), or null.
  Resource* find(uint32_t type, uint32_t name);
  const Resource* find(uint32_t type, uint32_t name) const;
  // Removes every entry of a type and name; how many went.
  size_t remove(uint32_t type, uint32_t name);
};

// Reads the resources of image (parsed from file). False with a reason when
// the tree is damaged.
bool readResources(const PeImage& image, const std::vector<uint8_t>& file, ResourceTable& table,
                   std::string& error);

// The resource section's bytes for the table, placed at address rva:
// directories, data entries, names, then the data, each item on an 8-byte
// boundary. Entries of each directory come sorted as the loader searches
// them (names first, by their characters; then numbers, ascending).
std::vector<uint8_t> buildResourceSection(const ResourceTable& table, uint32_t rva);

}  // namespace qbx::pack
