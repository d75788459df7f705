/*
 * Converts between a PE resource tree and a flat ResourceTable. readResources finds the tree root
 * within its section and lets TreeReader walk the type, name and language levels recursively,
 * copying each leaf's data out of the file. buildResourceSection groups a table back into the
 * three levels, sorts them, and lays out directories, data entries, names and data in one buffer
 * whose data addresses count from the given rva. find and remove match only numeric types and
 * names, across all languages.
 */
#include "qbxpack/pe_resources.h"

#include <algorithm>
#include <map>

#include "qbxpack/little_endian.h"

namespace qbx::pack {
namespace {

// On a name field this high bit marks a string name; on a target field it marks a subdirectory.
// The low 31 bits are then an offset from the tree root.
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr size_t kMaxEntries = 65536;  // far above any real module's resources

// The order the loader's search expects.
bool idBefore(const ResourceId& a, const ResourceId& b) {
  // String ids sort before numeric ones. Strings compare by UTF-16 code units and numbers in
  // ascending order.
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  if (!a.text.empty()) return a.text < b.text;
  return a.number < b.number;
}

class TreeReader {
 public:
  TreeReader(const std::vector<uint8_t>& file, size_t root, size_t size, ResourceTable& table, const PeImage& image)
      : f_(file), root_(root), size_(size), table_(table), image_(image) {}

  // offset counts from the tree root and must leave room for a 16-byte directory header within
  // size_. Depth 0 holds types, 1 names and 2 languages; path carries the type and name chosen at
  // the levels above.
  bool level(uint32_t offset, int depth, Resource& path, std::string& error) {
    if (offset > size_ || size_ - offset < 16) return error = "the resource tree is damaged", false;
    const size_t directory = root_ + offset;
    // The named and numbered counts at +12 and +14 together give the 8-byte entries that follow
    // the header.
    const size_t count = size_t(get16(f_, directory + 12)) + get16(f_, directory + 14);
    if ((size_ - offset - 16) / 8 < count) return error = "the resource tree is damaged", false;
    for (size_t i = 0; i < count; i++) {
      const size_t entry = directory + 16 + 8 * i;
      const uint32_t name = get32(f_, entry), target = get32(f_, entry + 4);
      ResourceId id;
      if ((name & kSubdirectory) != 0) {
        const uint32_t at = name & ~kSubdirectory;
        // A string name is a 16-bit length followed by that many UTF-16 units; for example, length
        // 4 needs 2 + 8 bytes before size_.
        if (at > size_ || size_ - at < 2) return error = "the resource tree is damaged", false;
        const size_t length = get16(f_, root_ + at);
        if ((size_ - at - 2) / 2 < length) return error = "the resource tree is damaged", false;
        for (size_t c = 0; c < length; c++) id.text.push_back(static_cast<char16_t>(get16(f_, root_ + at + 2 + 2 * c)));
        if (id.text.empty()) return error = "the resource tree is damaged", false;
      } else {
        id.number = name;
      }
      const bool isDirectory = (target & kSubdirectory) != 0;
      // Levels 0 and 1 must point to subdirectories and level 2 to data entries, which fixes the
      // depth at three and bounds the recursion.
      if (isDirectory != (depth < 2)) return error = "the resource tree is damaged", false;
      if (depth == 0) path.type = id;
      if (depth == 1) path.name = id;
      if (depth < 2) {
        if (!level(target & ~kSubdirectory, depth + 1, path, error)) return false;
        continue;
      }
      // Language ids must be numbers that fit in 16 bits.
      if (id.number > 0xFFFF || !id.text.empty()) return error = "the resource tree is damaged", false;
      path.language = id.number;
      if (target > size_ || size_ - target < 16) return error = "the resource tree is damaged", false;
      // A data entry holds the data's rva, its size and its code page. The rva is mapped back
      // through the section table, not the tree root.
      const uint32_t dataRva = get32(f_, root_ + target), dataSize = get32(f_, root_ + target + 4);
      size_t at = 0;
      // Zero-length data skips the lookup and copies nothing.
      if (dataSize != 0 && !image_.fileOffset(dataRva, dataSize, at))
        return error = "a resource's data lies outside the executable", false;
      // Leaves are counted across the whole walk, which bounds the table even when several entries
      // point to the same directory.
      if (++entries_ > kMaxEntries) return error = "the resource tree has too many entries", false;
      Resource resource = path;
      resource.codePage = get32(f_, root_ + target + 8);
      resource.data.assign(f_.begin() + static_cast<std::ptrdiff_t>(at),
                           f_.begin() + static_cast<std::ptrdiff_t>(at + dataSize));
      table_.entries.push_back(std::move(resource));
    }
    return true;
  }

