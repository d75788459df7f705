// Bad scripts: random bytes change nothing, and scripts stitched from
// keywords and garbage run through every set-up pass without a fault (the
// sanitizer build turns any overrun into a failure). Fixed seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/ui.h"
#include "driver/sfx_script.h"
#include "script_test_support.h"

namespace qbx {
namespace {

namespace fs = std::filesystem;

class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& nativePath) : old_(fs::current_path()) {
    fs::create_directories(nativePath);
    fs::current_path(nativePath);
  }
  ~ScopedDirectory() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

bool folderIsEmpty(const std::string& nativePath) { return fs::is_empty(nativePath); }

TEST(ScriptFuzz, RandomBytesChangeNothing) {
  test::UserFolders folders;
  std::string dir = folders.native("work");
  ScopedDirectory inside(dir);
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; round++) {
    std::string text(1 + random() % 6000, '\0');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);  // no terminator inside
    SfxScript script;
    test::FakeHost host;
    for (int pass = 0; pass <= 7; pass++) {
      script.runScriptPass(&host, text.c_str(), static_cast<ScriptPass>(pass));
    }
    ASSERT_EQ(script.silentMode, 0) << round;
    ASSERT_FALSE(script.tempMode);
    ASSERT_EQ(script.scriptText, nullptr);
    ASSERT_EQ(script.licenseText, nullptr);
    ASSERT_TRUE(host.titles.empty() && host.destinations.empty() && host.questions.empty());
    ASSERT_FALSE(uiState.overwriteAll || uiState.skipAll);
  }
  EXPECT_TRUE(folderIsEmpty(dir));
  EXPECT_TRUE(folderIsEmpty(folders.native("tmp")));
}

// Lines made of keywords, separators, quotes, braces, percent signs, line
// ends of every kind and long runs, through the passes that only touch the
// settings and the window.
TEST(ScriptFuzz, StitchedScriptsRunWithoutFaults) {
  test::UserFolders folders;
  ScopedDirectory inside(folders.native("work"));
  const char* pieces[] = {"Text",    "Title",    "Path",     "Silent", "Overwrite", "TempMode", "License",
                          "SavePath", "ExtSign", "Shortcut", "=",      "\"",        "\"\"",     ",",
                          "{",       "}",        "%",        "%PATH%", "@",         "\\n",      "\\\\",
                          ".\\",     "C:",       "\\",       " ",      "\t",        "\r",       "\n",
                          "\r\n",    "<br>",     "x",        "1",      "0",         "2"};
  std::mt19937 random(7);
  for (int round = 0; round < 400; round++) {
    std::string text;
    int count = 1 + random() % 80;
    for (int i = 0; i < count; i++) {
      if (random() % 40 == 0) {
        text += std::string(1 + random() % 5000, static_cast<char>('a' + random() % 26));
      } else if (random() % 10 == 0) {
        text += static_cast<char>(1 + random() % 255);
      } else {
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
      }
    }
    SfxScript script;
    test::FakeHost host;
    host.answer = random() % 2 == 0;
    test::runSetUpPasses(script, &host, text.c_str());
    if (script.scriptText != nullptr) {
      ASSERT_LE(std::string(script.scriptText).size(), 10u * 65536u);
    }
    ASSERT_LT(std::string(script.scriptPath).size(), static_cast<size_t>(kPathSize));
    uiState = UiState{};
  }
  EXPECT_TRUE(folderIsEmpty(folders.native("work")));
}

}  // namespace
}  // namespace qbx
