/*
 * Reads, edits and rewrites a Windows version resource as a tree of Node records. parseTree checks
 * the root VS_VERSION_INFO node and its fixed-info signature, and it requires a StringFileInfo
 * node with at least one table. applyVersionStrings and readVersionStrings rely on that table, or
 * on the one freshTree builds, when they take the first table without further checks. Strings
 * checked by addVersionString are converted to UTF-16 and replace or join that table's entries. A
 * FileVersion or ProductVersion string also sets the matching numeric words of the fixed info.
 * writeNode then serialises the tree and recomputes every length.
 */
#include "qbxpack/version_resource.h"

#include <algorithm>
#include <cstring>

#include "qbxpack/little_endian.h"

namespace qbx::pack {

// Ends with nullptr; addVersionString walks it both to accept a key and to list the keys in its
// error message.
const char* const kVersionKeys[] = {"ProductName",    "CompanyName",     "FileDescription", "FileVersion",
                                    "ProductVersion", "LegalCopyright",  "LegalTrademarks", "Comments",
                                    "InternalName",   "OriginalFilename", "PrivateBuild",   "SpecialBuild",
                                    nullptr};

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
// The fixed-info block is 13 little-endian 32-bit words; parseTree rejects a root value of any
// other size.
constexpr size_t kFixedSize = 52;
// Counted in UTF-16 units after conversion, so a character outside the Basic Multilingual Plane
// counts twice.
constexpr size_t kMaxValue = 4096;  // characters of one string: far above any property Explorer shows

// One node of the version tree: length, value length, type, key, value,
// children, each part on a 4-byte boundary.
struct Node {
  std::u16string key;
  uint16_t type = 1;  // 1 text, 0 binary
  std::vector<uint8_t> value;
  uint16_t valueLength = 0;  // as stored: characters for text, bytes for binary
  std::vector<Node> children;
};

bool parseNode(const uint8_t* data, size_t size, Node& node, int depth) {
  // Six bytes hold the three 16-bit header fields. The depth cap bounds recursion to the root and
  // four levels below it.
  if (size < 6 || depth > 4) return false;
  const size_t length = get16(data);
  // The stored length covers header, key, value and children, and it may not run past the bytes
  // the parent still has.
  if (length < 6 || length > size) return false;
  node.valueLength = static_cast<uint16_t>(get16(data + 2));
  node.type = static_cast<uint16_t>(get16(data + 4));
  size_t at = 6;
  for (;;) {
    // The key is UTF-16 up to a zero unit, and that unit must lie inside the node.
    if (at + 2 > length) return false;
    const char16_t c = static_cast<char16_t>(get16(data + at));
    at += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  // Alignment is relative to the node's start: for "VS_VERSION_INFO", 15 units plus the terminator
  // end at 6 + 32 = 38, which rounds up to 40.
  at = (at + 3) & ~size_t(3);
  // A text value's length counts UTF-16 units, so it is doubled to get bytes; a binary length is
  // already in bytes.
  const size_t valueBytes = node.type == 1 ? 2 * size_t(node.valueLength) : node.valueLength;
  if (at > length || length - at < valueBytes) {
    // Some compilers count text values in bytes; take what is there.
    if (node.type != 1 || at > length || length - at < node.valueLength) return false;
  }
  // taken is the value size cut to what remains in the node, so value never reads past length.
  const size_t taken = std::min(valueBytes, length - std::min(at, length));
  node.value.assign(data + at, data + at + taken);
  at = (at + taken + 3) & ~size_t(3);
  // Fewer than six bytes left cannot hold a child header, so they are treated as padding.
  while (at + 6 <= length) {
    Node child;
    if (!parseNode(data + at, length - at, child, depth + 1)) return false;
    // Steps by the child's own stored length, rounded up to the next 4-byte boundary.
    at = (at + get16(data + at) + 3) & ~size_t(3);
    node.children.push_back(std::move(child));
  }
  return true;
}

// Pads out to a 4-byte boundary, then writes header, key, value and children. The total length is
// patched in last, after the children, and it excludes padding after the final child.
void writeNode(const Node& node, std::vector<uint8_t>& out) {
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto pad = [&] { out.resize((out.size() + 3) & ~size_t(3), 0); };
  pad();
  const size_t start = out.size();
  out.resize(start + 6, 0);
  // The stored value length is recomputed from value. For text it is the bytes halved, so the two
  // zero bytes textNode appends count as one character.
  put16(start + 2, node.type == 1 ? static_cast<uint32_t>(node.value.size() / 2) : static_cast<uint32_t>(node.value.size()));
  put16(start + 4, node.type);
  for (char16_t c : node.key) out.push_back(static_cast<uint8_t>(c)), out.push_back(static_cast<uint8_t>(c >> 8));
  out.push_back(0), out.push_back(0);
  pad();
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) writeNode(child, out);
  put16(start, static_cast<uint32_t>(out.size() - start));
}

// Widens each byte unchanged into one UTF-16 unit, which is a correct conversion for the ASCII
// keys passed here.
std::u16string u16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// UTF-8 to UTF-16; false when the text is not valid UTF-8.
bool utf8To16(const std::string& text, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t code;
    size_t extra;
    // Lead bytes C0, C1 and F5 to FF are refused, which rules out overlong two-byte forms and
    // leads beyond the four-byte range.
    if (c < 0x80) code = c, extra = 0;
    else if (c >= 0xC2 && c < 0xE0) code = c & 0x1F, extra = 1;
    else if (c >= 0xE0 && c < 0xF0) code = c & 0x0F, extra = 2;
    else if (c >= 0xF0 && c < 0xF5) code = c & 0x07, extra = 3;
    else return false;
    // Enough continuation bytes must follow the lead byte within the text.
    if (text.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; k++) {
      const uint8_t b = static_cast<uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      code = code << 6 | (b & 0x3F);
    }
    // Overlong three- and four-byte forms, values above U+10FFFF and encoded surrogates are
    // refused.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D (0xD800 + 0x3D) and DE00
    // (0xDC00 + 0x200).
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

std::string utf16To8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t code = text[i];
    // A high surrogate followed by a low one is combined. An unpaired surrogate falls through and
    // is written as a three-byte sequence.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// "1.2.3.4" and "2.0 beta" give their leading numbers (missing parts 0);
// false when the text does not start with a number of at most 65535.
bool leadingVersion(const std::string& text, uint16_t parts[4]) {
  size_t at = 0;
  for (int p = 0; p < 4; p++) parts[p] = 0;
  for (int p = 0; p < 4; p++) {
    // A missing part after a dot ends the scan: "1." yields {1,0,0,0} and true, while text with no
    // leading digit yields false.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return p > 0;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
      if (value > 65535) return false;
    }
    parts[p] = static_cast<uint16_t>(value);
    // Anything other than a dot after the digits stops parsing, so "2.0 beta" gives {2,0,0,0};
    // anything after a fourth part is ignored.
    if (at >= text.size() || text[at] != '.') return true;
    at++;
  }
  return true;
}

void putFixedVersion(std::vector<uint8_t>& fixed, size_t at, const uint16_t parts[4]) {
  const uint32_t ms = uint32_t(parts[0]) << 16 | parts[1], ls = uint32_t(parts[2]) << 16 | parts[3];
  for (int b = 0; b < 4; b++) {
    fixed[at + size_t(b)] = static_cast<uint8_t>(ms >> (8 * b));
    fixed[at + 4 + size_t(b)] = static_cast<uint8_t>(ls >> (8 * b));
  }
}

Node textNode(const std::u16string& key, const std::u16string& value) {
  Node node;
  node.key = key;
  node.type = 1;
  for (char16_t c : value) node.value.push_back(static_cast<uint8_t>(c)), node.value.push_back(static_cast<uint8_t>(c >> 8));
  // The value ends with a zero unit, which writeNode counts in the value length.
  node.value.push_back(0), node.value.push_back(0);
  return node;
}

// A version resource for a module that has none: US English, Unicode.
Node freshTree() {
  Node root;
  root.key = u16("VS_VERSION_INFO");
  root.type = 0;
  root.value.assign(kFixedSize, 0);
  // These are the first ten of the fixed info's thirteen words; the rest stay zero, and so do all
  // version numbers until a version string sets them.
  const uint32_t fields[] = {kFixedSignature, 0x00010000u, 0, 0, 0, 0, 0x3F, 0, 0x00040004u /* NT, Win32 */, 1 /* app */};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
    for (int b = 0; b < 4; b++) root.value[4 * i + size_t(b)] = static_cast<uint8_t>(fields[i] >> (8 * b));
  Node strings;
  strings.key = u16("StringFileInfo");
  Node table;
  // The table key pairs language 0409 with code page 04b0, matching the Translation value below.
  table.key = u16("040904b0");
  strings.children.push_back(table);
  Node vars;
  vars.key = u16("VarFileInfo");
  Node translation;
  translation.key = u16("Translation");
  translation.type = 0;
  // Two little-endian words, 0x0409 and 0x04B0, the same pair as the string table's key.
  translation.value = {0x09, 0x04, 0xB0, 0x04};
  vars.children.push_back(translation);
  root.children.push_back(strings);
  root.children.push_back(vars);
  return root;
}

// Returns the first child whose key matches, or nullptr when none does.
Node* child(Node& node, const char* key) {
  for (Node& c : node.children)
    if (c.key == u16(key)) return &c;
  return nullptr;
}

bool parseTree(const std::vector<uint8_t>& data, Node& root) {
  // The signature is compared as its low word 0x04BD then its high word 0xFEEF, the little-endian
  // order of the first fixed-info word.
  if (!parseNode(data.data(), data.size(), root, 0) || root.key != u16("VS_VERSION_INFO") ||
      root.value.size() != kFixedSize || get16(root.value.data()) != (kFixedSignature & 0xFFFF) ||
      get16(root.value.data() + 2) != (kFixedSignature >> 16))
    return false;
  Node* strings = child(root, "StringFileInfo");
  // Callers take children.front() of this node without further checks, so a resource with no
  // string table is treated as damaged.
  return strings != nullptr && !strings->children.empty();
}

}  // namespace