 private:
  const std::vector<uint8_t>& f_;
  size_t root_, size_;
  ResourceTable& table_;
  const PeImage& image_;
  size_t entries_ = 0;
};

}  // namespace

Resource* ResourceTable::find(uint32_t type, uint32_t name) {
  for (Resource& r : entries)
    if (r.type.is(type) && r.name.is(name)) return &r;
  return nullptr;
}

const Resource* ResourceTable::find(uint32_t type, uint32_t name) const {
  // The const overload reuses the mutable search, which changes no entry.
  return const_cast<ResourceTable*>(this)->find(type, name);
}

size_t ResourceTable::remove(uint32_t type, uint32_t name) {
  const size_t before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const Resource& r) { return r.type.is(type) && r.name.is(name); }),
                entries.end());
  // Returns the number of entries removed, 0 when none matched.
  return before - entries.size();
}

bool readResources(const PeImage& image, const std::vector<uint8_t>& file, ResourceTable& table,
                   std::string& error) {
  table.entries.clear();
  uint32_t rva = 0, size = 0;
  image.directory(PeResourceDirectory, rva, size);
  // A module without a resource directory gives an empty table and success.
  if (rva == 0) return true;
  // The tree's offsets count from its root and stay within its section.
  size_t root = 0;
  uint32_t span = 0;
  for (const PeSection& s : image.sections())
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) span = s.rawSize - (rva - s.virtualAddress);
  if (span < 16 || !image.fileOffset(rva, span, root)) return error = "the resource tree is damaged", false;
  TreeReader reader(file, root, span, table, image);
  Resource path;
  return reader.level(0, 0, path, error);
}

