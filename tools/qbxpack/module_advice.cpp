/*
 * Warns when a Windows module's execution level does not fit where its script installs.
 * destinationOf reads the script once, line by line, keeping the last Path value and whether any
 * TempMode line appears. adviseOnModule checks that destination against the module's level with
 * underProgramFiles and perUser. An as-invoker module installing below Program Files gets one
 * warning; an administrator module installing to a temporary or per-user folder gets the other.
 * Each warning needs a different level, so at most one is added.
 */
#include "qbxpack/module_advice.h"

#include <algorithm>
#include <cctype>

namespace qbx::pack {

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// What of the script matters here: the last Path value (hasPath) and TempMode.
struct Destination {
  bool hasPath = false;
  std::string path;
  bool tempMode = false;
};

Destination destinationOf(const std::string& script) {
  Destination d;
  size_t start = 0;
  while (start < script.size()) {
    // Lines end at CR or LF. A CRLF leaves an empty line between them, whose empty name matches no
    // keyword.
    size_t end = script.find_first_of("\r\n", start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    // The keyword is the whole name before the first equals sign (or the
    // whole line), compared without regard to case.
    size_t equals = line.find('=');
    // When there is no '=', find gives npos and the whole line becomes the name. The length test
    // in is keeps names such as Paths or 'Path ' from counting as Path.
    std::string name = line.substr(0, equals);
    auto is = [&name](const char* keyword) {
      return name.size() == std::char_traits<char>::length(keyword) && startsWithNoCase(name, keyword);
    };
    if (is("Path")) {
      d.hasPath = true;
      // A later Path line replaces an earlier one, and a leading quote is dropped.
      d.path = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      if (!d.path.empty() && d.path[0] == '"') d.path.erase(0, 1);
    } else if (is("TempMode")) {
      // Only the name is examined, so any TempMode line sets the flag.
      d.tempMode = true;
    }
  }
  return d;
}

bool underProgramFiles(const std::string& path) {
  for (const char* folder : {"%ProgramFiles%", "%ProgramFiles(x86)%", "%ProgramW6432%"})
    if (startsWithNoCase(path, folder)) return true;
  // A path with a drive letter counts only when the part after the colon begins with \Program
  // Files, which also matches \Program Files (x86).
  if (path.size() >= 2 && path[1] == ':') return startsWithNoCase(path.substr(2), "\\Program Files");
  // Paths starting at the current folder, at a root without a drive, or at another environment
  // variable are not counted. path is nonempty here, because the caller tests the empty case
  // first.
  if (startsWithNoCase(path, ".\\") || startsWithNoCase(path, "\\") || path[0] == '%') return false;
  return true;  // a relative Path: the module puts it below the Program Files folder
}

bool perUser(const std::string& path) {
  return startsWithNoCase(path, "%LOCALAPPDATA%") || startsWithNoCase(path, "%APPDATA%");
}

}  // namespace

void adviseOnModule(const ModuleIdentity& module, const std::string& script, std::vector<std::string>& warnings) {
  if (!module.isModule || (module.kind != ModuleKind::Windows64 && module.kind != ModuleKind::Windows32)) return;
  Destination d = destinationOf(script);
  // An empty Path is treated like a relative one, that is, as below Program Files. It is tested
  // first, so underProgramFiles never reads path[0] of an empty string.
  if (module.level == ExecutionLevel::AsInvoker && !d.tempMode && d.hasPath &&
      (d.path.empty() || underProgramFiles(d.path))) {
    warnings.push_back("the script installs below the Program Files folder (Path=" + d.path +
                       "), which a standard user cannot write: use the administrator module "
                       "(qbxsfx-admin.exe), or a per-user Path such as %LOCALAPPDATA%\\...");
  }
  if (module.level == ExecutionLevel::RequireAdministrator && (d.tempMode || (d.hasPath && perUser(d.path)))) {
    warnings.push_back(std::string("the administrator module asks every user for administrator rights, but the "
                                   "script installs into ") +
                       (d.tempMode ? "a temporary folder (TempMode)" : "a per-user folder (Path=" + d.path + ")") +
                       ": qbxsfx.exe is enough");
  }
}

}  // namespace qbx::pack