bool addVersionString(const std::string& keyValue, VersionStrings& strings, std::string& error) {
  const size_t equals = keyValue.find('=');
  // An empty key (text starting with '=') is refused like a missing '='; an empty value is
  // accepted.
  if (equals == std::string::npos || equals == 0) return error = "--version-info takes KEY=VALUE, not '" + keyValue + "'", false;
  const std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
  bool known = false;
  for (const char* const* k = kVersionKeys; *k != nullptr; k++) known = known || key == *k;
  if (!known) {
    error = "--version-info: unknown key '" + key + "' (the keys are";
    for (const char* const* k = kVersionKeys; *k != nullptr; k++) error += std::string(k == kVersionKeys ? " " : ", ") + *k;
    error += ")";
    return false;
  }
  std::u16string wide;
  // The value is checked in UTF-16. Its length is compared with kMaxValue, and each unit below
  // 0x20 is refused, which includes tabs and line breaks.
  if (!utf8To16(value, wide)) return error = "--version-info: the value of " + key + " is not valid UTF-8", false;
  if (wide.size() > kMaxValue) return error = "--version-info: the value of " + key + " is longer than 4096 characters", false;
  for (char16_t c : wide)
    if (c < 0x20) return error = "--version-info: the value of " + key + " holds a control character", false;
  uint16_t parts[4];
  // Only FileVersion and ProductVersion need leading numbers, since they also feed the fixed info.
  if ((key == "FileVersion" || key == "ProductVersion") && !leadingVersion(value, parts))
    return error = "--version-info: " + key + " must start with a version number such as 1.2.0 (each part at most 65535), not '" + value + "'", false;
  // A repeated key overwrites the earlier value in place and keeps its first position in the list.
  for (auto& entry : strings)
    if (entry.first == key) return entry.second = value, true;
  strings.emplace_back(key, value);
  return true;
}

