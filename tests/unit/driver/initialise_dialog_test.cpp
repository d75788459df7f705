// The start dialog's initialisation on a module with a script: the texts,
// then the licence (the runner's Licence pass hands the front end the title
// and the text); nothing more once Cancel was pressed while a text was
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
  bool acceptLicence = true;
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
  bool askLicence(const char* title, const char* text) override {
    calls.push_back(std::string("licence ") + title + ": " + text);
    return acceptLicence;
  }
};

struct Initialised {
  bool result = false;
  RunState runState = RunState::Running;
  std::vector<std::string> calls;
};

const std::string kScript = "Text=Welcome\r\nLicense=Terms\r\n{\r\nAgree.  \r\n}\r\n";

Initialised initialise(const std::string& script, bool cancel = false, bool accept = true) {
  test::TempFolder folder;
  const std::string path = folder / "setup.exe";
  pack::FileSink sink;
  EXPECT_TRUE(sink.open(test::toNativePath(path)));
  pack::ArchiveWriter writer(sink);
  EXPECT_TRUE(writer.writeSignature() && writer.writeMainHeader(pack::MainSpec{}) &&
              writer.writeComment(pack::Bytes(script.begin(), script.end()), false) &&
              writer.writeEnd(pack::EndSpec{}));
  EXPECT_TRUE(sink.close());

  Host host;
  host.cancelWhileShowing = cancel;
  host.acceptLicence = accept;
  uiState = UiState{};
  sfxScript.silentMode = 0;  // the script record is process-wide
  SfxRunner runner;
  runner.startUp(path.c_str());
  Initialised out;
  out.result = runner.initialiseDialog(host);
  out.runState = uiState.runState;
  out.calls = host.calls;
  EXPECT_GT(runner.scriptLength, 0);
  uiState = UiState{};
  return out;
}

TEST(InitialiseDialog, ShowsTheTextsThenTheLicence) {
  Initialised run = initialise(kScript);
  EXPECT_TRUE(run.result);
  EXPECT_EQ((std::vector<std::string>{"text default", "text Welcome", "licence Terms: Agree.\r\n"}),
            run.calls);
}

TEST(InitialiseDialog, CancelWhileATextLoadsAsksNothingMore) {
  const std::vector<std::string> calls = initialise(kScript, true).calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "text Welcome");
}

TEST(InitialiseDialog, ADeclinedLicenceCancelsTheRun) {
  Initialised run = initialise(kScript, false, false);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.runState, RunState::CancelRequested);
}

// The front end is asked only about a licence text: no License line, an
// empty block, or a silent run ask nothing; a License line without a title
// leaves the title empty (the front end's own caption).
TEST(InitialiseDialog, TheLicenceIsAskedOnlyWhenThereIsOne) {
  struct Case {
    std::string script;
    std::string licence;  // the call expected, "" for none
  } cases[] = {
      {"Text=Welcome\r\n", ""},
      {"License=Terms\r\n{\r\n}\r\n", ""},
      {"Silent=1\r\nLicense=Terms\r\n{\r\nAgree.\r\n}\r\n", ""},
      {"License\r\n{\r\n<b>Agree.</b>\r\n}\r\n", "licence : <b>Agree.</b>\r\n"},
  };
  for (const Case& c : cases) {
    Initialised run = initialise(c.script);
    EXPECT_TRUE(run.result) << c.script;
    std::string asked;
    for (const std::string& call : run.calls)
      if (call.rfind("licence", 0) == 0) asked = call;
    EXPECT_EQ(c.licence, asked) << c.script;
  }
}

}  // namespace
}  // namespace qbx
