// The start dialog's initialisation on a module with a script: the texts,
// then the licence; nothing more once Cancel was pressed while a text was
// loading (the HTML view dispatches messages while it waits).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/ui.h"
#include "driver/sfx_runner.h"
#include "qbxpack/archive_writer.h"
#include "support/temp_folder.h"

namespace qbx {
namespace {

class Host final : public RunHost {
 public:
  bool cancelWhileShowing = false;
  std::vector<std::string> calls;

  void setTitle(const char*) override {}
  void setDestination(const char*) override {}
  void addDestinationChoice(const char*) override {}
  bool askYesNo(const char*, const char*) override {
    calls.push_back("question");
    return true;
  }
  void endDialog(int32_t) override {}
  bool hideWhileWaiting() override { return false; }
  void showAfterWaiting() override {}
  void showStartText(const char* text) override {
    calls.push_back(std::string("text ") + (text[0] == ' ' ? "default" : text));
    if (cancelWhileShowing) uiState.runState = RunState::Closing;
  }
  bool runLicenseDialog(const char*) override {
    calls.push_back("licence");
    return true;
  }
};

std::vector<std::string> initialise(bool cancel) {
  test::TempFolder folder;
  const std::string path = folder / "setup.exe";
  pack::FileSink sink;
  EXPECT_TRUE(sink.open(test::toNativePath(path)));
  pack::ArchiveWriter writer(sink);
  const std::string script = "Text=Welcome\r\nLicense=Terms\r\n{\r\nAgree.\r\n}\r\n";
  EXPECT_TRUE(writer.writeSignature() && writer.writeMainHeader(pack::MainSpec{}) &&
              writer.writeComment(pack::Bytes(script.begin(), script.end()), false) &&
              writer.writeEnd(pack::EndSpec{}));
  EXPECT_TRUE(sink.close());

  Host host;
  host.cancelWhileShowing = cancel;
  uiState = UiState{};
  SfxRunner runner;
  runner.startUp(path.c_str());
  EXPECT_TRUE(runner.initialiseDialog(host));
  EXPECT_GT(runner.scriptLength, 0);
  uiState = UiState{};
  return host.calls;
}

TEST(InitialiseDialog, ShowsTheTextsThenTheLicence) {
  EXPECT_EQ((std::vector<std::string>{"text default", "text Welcome", "licence"}),
            initialise(false));
}

TEST(InitialiseDialog, CancelWhileATextLoadsAsksNothingMore) {
  const std::vector<std::string> calls = initialise(true);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "licence"));
}

}  // namespace
}  // namespace qbx