bool applyVersionStrings(const std::vector<uint8_t>& existing, const VersionStrings& strings,
                         std::vector<uint8_t>& out, std::string& error) {
  Node root;
  // An empty existing resource starts from freshTree; a non-empty one must pass parseTree.
  if (existing.empty()) {
    root = freshTree();
  } else if (!parseTree(existing, root)) {
    return error = "the module's version resource is damaged", false;
  }
  // Both freshTree and a successful parseTree leave StringFileInfo with at least one table; only
  // the first table is edited.
  Node& table = child(root, "StringFileInfo")->children.front();
  for (const auto& [key, value] : strings) {
    std::u16string wide;
    utf8To16(value, wide);
    const std::u16string wideKey = u16(key.c_str());
    bool replaced = false;
    for (Node& s : table.children)
      if (s.key == wideKey) s = textNode(wideKey, wide), replaced = true;
    if (!replaced) table.children.push_back(textNode(wideKey, wide));
    uint16_t parts[4];
    // Offsets 8 and 16 hold the file and product version words of the fixed info. A value without
    // leading numbers leaves them unchanged.
    if (key == "FileVersion" && leadingVersion(value, parts)) putFixedVersion(root.value, 8, parts);
    if (key == "ProductVersion" && leadingVersion(value, parts)) putFixedVersion(root.value, 16, parts);
  }
  out.clear();
  writeNode(root, out);
  return true;
}

bool readVersionStrings(const std::vector<uint8_t>& data, VersionStrings& strings, uint16_t fileVersion[4],
                        uint16_t productVersion[4]) {
  Node root;
  if (!parseTree(data, root)) return false;
  strings.clear();
  // Only the first string table is read, in its stored order.
  for (const Node& s : child(root, "StringFileInfo")->children.front().children) {
    std::u16string value;
    // Reads 16-bit units up to the first zero unit; an odd trailing byte is ignored.
    for (size_t i = 0; i + 1 < s.value.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(get16(s.value.data() + i));
      if (c == 0) break;
      value.push_back(c);
    }
    strings.emplace_back(utf16To8(s.key), utf16To8(value));
  }
  auto version = [&](size_t at, uint16_t parts[4]) {
    const uint8_t* v = root.value.data() + at;
    // Reverses putFixedVersion: the high word of each 32-bit value is the first part, so bytes 02
    // 00 01 00 read back as 1.2.
    parts[0] = static_cast<uint16_t>(get16(v + 2)), parts[1] = static_cast<uint16_t>(get16(v));
    parts[2] = static_cast<uint16_t>(get16(v + 6)), parts[3] = static_cast<uint16_t>(get16(v + 4));
  };
  version(8, fileVersion);
  version(16, productVersion);
  return true;
}

}  // namespace qbx::pack
