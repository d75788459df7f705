// The rules every front end shares: the password typed once serves the run,
// an empty one asks again, Yes/No to All and the script's Overwrite answer
// without a question (Yes winning), and Cancel asks the run to stop.
#include <filesystem>

#include "policy/prompts.h"
#include "unit/extract/extract_test_util.h"

namespace qbx::test {
namespace {

TEST_F(ExtractTest, PasswordIsAskedUntilOneIsGivenThenRemembered) {
  ui.passwords = {"", "typed"};
  char password[kPasswordSize] = {};
  // An empty password confirmed with OK: false, no cancel, asked again.
  EXPECT_FALSE(askPassword(PasswordMode::EncryptedFile, "a.txt", password));
  EXPECT_EQ(uiState.runState, RunState::Running);
  EXPECT_TRUE(askPassword(PasswordMode::EncryptedFile, "b.txt", password));
  EXPECT_STREQ(password, "typed");
  char again[kPasswordSize] = {};
  EXPECT_TRUE(askPassword(PasswordMode::EncryptedHeaders, "arc", again));
  EXPECT_STREQ(again, "typed");
  EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ExtractTest, CancelledPasswordEmptiesTheOutputAndStopsTheRun) {
  char password[kPasswordSize] = "stale";
  EXPECT_FALSE(askPassword(PasswordMode::EncryptedFile, "a.txt", password));
  EXPECT_STREQ(password, "");
  EXPECT_EQ(uiState.runState, RunState::CancelRequested);
}

TEST_F(ExtractTest, ReplaceAnswersWithoutAQuestionOnceDecided) {
  ASSERT_TRUE(writeWholeFile(out("ro.txt"), "x"));
  std::filesystem::permissions(toNativePath(out("ro.txt")), std::filesystem::perms::owner_read);
  char name[kPathSize];
  copyText(name, out("ro.txt").c_str(), kPathSize);
  uiState.skipAll = true;
  EXPECT_EQ(askReplace(name, 1, 0), 'N');
  uiState.overwriteAll = true;  // both set: Yes wins, the file is made writable
  EXPECT_EQ(askReplace(name, 1, 0), 'Y');
  EXPECT_TRUE(ui.replacePrompts.empty());
  EXPECT_NE(std::filesystem::status(toNativePath(out("ro.txt"))).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
}

TEST_F(ExtractTest, ReplaceCancelAsksTheRunToStop) {
  char name[kPathSize] = "x";
  ui.replaceChoices = {ReplaceChoice::Cancel};
  EXPECT_EQ(askReplace(name, 1, 0), 'C');
  EXPECT_EQ(uiState.runState, RunState::CancelRequested);
}

}  // namespace
}  // namespace qbx::test
