// What the script's commands do in each pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ui.h"
#include "driver/follow_up_actions.h"
#include "driver/sfx_script.h"
#include "platform/memory.h"
#include "platform/system_actions.h"
#include "script_test_support.h"

namespace qbx {
namespace {

using test::FakeHost;
using test::UserFolders;

// Returns the folder that relative Path values are placed under. The expected paths below are
// built as this folder plus the relative part, so it must not be empty and must end in a
// backslash.
std::string programFiles() {
  char folder[kPathSize];
  EXPECT_TRUE(programFilesFolder(folder, sizeof folder));
  return folder;
}

// Traced from the cases: the key is matched without regard to case, but only as exactly "Path" at
// the line's start with no blank before the "=". A relative value goes under the program files
// folder. A leading ".\\" is dropped. A leading backslash or a drive letter keeps the value as it
// is. Quotes are removed, variables are expanded, and the last Path line wins.
TEST(ScriptPass, KeywordsAndPathForms) {
  UserFolders folders;
  test::ScopedVariable root("QBX_SCRIPT_TEST_ROOT", "\\Apps");
  std::string pf = programFiles();
  ASSERT_FALSE(pf.empty());
  ASSERT_EQ(pf.back(), '\\');
  struct Case {
    std::string script;
    std::string destination;  // empty: the command does not act
  } cases[] = {
      {"path=C:\\Apps", "C:\\Apps"},
      {"PATH=C:\\Apps", "C:\\Apps"},
      {"Path =C:\\Apps", ""},
      {" Path=C:\\Apps", ""},
      {"Paths=C:\\Apps", ""},
      {"; Path=C:\\Apps", ""},
      {"Path=MyApp", pf + "MyApp"},
      {"Path=My Company\\My App", pf + "My Company\\My App"},
      {"Path=.\\MyApp", "MyApp"},
      {"Path=\\Apps", "\\Apps"},
      {"Path=D:Apps", "D:Apps"},
      {"Path=\"C:\\Quoted Folder\"", "C:\\Quoted Folder"},
      {"Path=\"Quoted\"", pf + "Quoted"},
      {"Path=%QBX_SCRIPT_TEST_ROOT%\\Tools", "\\Apps\\Tools"},
      {"Path=" + std::string(1023, 'p'), pf},  // fits, but not after the folder
      {"Path=" + std::string(1024, 'p'), ""},  // over-long: ignored
      {"Path=\"" + std::string(1024, 'p'), ""},
      {"Path=C:\\First\nPath=C:\\Second", "C:\\Second"},
  };
  // Each case gets a fresh script and host, so a destination from one case cannot show up in the
  // next.
  for (const Case& c : cases) {
    SfxScript script;
    FakeHost host;
    script.runScriptPass(&host, c.script.c_str(), ScriptPass::Dialog);
    // A command that does not act must leave both the host and scriptPath untouched.
    if (c.destination.empty()) {
      EXPECT_TRUE(host.destinations.empty()) << c.script;
      EXPECT_STREQ(script.scriptPath, "") << c.script;
      continue;
    }
    // This is asserted first because back() on an empty vector would be undefined.
    ASSERT_FALSE(host.destinations.empty()) << c.script;
    EXPECT_EQ(host.destinations.back(), c.destination) << c.script;
    EXPECT_EQ(script.scriptPath, c.destination) << c.script;
    // The destination is also added to the host's list of choices.
    EXPECT_EQ(host.choices.back(), c.destination) << c.script;

    // Path acts in the Dialog pass only.
    FakeHost other;
    // A second script and host keep the Dialog-pass results above from hiding whether any other
    // pass acts.
    SfxScript later;
    for (ScriptPass pass : {ScriptPass::Early, ScriptPass::Licence, ScriptPass::TempFolder,
                            ScriptPass::AfterExtraction}) {
      later.runScriptPass(&other, c.script.c_str(), pass);
    }
    EXPECT_TRUE(other.destinations.empty()) << c.script;
  }
}

// Silent with no value or with a non-numeric value gives 2, and a numeric value is kept as it is
// (7). The first Silent wins: "Silent=1" then "Silent=0" gives 1. TempMode alone gives 2, but a
// Silent value in either order replaces that 2. A silent switch from the command line outlasts
// "Silent=0".
TEST(ScriptPass, SilentOrdering) {
  UserFolders folders;
  struct Case {
    const char* script;
    bool fromCommandLine;
    int32_t mode;
    bool tempMode;
  } cases[] = {
      {"", false, 0, false},
      {"Silent", false, 2, false},
      {"Silent=1", false, 1, false},
      {"silent=7", false, 7, false},
      {"Silent=x", false, 2, false},
      {"Silent=1\nSilent=0", false, 1, false},
      {"Silent=0\nTempMode", false, 0, true},
      {"TempMode\nSilent=0", false, 0, true},
      {"TempMode", false, 2, true},
      {"TempMode\nSilent=1", false, 1, true},
      {"Silent=0", true, 1, false},
  };
  for (const Case& c : cases) {
    SfxScript script;
    FakeHost host;
    // These are the two fields that the command-line parser sets for the silent switch.
    if (c.fromCommandLine) {
      script.silentMode = 1;
      script.silentFromCommandLine = true;
    }
    test::runSetUpPasses(script, &host, c.script);
    EXPECT_EQ(script.silentMode, c.mode) << c.script;
    EXPECT_EQ(script.tempMode, c.tempMode) << c.script;
  }
  // TempMode sets the automatic start in the Early pass already.
  SfxScript early;
  // A null host is accepted here, and TempMode already sets mode 2 in this pass.
  early.runScriptPass(nullptr, "TempMode", ScriptPass::Early);
  EXPECT_EQ(early.silentMode, 2);
  SfxScript notEarly;
  // Run only in the Dialog pass, TempMode sets neither the flag nor the mode.
  notEarly.runScriptPass(nullptr, "TempMode", ScriptPass::Dialog);
  EXPECT_FALSE(notEarly.tempMode);
  EXPECT_EQ(notEarly.silentMode, 0);
}

// Bare, empty or "1" sets overwrite-all. "0" clears both flags. "2", "3" or non-numeric sets
// skip-all. Of several lines the last wins: "Overwrite=2" then "Overwrite=1" ends with
// overwrite-all.
TEST(ScriptPass, OverwriteFlags) {
  UserFolders folders;
  struct Case {
    const char* script;
    bool overwriteAll;
    bool skipAll;
  } cases[] = {
      {"Overwrite", true, false},   {"Overwrite=", true, false},  {"Overwrite=1", true, false},
      {"Overwrite=0", false, false}, {"Overwrite=2", false, true}, {"Overwrite=3", false, true},
      {"Overwrite=x", false, true},  {"Overwrite=2\nOverwrite=1", true, false},
  };
  for (const Case& c : cases) {
    // Start from "skip" so that "no change" shows.
    uiState.overwriteAll = false;
    uiState.skipAll = true;
    SfxScript script;
    // A null host is enough here, since Overwrite only changes the global uiState flags.
    script.runScriptPass(nullptr, c.script, ScriptPass::Cleanup);
    EXPECT_EQ(uiState.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(uiState.skipAll, c.skipAll) << c.script;
  }
}

TEST(ScriptPass, TextTitleAndLicense) {
  UserFolders folders;
  {
    SfxScript script;
    FakeHost host;
    // Both titles are recorded once each across all four set-up passes, so Title acts in just one
    // of them. Text pieces join with "<br>".
    test::runSetUpPasses(script, &host, "Title=My Setup\nText=A\nText=B\nTitle=Second");
    ASSERT_NE(script.scriptText, nullptr);
    EXPECT_STREQ(script.scriptText, "A<br>B");
    EXPECT_EQ(host.titles, (std::vector<std::string>{"My Setup", "Second"}));
    EXPECT_EQ(script.licenseText, nullptr);
  }
  {
    // A block, then a line; a lone CR eats the "*" so the second Text acts.
    SfxScript script;
    // The block keeps its line breaks as CRLF and loses trailing blanks. The next Text piece is
    // still joined with "<br>".
    script.runScriptPass(nullptr, "Text\n{\n<b>Hi</b>  \nthere\n}\nText=A\r*Text=B", ScriptPass::Dialog);
    EXPECT_STREQ(script.scriptText, "<b>Hi</b>\r\nthere\r\n<br>A<br>B");
    // The text is handed to the caller, who frees it with release; the script's pointer is left
    // null.
    char* taken = script.takeScriptText();
    EXPECT_EQ(script.scriptText, nullptr);
    release(taken);
  }
  {
    SfxScript script;
    // A CRLF is a full line end, so "*Text=B" stays a line of its own whose name starts with "*"
    // and is no command.
    script.runScriptPass(nullptr, "Text=A\r\n*Text=B", ScriptPass::Dialog);
    EXPECT_STREQ(script.scriptText, "A");
    SfxScript atEnd;
    // A lone CR at the very end reads the same as no line end at all.
    atEnd.runScriptPass(nullptr, "Text=A\r", ScriptPass::Dialog);
    EXPECT_STREQ(atEnd.scriptText, "A");
  }
  {
    // License without a block: the following lines up to "}" are the text;
    // it acts in the Licence pass only.
    const char* text = "License=Terms\nline a\nline b  \n}\nafter";
    SfxScript script;
    FakeHost dialog;
    script.runScriptPass(&dialog, text, ScriptPass::Dialog);
    EXPECT_EQ(script.licenseText, nullptr);
    // The same script object is reused here: the Dialog pass left licenseText null, and only this
    // pass sets it and the title.
    script.runScriptPass(&dialog, text, ScriptPass::Licence);
    ASSERT_NE(script.licenseText, nullptr);
    // The closing-brace line and everything after it are left out, and the trailing blanks of
    // "line b" are trimmed.
    EXPECT_STREQ(script.licenseText, "line a\r\nline b\r\n");
    EXPECT_EQ(dialog.titles, (std::vector<std::string>{"Terms"}));
  }
  {
    // A License line without a value keeps the dialog's own title.
    SfxScript script;
    FakeHost dialog;
    script.runScriptPass(&dialog, "License\n{\nOK?\n}", ScriptPass::Licence);
    EXPECT_STREQ(script.licenseText, "OK?\r\n");
    EXPECT_TRUE(dialog.titles.empty());
  }
}

// Many Text lines join into one text whose every piece is in place, across
// every growth of the text; a taken text starts the next one afresh.
TEST(ScriptPass, ManyTextLinesJoinWhole) {
  // 200000 pieces make the joined text grow many times, so every growth step is exercised.
  UserFolders folders;
  std::string source;
  std::string expected;
  for (int i = 0; i < 200000; i++) {
    // Each piece is i modulo 977 in digits plus 0 to 12 x's. For example, i = 1000 gives "23" plus
    // "xxxxxxxxxx"; neighbouring pieces therefore differ, and a lost or moved piece changes the
    // text.
    std::string piece = std::to_string(i % 977) + std::string(static_cast<size_t>(i % 13), 'x');
    source += "Text=" + piece + "\n";
    expected += (i > 0 ? "<br>" : "") + piece;
  }
  SfxScript script;
  script.runScriptPass(nullptr, source.c_str(), ScriptPass::Dialog);
  ASSERT_NE(script.scriptText, nullptr);
  // The comparison is made inside EXPECT_TRUE so that a failure does not print two multi-megabyte
  // strings.
  EXPECT_TRUE(std::string(script.scriptText) == expected);
  release(script.takeScriptText());
  // After the take, the new text starts with no leading "<br>".
  script.runScriptPass(nullptr, "Text=again\nText=more", ScriptPass::Dialog);
  EXPECT_STREQ(script.scriptText, "again<br>more");
}

// Each Text line without "=" copies the block of lines after it, so a short
// script of such lines asks for a block per line: the text stops growing at
// its limit, and a later Text adds nothing. Of many License lines only the
// last one's block is the text.
TEST(ScriptPass, BlocksPerLineStayBounded) {
  UserFolders folders;
  std::string source;
  // 400000 bare Text lines, each asking for the block of all the lines after it.
  for (int i = 0; i < 400000; i++) source += "Text\n";
  source += "Text=after\n";
  SfxScript script;
  script.runScriptPass(nullptr, source.c_str(), ScriptPass::Dialog);
  ASSERT_NE(script.scriptText, nullptr);
  std::string text = script.scriptText;
  // The lower bound leaves room for one block that no longer fitted plus a four-character
  // separator. So the text stopped only near its limit, not early.
  EXPECT_LE(text.size(), kScriptTextLimit);
  EXPECT_GT(text.size(), kScriptTextLimit - kTextBlockLimit - 4);
  // Once the limit is reached, later Text lines add nothing, not even a short value.
  EXPECT_EQ(text.find("after"), std::string::npos);
  // Without an opening brace, the first Text line's block is the following "Text" lines, each
  // ended by CRLF.
  EXPECT_EQ(text.compare(0, 12, "Text\r\nText\r\n"), 0);

  std::string licences;
  // Each License line sets the title once, but only the block after the last one becomes the text.
  for (int i = 0; i < 200000; i++) licences += "License=Terms " + std::to_string(i % 10) + "\n";
  licences += "{\nthe terms\n}\n";
  FakeHost dialog;
  script.runScriptPass(&dialog, licences.c_str(), ScriptPass::Licence);
  EXPECT_STREQ(script.licenseText, "the terms\r\n");
  EXPECT_EQ(dialog.titles.size(), 200000u);
  EXPECT_EQ(dialog.titles.back(), "Terms 9");
}

// A line inside a text block is both text and a command: the Path line here sets the destination
// as well.
TEST(ScriptPass, TextBlockLinesAreCommandsToo) {
  UserFolders folders;
  SfxScript script;
  FakeHost host;
  script.runScriptPass(&host, "Text\n{\nInstall into\nPath=\\Apps\\Block\n}", ScriptPass::Dialog);
  EXPECT_STREQ(script.scriptText, "Install into\r\nPath=\\Apps\\Block\r\n");
  ASSERT_EQ(host.destinations.size(), 1u);
  EXPECT_EQ(host.destinations[0], "\\Apps\\Block");
}

// The folders object spans all three blocks, so whatever the second block stores is still there
// for the third.
TEST(ScriptPass, RememberedDestination) {
  UserFolders folders;
  const char* text = "Path=\\Apps\\Tool\nSavePath";
  {
    // Without SavePath nothing is stored.
    SfxScript script;
    FakeHost host;
    script.runScriptPass(&host, "Path=\\Apps\\Tool", ScriptPass::Early);
    script.runScriptPass(&host, "Path=\\Apps\\Tool", ScriptPass::Dialog);
    // Without SavePath, storing a choice has no effect.
    script.rememberDestination("\\Elsewhere");
    char stored[kPathSize];
    // The stored name is derived from the script's path: "\\Apps\\Tool" becomes "%Apps%Tool", as
    // traced at the end of this test.
    EXPECT_FALSE(readRememberedDestination("%Apps%Tool", stored, sizeof stored));
  }
  {
    SfxScript script;
    FakeHost host;
    script.runScriptPass(&host, text, ScriptPass::Early);
    // SavePath takes effect as early as the Early pass.
    EXPECT_TRUE(script.savePathEnabled);
    script.runScriptPass(&host, text, ScriptPass::Dialog);
    EXPECT_EQ(host.destinations, (std::vector<std::string>{"\\Apps\\Tool"}));
    // The user's choice is stored under the name derived from the script's Path, "\\Apps\\Tool".
    script.rememberDestination("\\Chosen\\By User");
  }
  {
    // The next run offers the chosen folder, and the script's one in the list.
    SfxScript script;
    FakeHost host;
    script.runScriptPass(&host, text, ScriptPass::Early);
    script.runScriptPass(&host, text, ScriptPass::Dialog);
    EXPECT_EQ(host.destinations, (std::vector<std::string>{"\\Chosen\\By User"}));
    EXPECT_EQ(host.choices, (std::vector<std::string>{"\\Apps\\Tool", "\\Chosen\\By User"}));
    // The offered destination becomes the stored choice, while scriptPath keeps the script's own
    // value.
    EXPECT_STREQ(script.scriptPath, "\\Apps\\Tool");
  }
  char name[kPathSize];
  // ':', '\\' and '/' each become '%'. So "C:\\" gives "C%%", and the whole path gives "C%%Program
  // Files%App%x".
  destinationValueName("C:\\Program Files\\App/x", name, sizeof name);
  EXPECT_STREQ(name, "C%%Program Files%App%x");
}

TEST(ScriptPass, TempModeQuestion) {
  UserFolders folders;
  std::string tempRoot = folders.root() / "tmp";
  // QbxSFX0 is taken in advance, so the first free number is 1.
  std::filesystem::create_directories(folders.native("tmp/QbxSFX0"));
  // From the cases: "\\n" and "\\\\" are unescaped. A comma splits off the caption, and otherwise
  // '@' does; with a comma present, '@' stays in the question. A quoted part may hold a comma, and
  // with no separator the caption is empty.
  struct Case {
    const char* value;
    const char* question;
    const char* caption;
  } cases[] = {
      {"Install now?@My Setup", "Install now?", "My Setup"},
      {"Line one\\nLine two\\\\end,Caption", "Line one\nLine two\\end", "Caption"},
      {"Q@Title,with comma", "Q@Title", "with comma"},
      {"\"Quoted, question\",Cap", "Quoted, question", "Cap"},
      {"Only a question", "Only a question", ""},
  };
  for (const Case& c : cases) {
    std::string text = std::string("TempMode=") + c.value;
    SfxScript script;
    FakeHost host;
    test::runSetUpPasses(script, &host, text.c_str());
    ASSERT_EQ(host.questions.size(), 1u) << c.value;
    EXPECT_EQ(host.questions[0].first, c.question);
    EXPECT_EQ(host.questions[0].second, c.caption);
    // The first free number is offered; nothing is created yet.
    EXPECT_EQ(host.destinations, (std::vector<std::string>{tempRoot + "\\QbxSFX1"}));
    EXPECT_FALSE(test::pathExists(tempRoot + "\\QbxSFX1"));
    EXPECT_FALSE(script.tempDeclined);
    // Yes leaves the run going.
    EXPECT_EQ(uiState.runState, RunState::Running);
  }
  {
    std::string longQuestion = "TempMode=" + std::string(3000, 'q');
    SfxScript script;
    FakeHost host;
    // The question is asked in the TempFolder pass, and its text is cut to 2048 characters.
    script.runScriptPass(&host, longQuestion.c_str(), ScriptPass::TempFolder);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].first.size(), 2048u);
  }
  {
    // No: the run is cancelled and the dialog ends with 1.
    SfxScript script;
    FakeHost host;
    host.answer = false;
    test::runSetUpPasses(script, &host, "TempMode=Sure?");
    EXPECT_TRUE(script.tempDeclined);
    EXPECT_EQ(uiState.runState, RunState::CancelRequested);
    // On No the run is cancelled and the dialog ends with 1.
    EXPECT_EQ(host.endedWith, 1);
    // uiState is global, so the run state is set back for the blocks that follow.
    uiState.runState = RunState::Running;
  }
  {
    // The silent switch, or no value: no question.
    SfxScript script;
    script.silentMode = 1;
    script.silentFromCommandLine = true;
    FakeHost host;
    test::runSetUpPasses(script, &host, "TempMode=Sure?");
    FakeHost quiet;
    SfxScript plain;
    test::runSetUpPasses(plain, &quiet, "TempMode");
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(quiet.questions.empty());
    // Bare TempMode asks nothing but still offers one temporary folder.
    EXPECT_EQ(quiet.destinations.size(), 1u);
    EXPECT_FALSE(plain.tempDeclined);
  }
}

TEST(ScriptPass, NullScriptAndNullHost) {
  UserFolders folders;
  SfxScript script;
  // Every pass value from 0 to 7 is run with a null script and a null host.
  for (int pass = 0; pass <= 7; pass++) script.runScriptPass(nullptr, nullptr, static_cast<ScriptPass>(pass));
  const char* text = "Title=T\nPath=\\x\nLicense=L\n{\nt\n}\nTempMode=Q?\nText=x";
  script.runScriptPass(nullptr, text, ScriptPass::Early);
  script.runScriptPass(nullptr, text, ScriptPass::Dialog);
  script.runScriptPass(nullptr, text, ScriptPass::Licence);
  // Path and License still take effect with no host to show them.
  EXPECT_STREQ(script.scriptPath, "\\x");
  EXPECT_STREQ(script.licenseText, "t\r\n");
  // A question nobody can answer is not a Yes.
  script.runScriptPass(nullptr, text, ScriptPass::TempFolder);
  // With no host to ask, the TempMode question counts as declined.
  EXPECT_TRUE(script.tempDeclined);
}

// The example script of the user guide does what its comments say.
TEST(ScriptPass, ExampleScript) {
  const char* source = std::getenv("QBX_SOURCE_DIR");
  // The test is skipped when the source folder is not known.
  if (source == nullptr) GTEST_SKIP() << "QBX_SOURCE_DIR is not set";
  std::string text;
  ASSERT_TRUE(test::readWholeFile(test::toCorePath(std::string(source) + "/examples/script-example.txt"), text));
  UserFolders folders;
  SfxScript script;
  FakeHost host;
  test::runSetUpPasses(script, &host, text.c_str());
  EXPECT_EQ(host.titles, (std::vector<std::string>{"Example Tool 2.1 Setup"}));
  ASSERT_NE(script.scriptText, nullptr);
  std::string html = script.scriptText;
  EXPECT_EQ(html.find("<h3>Example Tool 2.1</h3>\r\n"), 0u) << html;
  EXPECT_NE(html.find("</b>.\r\n<br><i>Files"), std::string::npos) << html;
  EXPECT_EQ(host.destinations, (std::vector<std::string>{programFiles() + "Example Tool"}));
  EXPECT_TRUE(script.savePathEnabled);
  EXPECT_EQ(script.silentMode, 0);
  EXPECT_FALSE(script.tempMode);
  EXPECT_EQ(script.licenseText, nullptr);
  // The example's overwrite setting reaches uiState through the set-up passes alone, with no
  // Cleanup pass run.
  EXPECT_TRUE(uiState.overwriteAll);
}

}  // namespace
}  // namespace qbx
