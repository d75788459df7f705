// Shared pieces of the script and follow-up action tests: a host that
// records what the passes asked of the window, and a scoped environment
// that points every per-user folder into a test folder.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/ui.h"
#include "driver/sfx_script.h"
#include "support/temp_folder.h"

namespace qbx::test {

class FakeHost final : public ScriptHost {
 public:
  void setTitle(const char* title) override { titles.emplace_back(title); }
  void setDestination(const char* path) override { destinations.emplace_back(path); }
  void addDestinationChoice(const char* path) override { choices.emplace_back(path); }
  bool askYesNo(const char* question, const char* caption) override {
    questions.emplace_back(question, caption);
    return answer;
  }
  void endDialog(int32_t result) override { endedWith = result; }
  bool hideWhileWaiting() override {
    hides++;
    return true;
  }
  void showAfterWaiting() override { shows++; }

  std::vector<std::string> titles;
  std::vector<std::string> destinations;
  std::vector<std::string> choices;
  std::vector<std::pair<std::string, std::string>> questions;
  bool answer = true;
  int endedWith = -1;
  int hides = 0;
  int shows = 0;
};

// Sets (or with null removes) an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// HOME, the XDG folders and TMPDIR inside one test folder, and the run
// state and overwrite flags back at their start values.
class UserFolders {
 public:
  UserFolders()
      : home_("HOME", toNativePath(root_.path()).c_str()),
        data_("XDG_DATA_HOME", toNativePath(root_ / "data").c_str()),
        config_("XDG_CONFIG_HOME", toNativePath(root_ / "config").c_str()),
        temp_("TMPDIR", toNativePath(root_ / "tmp").c_str()) {
    std::filesystem::create_directories(native("tmp"));
    uiState = UiState{};
  }
  ~UserFolders() { uiState = UiState{}; }

  const TempFolder& root() const { return root_; }
  std::string native(const std::string& relative) const { return toNativePath(root_ / relative); }

 private:
  TempFolder root_;
  ScopedVariable home_;
  ScopedVariable data_;
  ScopedVariable config_;
  ScopedVariable temp_;
};

// Runs the passes of the start dialog's set-up in the run's order.
inline void runSetUpPasses(SfxScript& script, ScriptHost* host, const char* text) {
  script.runScriptPass(host, text, ScriptPass::Early);
  script.runScriptPass(host, text, ScriptPass::Dialog);
  script.runScriptPass(host, text, ScriptPass::Licence);
  script.runScriptPass(host, text, ScriptPass::TempFolder);
}

}  // namespace qbx::test
