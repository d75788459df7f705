/*
 * Tests for ErrorState and the reporting functions built on it. The first test feeds sequences of
 * exit codes to recordCode and checks the merged result, and that reset returns it to Success. The
 * ReportTest cases send reports through a RecordingUi and check the text, the error flag, the
 * error count, and that no report leaves a code behind. The death tests run fatal errors in a
 * child process. They match the child's stderr echo, its exit code, and which files survive
 * afterwards.
 */
#include "base/error_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ui.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"

namespace qbx {
namespace {

using test::pathExists;
using test::RecordingUi;
using test::TempFolder;

// Order matters in these cases: {255, 9} ends at 9, but {1, 255} keeps 1, and {0, 255} gives 255.
// An empty sequence leaves the initial value of 0.
TEST(ErrorState, ExitCodesMergeByTheirRules) {
  struct Case {
    std::vector<int32_t> codes;
    int32_t expected;
  } cases[] = {
      {{1, 3, 2}, 3},  {{255, 1}, 255}, {{255, 9}, 9}, {{3, 1}, 3},   {{1, 3}, 3},
      {{3, 2}, 3},     {{9, 3}, 3},     {{0, 255}, 255}, {{1, 2}, 2}, {{2, 1}, 2},
      {{2, 255}, 2},   {{5, 2}, 5},     {{8, 6}, 6},   {{1, 255}, 1}, {{}, 0},
  };
  for (const Case& c : cases) {
    ErrorState state;
    for (int32_t code : c.codes) state.recordCode(code);
    std::string trace;
    // The sequence is sent with a failure, so a failing row can be identified among the fifteen.
    for (int32_t code : c.codes) trace += std::to_string(code) + " ";
    EXPECT_EQ(state.exitCode, c.expected) << trace;
    // After a merged sequence, reset must restore Success whatever code was reached.
    state.reset();
    EXPECT_EQ(state.exitCode, Success);
  }
}

class ReportTest : public ::testing::Test {
 protected:
  // uiState and errorState are process-wide, so they are reset on both sides of each test and no
  // count or code leaks into the next one.
  void SetUp() override { test::resetProcessState(); }
  void TearDown() override { test::resetProcessState(); }
  RecordingUi ui;
};

TEST_F(ReportTest, ReportsAreLinesWhileRunningOnly) {
  // The formatted argument is inserted as it stands: the %s inside "a%sb" reaches the line
  // unexpanded.
  reportError("Cannot open %s", "a%sb");  // the argument is not expanded again
  reportError("");                        // no text: silent
  reportError(nullptr);
  // Of the three calls above, only the first reaches the UI; the empty and null texts add no line
  // and no count.
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0].text, "Cannot open a%sb");
  EXPECT_TRUE(ui.lines[0].error);
  EXPECT_EQ(uiState.errorCount, 1);

  reportCreateError("x.txt");
  reportReadError("y.txt");
  reportWriteError("z.txt");
  EXPECT_EQ(ui.errorLines(), (std::vector<std::string>{"Cannot open a%sb", "Cannot create x.txt",
                                                       "Read error in the file y.txt",
                                                       "Write error in the file z.txt. Probably the disk is full"}));

  // Once cancel is requested, the open error adds no line and does not raise errorCount; both stay
  // at 4.
  uiState.runState = RunState::CancelRequested;
  reportOpenError("late.txt");
  EXPECT_EQ(ui.lines.size(), 4u);
  EXPECT_EQ(uiState.errorCount, 4);
  EXPECT_EQ(errorState.exitCode, Success);  // reports record no code
}

TEST_F(ReportTest, WriteRetryQuestion) {
  // Queued answers are used in order: true, then false. The third call finds the queue empty and
  // returns false.
  ui.writeRetries = {true, false};
  EXPECT_TRUE(askWriteRetry("out.bin"));
  EXPECT_FALSE(askWriteRetry("out.bin"));
  EXPECT_FALSE(askWriteRetry("out.bin"));  // nothing queued: Cancel
  ASSERT_EQ(ui.writeRetryTexts.size(), 3u);
  EXPECT_EQ(ui.writeRetryTexts[0], "Write error in the file out.bin. Probably the disk is full");
  EXPECT_EQ(ui.writeRetryCaptions[0], "Error");
}

// Fatal errors end the process; the child's front end echoes to stderr.
void startChild(RecordingUi& ui) {
  // Each child starts from a reset process state and echoes UI output to stderr, which EXPECT_EXIT
  // matches.
  test::resetProcessState();
  ui.echoToStderr = true;
}

// Exit code 5 is expected from the cancelled write retry. The output file, created in this run,
// must be gone afterwards, while the archive, opened only, keeps its bytes.
TEST(ErrorStateDeathTest, WriteErrorCancelledClosesAndDeletesOutput) {
  TempFolder folder("fatal-write");
  std::string archive = folder / "archive.qbx";
  std::string output = folder / "output.txt";
  ASSERT_TRUE(test::writeWholeFile(archive, "archive bytes"));
  // The exit codes 100 and 101 mark setup failures in the child, so they cannot be mistaken for
  // the expected 5.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        startChild(ui);
        DiskFile archiveFile;
        if (!archiveFile.openExisting(archive.c_str(), nullptr, false, true)) exitProcess(100);
        DiskFile out;
        if (!out.createAlways(output.c_str(), nullptr)) exitProcess(101);
        out.write("partial", 7);
        // The archive handle cannot write: the write fails, Cancel answers.
        archiveFile.write("x", 1);
      },
      ::testing::ExitedWithCode(5),
      "retry box. Write error in the file .*archive.qbx.*\n"
      ".error. Write error in the file .*archive.qbx. Probably the disk is full\n"
      ".wait after fatal.");
  // These checks run in the parent after the child has exited, so they see the files as the fatal
  // path left them.
  EXPECT_FALSE(pathExists(output));  // created by the run: deleted
  std::string content;
  ASSERT_TRUE(test::readWholeFile(archive, content));  // opened only: kept
  EXPECT_EQ(content, "archive bytes");
}

// The anchored pattern proves the report made after cancel never appears, while the out-of-memory
// line does, followed by the wait.
TEST(ErrorStateDeathTest, OutOfMemoryIsLoggedEvenAfterCancel) {
  EXPECT_EXIT(
      {
        RecordingUi ui;
        startChild(ui);
        uiState.runState = RunState::CancelRequested;
        reportError("hidden %d", 1);
        fatalOutOfMemory();
      },
      ::testing::ExitedWithCode(8), "^.error. Not enough memory\n.wait after fatal.\n$");
}

// A fatal error exits with its own code rather than the merged one. DataError was recorded first,
// yet the read error ends the process with 2.
TEST(ErrorStateDeathTest, FatalEndsWithItsOwnCode) {
  // A read error after a CRC error: the process ends with 2, not 3.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        startChild(ui);
        errorState.recordCode(DataError);
        fatalReadError("volume.qbx");
      },
      ::testing::ExitedWithCode(2), "error. Read error in the file volume.qbx");
  // A seek error logs nothing.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        startChild(ui);
        fatalSeekError();
      },
      ::testing::ExitedWithCode(2), "^.wait after fatal.\n$");
  // A close error prints its message before the wait line and also exits with 2.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        startChild(ui);
        fatalCloseError();
      },
      ::testing::ExitedWithCode(2), "^.error. File close error\n.wait after fatal.\n$");
}

}  // namespace
}  // namespace qbx
