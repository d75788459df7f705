// The version resource (RT_VERSION): the file properties Windows Explorer
// and the administrator prompt show. The module's own resource is read,
// the strings an author gives replace or join its strings, and the numeric
// file and product versions follow the strings' leading numbers so that
// Explorer's "File version" agrees with the text.
//
// Keys are the version-resource string names Windows defines (ProductName,
// CompanyName, FileDescription, FileVersion, ProductVersion, LegalCopyright,
// and the less common ones listed in kVersionKeys); others are refused, so a
// misspelt key is not silently written where nothing shows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qbx::pack {

extern const char* const kVersionKeys[];  // null-terminated list

using VersionStrings = std::vector<std::pair<std::string, std::string>>;  // key, UTF-8 value

// Checks one KEY=VALUE of the command line and adds it to strings (a key
// given twice: the later value holds). False with a reason.
bool addVersionString(const std::string& keyValue, VersionStrings& strings, std::string& error);

// The version resource's data with strings applied. existing is the
// module's resource data (empty: none); false with a reason when it is
// damaged.
bool applyVersionStrings(const std::vector<uint8_t>& existing, const VersionStrings& strings,
                         std::vector<uint8_t>& out, std::string& error);

// The strings of a version resource's first string table (for tests and
// for reading a branded module back), UTF-8.
bool readVersionStrings(const std::vector<uint8_t>& data, VersionStrings& strings, uint16_t fileVersion[4],
                        uint16_t productVersion[4]);

}  // namespace qbx::pack
