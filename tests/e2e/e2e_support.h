// Helpers of the console module's end-to-end tests: running a program with
// given standard input, making installers (module + archive) with the
// packer's writer, and looking at the tree an installer left.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qbxpack/archive_writer.h"

namespace qbx::e2e {

// The built module and packer (from the environment ctest sets).
const std::string& modulePath();
const std::string& packerPath();

// How long run() lets a program run before it kills it as hung.
inline constexpr std::chrono::minutes kRunHangLimit{10};

struct RunResult {
  int exitCode = -1;  // -1: killed as hung (kRunHangLimit)
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs program with args in folder cwd; standard input is `input` (then
// end of input); environment = ours plus `env` ("NAME=value"), without
// QBXSFX_LOG unless env names it.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input = "", const std::vector<std::string>& env = {});

// Fails the test when output (a program's standard error, or a terminal's
// text) holds a report of AddressSanitizer, LeakSanitizer or UBSan: in a
// sanitizer build every program run is checked this way.
void expectNoSanitizerReport(const std::string& program, const std::string& output);

// A fresh folder (native path), removed afterwards with everything in it.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// An installer: the module, the archive written by `body` after the main
// header (and the script as the archive comment when not empty), the end
// block. Written executable at path.
void writeInstaller(const std::string& path, const std::function<void(pack::ArchiveWriter&)>& body,
                    const std::string& script = "", const pack::MainSpec& main = {});
// The same bytes (to cut or change before writing them).
pack::Bytes installerBytes(const std::function<void(pack::ArchiveWriter&)>& body, const std::string& script = "",
                           const pack::MainSpec& main = {}, bool withEnd = true);
void writeExecutable(const std::string& path, const pack::Bytes& bytes);

// Stored entries.
pack::EntrySpec fileEntry(const std::string& name);
pack::EntrySpec folderEntry(const std::string& name);
void storeText(pack::ArchiveWriter& w, const std::string& name, const std::string& content);
void storeText(pack::ArchiveWriter& w, pack::EntrySpec desc, const std::string& content);
uint32_t crcOf(const std::string& data);
// A stored entry of format 29 encrypted with password and salt.
void storeEncrypted(pack::ArchiveWriter& w, const std::string& name, const std::string& content,
                    const std::u16string& password, const std::array<uint8_t, 8>& salt);

// Every file and folder below root: relative name ("/" between names) ->
// content (folders: "<dir>").
std::map<std::string, std::string> treeOf(const std::string& root);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// Lines of a text, without the line breaks.
std::vector<std::string> linesOf(const std::string& text);
bool contains(const std::string& text, const std::string& part);

}  // namespace qbx::e2e
