// UTF-8 text in a Windows code page, for the narrow texts of the Windows
// module: iconv on Linux, the system's own tables on Windows.
#pragma once
#include <cstdint>
#include <string>

namespace qbx::pack {

// Converts text (UTF-8) to codePage (65001 checks the UTF-8 and copies it).
// False when the text is not valid UTF-8, holds a character the code page
// has no form for (error names it), or the system cannot convert to the
// code page at all. No character is ever replaced by a look-alike.
bool encodeText(const std::string& text, uint32_t codePage, std::string& out, std::string& error);

}  // namespace qbx::pack