// Entries are grouped by type and name in first-seen order, each with its own language map, and
// then both levels are sorted with idBefore. std::map already keeps the languages ascending.
std::vector<uint8_t> buildResourceSection(const ResourceTable& table, uint32_t rva) {
  // types -> names -> languages -> entry index
  using Languages = std::map<uint32_t, size_t>;
  struct Named {
    ResourceId name;
    Languages languages;
  };
  struct Typed {
    ResourceId type;
    std::vector<Named> names;
  };
  std::vector<Typed> types;
  for (size_t i = 0; i < table.entries.size(); i++) {
    const Resource& r = table.entries[i];
    auto t = std::find_if(types.begin(), types.end(), [&](const Typed& x) { return x.type == r.type; });
    if (t == types.end()) t = types.insert(types.end(), Typed{r.type, {}});
    auto n = std::find_if(t->names.begin(), t->names.end(), [&](const Named& x) { return x.name == r.name; });
    if (n == t->names.end()) n = t->names.insert(t->names.end(), Named{r.name, {}});
    n->languages[r.language] = i;  // a later duplicate replaces an earlier one
  }
  std::sort(types.begin(), types.end(), [](const Typed& a, const Typed& b) { return idBefore(a.type, b.type); });
  for (Typed& t : types)
    std::sort(t.names.begin(), t.names.end(), [](const Named& a, const Named& b) { return idBefore(a.name, b.name); });

  // Sizes: every directory, then the data entries, the names, the data.
  auto directorySize = [](size_t entries) { return 16 + 8 * entries; };
  // All directories come first, then 16-byte data entries, then names, then data. For example, one
  // type with one name in two languages takes 24 + 24 + 32 = 80 bytes of directories and 32 bytes
  // of data entries.
  size_t directories = directorySize(types.size()), dataEntries = 0, names = 0;
  auto nameSize = [](const ResourceId& id) { return id.text.empty() ? 0 : 2 + 2 * id.text.size(); };
  for (const Typed& t : types) {
    directories += directorySize(t.names.size());
    names += nameSize(t.type);
    for (const Named& n : t.names) {
      directories += directorySize(n.languages.size());
      names += nameSize(n.name);
      dataEntries += 16 * n.languages.size();
    }
  }
  auto align8 = [](size_t v) { return (v + 7) & ~size_t(7); };
  // Names are packed at 2-byte steps; the whole header block is padded to 8 bytes before any data.
  std::vector<uint8_t> out(align8(directories + dataEntries + names), 0);
  size_t nextDirectory = 0, nextDataEntry = directories, nextName = directories + dataEntries;

  // A numeric id is returned as is. A string id is written at nextName and returned as its offset
  // with the high bit set.
  auto writeName = [&](const ResourceId& id) -> uint32_t {
    if (id.text.empty()) return id.number;
    const size_t at = nextName;
    put16(out, at, static_cast<uint32_t>(id.text.size()));
    for (size_t c = 0; c < id.text.size(); c++) put16(out, at + 2 + 2 * c, id.text[c]);
    nextName += nameSize(id);
    return static_cast<uint32_t>(at) | kSubdirectory;
  };
  // Directories are reserved in call order. Each is begun before its children, so a child always
  // follows its parent.
  auto beginDirectory = [&](size_t named, size_t numbered) {
    const size_t at = nextDirectory;
    put16(out, at + 12, static_cast<uint32_t>(named));
    put16(out, at + 14, static_cast<uint32_t>(numbered));
    nextDirectory += directorySize(named + numbered);
    return at;
  };
  auto countNamed = [](const auto& list, auto idOf) {
    size_t named = 0;
    for (const auto& item : list) named += idOf(item).text.empty() ? 0 : 1;
    return named;
  };
  // Breadth first is not needed: a directory's children come after it.
  const size_t typeNamed = countNamed(types, [](const Typed& t) -> const ResourceId& { return t.type; });
  // Because idBefore puts strings first, the named entries are exactly the leading ones, as the
  // header's two counts require.
  const size_t root = beginDirectory(typeNamed, types.size() - typeNamed);
  for (size_t ti = 0; ti < types.size(); ti++) {
    const Typed& t = types[ti];
    const size_t named = countNamed(t.names, [](const Named& n) -> const ResourceId& { return n.name; });
    const size_t typeDirectory = beginDirectory(named, t.names.size() - named);
    put32(out, root + 16 + 8 * ti, writeName(t.type));
    put32(out, root + 16 + 8 * ti + 4, static_cast<uint32_t>(typeDirectory) | kSubdirectory);
    for (size_t ni = 0; ni < t.names.size(); ni++) {
      const Named& n = t.names[ni];
      // Language directories hold only numeric entries.
      const size_t nameDirectory = beginDirectory(0, n.languages.size());
      put32(out, typeDirectory + 16 + 8 * ni, writeName(n.name));
      put32(out, typeDirectory + 16 + 8 * ni + 4, static_cast<uint32_t>(nameDirectory) | kSubdirectory);
      size_t li = 0;
      for (const auto& [language, index] : n.languages) {
        const Resource& r = table.entries[index];
        const size_t dataEntry = nextDataEntry;
        nextDataEntry += 16;
        put32(out, nameDirectory + 16 + 8 * li, language);
        put32(out, nameDirectory + 16 + 8 * li + 4, static_cast<uint32_t>(dataEntry));
        li++;
        // The data itself goes at the end, 8-aligned.
        out.resize(align8(out.size()), 0);
        // The data rva is the section address plus the data's padded offset in the buffer. For
        // example, with rva 0x9000 and a buffer of 0x5C bytes, padding gives 0x60, so the rva is
        // 0x9060.
        put32(out, dataEntry, rva + static_cast<uint32_t>(out.size()));
        put32(out, dataEntry + 4, static_cast<uint32_t>(r.data.size()));
        put32(out, dataEntry + 8, r.codePage);
        out.insert(out.end(), r.data.begin(), r.data.end());
      }
    }
  }
  out.resize(align8(out.size()), 0);
  return out;
}

}  // namespace qbx::pack
