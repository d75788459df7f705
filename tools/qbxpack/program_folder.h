// The folder the running packer is in (UTF-8), where its shipped data lies.
#pragma once
#include <string>

namespace qbx::pack {

// Empty when the system does not say.
std::string programFolder();

}  // namespace qbx::pack
