// libFuzzer target for the whole extraction of an installer: every input is
// written as the installer file and extracted by the core's extraction run
// (the Extractor, every entry, the silent front end that answers No and
// Cancel, the password "fuzz" given) into a fresh folder. Nothing may appear
// outside that folder: the run's current folder is the folder's parent, and
// after each input the parent must hold the output folder alone and the
// working root the installer and the parent alone. Everything is removed
// before the next input. The follow-up actions of the script are not run
// (they start programs).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "archive/command_settings.h"
#include "base/error_state.h"
#include "base/ui.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "cpu_limit.h"

namespace {

namespace fs = std::filesystem;

std::string corePath(const fs::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The one name a folder must hold, or an empty name for an empty folder.
bool holdsOnly(const fs::path& folder, const char* name1, const char* name2) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name != name1 && name != name2) {
      std::fprintf(stderr, "extract_fuzz: \"%s\" appeared in %s\n", name.c_str(), folder.c_str());
      return false;
    }
  }
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qbx::fuzz::CpuLimit limit;
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qbx-extract-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  const fs::path installer = root / "setup.bin";
  const fs::path parent = root / "p";
  const fs::path out = parent / "out";
  {
    std::FILE* file = std::fopen(installer.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  fs::create_directories(out);
  const fs::path before = fs::current_path();
  fs::current_path(parent);

  qbx::errorState.reset();
  qbx::uiState = qbx::UiState{};
  auto settings = std::make_unique<qbx::CommandSettings>();
  settings->command = 'X';
  settings->includeMasks.add("*", nullptr);
  const std::string archive = corePath(installer);
  settings->archiveNames.add(archive.c_str(), nullptr);
  settings->restoreSecurity = true;
  const std::string prefix = corePath(out) + "\\";
  qbx::copyText(settings->destination, prefix.c_str(), sizeof settings->destination);
  qbx::copyText(settings->password, "fuzz", sizeof settings->password);
  {
    auto extractor = std::make_unique<qbx::Extractor>();
    extractor->run(*settings);
  }

  fs::current_path(before);
  const bool inside = holdsOnly(parent, "out", "out") && holdsOnly(root, "setup.bin", "p");
  if (!inside) std::abort();
  std::error_code ec;
  fs::remove_all(parent, ec);
  if (ec) std::abort();  // something there that we may not remove: a finding too
  return 0;
}
