#include "policy/disk_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "base/ui.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "policy/error_reports.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace qbx {
namespace {

using test::pathExists;
using test::readWholeFile;
using test::RecordingUi;
using test::TempFolder;
using test::toNativePath;
using test::writeWholeFile;

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override { test::resetProcessState(); }
  void TearDown() override { test::resetProcessState(); }
  RecordingUi ui;
  TempFolder folder;
};

std::string readAll(DiskFile& file) {
  std::string out;
  char buffer[7];
  for (;;) {
    int32_t n = file.read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TEST_F(DiskFileTest, CreateWriteReopenReadSeek) {
  std::string name = folder / "data.bin";
  {
    DiskFile out;
    ASSERT_TRUE(out.createAlways(name.c_str(), nullptr));
    EXPECT_TRUE(out.created);
    out.write("0123456789", 10);
    out.write("abcdef", 6);
    out.write("", 0);
    EXPECT_EQ(out.tell(), 16);
    EXPECT_TRUE(out.close());
    EXPECT_EQ(out.closeCount, 1);
  }
  ASSERT_TRUE(pathExists(name));  // closed explicitly: kept

  DiskFile in;
  ASSERT_TRUE(in.openExisting(name.c_str(), nullptr));
  EXPECT_FALSE(in.created);
  EXPECT_STREQ(in.pathNarrow, name.c_str());
  char four[4];
  ASSERT_EQ(in.read(four, 4), 4);
  EXPECT_EQ(std::string(four, 4), "0123");
  EXPECT_EQ(in.length(), 16);
  EXPECT_EQ(in.tell(), 4);  // length keeps the position
  EXPECT_TRUE(in.seekQuiet(-7, 2));
  EXPECT_EQ(in.tell(), 9);
  EXPECT_EQ(readAll(in), "9abcdef");
  EXPECT_EQ(in.read(four, 4), 0);
  EXPECT_EQ(in.readByte(), 0);
  in.seek(12, 0);
  in.seek(-2, 1);
  EXPECT_EQ(in.readByte(), 'a');
  EXPECT_FALSE(in.isCharOrPipe());
  EXPECT_TRUE(in.close());
  EXPECT_TRUE(in.close());  // nothing open: true, counted all the same
  EXPECT_EQ(in.closeCount, 2);
  EXPECT_TRUE(in.seekQuiet(5, 0));  // closed: true at once
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(DiskFileTest, OpenAndCreateFailuresAndTheirReports) {
  std::string missing = folder / "missing.bin";
  DiskFile file;
  EXPECT_FALSE(file.openExisting(missing.c_str(), nullptr));
  EXPECT_TRUE(ui.lines.empty());

  EXPECT_FALSE(file.openOrReport(missing.c_str(), nullptr));
  ASSERT_EQ(ui.errorLines().size(), 1u);
  EXPECT_EQ(ui.errorLines()[0], "Cannot open " + missing);
  EXPECT_EQ(uiState.errorCount, 1);
  EXPECT_EQ(errorState.exitCode, Success);  // the caller records its own code

  std::string badFolder = folder / "no-such-folder\\out.bin";
  EXPECT_FALSE(file.createOrReport(badFolder.c_str(), nullptr));
  EXPECT_EQ(errorState.exitCode, CreateError);
  ASSERT_EQ(ui.errorLines().size(), 2u);
  EXPECT_EQ(ui.errorLines()[1], "Cannot create " + badFolder);
  EXPECT_STREQ(file.pathNarrow, badFolder.c_str());  // names kept even on failure

  // A folder is not a file.
  EXPECT_FALSE(file.openExisting(folder.path().c_str(), nullptr));

  // After the user cancelled, reports are silent.
  uiState.runState = RunState::CancelRequested;
  EXPECT_FALSE(file.openOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(ui.errorLines().size(), 2u);
  EXPECT_EQ(uiState.errorCount, 2);
}

TEST_F(DiskFileTest, WideAndNarrowNames) {
  std::string name = folder / "plain.txt";
  ASSERT_TRUE(writeWholeFile(name, "hello"));
  std::u16string wide(name.begin(), name.end());

  // Only a wide name: the narrow name is the wide one converted.
  DiskFile byWide;
  ASSERT_TRUE(byWide.openExisting(nullptr, wide.c_str()));
  EXPECT_STREQ(byWide.pathNarrow, name.c_str());
  EXPECT_EQ(std::u16string(byWide.pathWide), wide);
  EXPECT_EQ(readAll(byWide), "hello");

  // Without wide file functions the narrow name is used.
  int32_t saved = ntMajorVersion();
  overrideNtMajorVersion(0);
  DiskFile byNarrow;
  std::u16string wrongWide = u"no such file";
  bool opened = byNarrow.openExisting(name.c_str(), wrongWide.c_str());
  overrideNtMajorVersion(saved);
  EXPECT_TRUE(opened);

  // A non-ASCII name created by its wide form is found by it again.
  std::u16string wideUnicode = wide.substr(0, wide.size() - 9) + u"\u00E9t\u00E9 \u4E2D.txt";
  char narrow[kPathSize];
  wideToAnsi(wideUnicode.c_str(), narrow, sizeof narrow);
  DiskFile created;
  ASSERT_TRUE(created.createAlways(narrow, wideUnicode.c_str()));
  created.write("x", 1);
  created.close();
  DiskFile again;
  EXPECT_TRUE(again.openExisting(narrow, wideUnicode.c_str()));
}

TEST_F(DiskFileTest, DestroyingAnOpenOutputDeletesIt) {
  std::string output = folder / "partial.out";
  std::string input = folder / "input.bin";
  ASSERT_TRUE(writeWholeFile(input, "keep"));
  {
    DiskFile out;
    ASSERT_TRUE(out.createAlways(output.c_str(), nullptr));
    out.write("partial", 7);
    DiskFile in;
    ASSERT_TRUE(in.openExisting(input.c_str(), nullptr));
    ASSERT_TRUE(pathExists(output));
  }
  EXPECT_FALSE(pathExists(output));
  EXPECT_TRUE(pathExists(input));

  DiskFile again;
  ASSERT_TRUE(again.createAlways(output.c_str(), nullptr));
  EXPECT_TRUE(again.closeAndDelete());
  EXPECT_FALSE(pathExists(output));
  EXPECT_FALSE(again.closeAndDelete());  // nothing left to delete
}

TEST_F(DiskFileTest, SavedPositionAcrossCloseAndReopen) {
  std::string name = folder / "volume.bin";
  ASSERT_TRUE(writeWholeFile(name, "0123456789"));
  DiskFile file;
  ASSERT_TRUE(file.openExisting(name.c_str(), nullptr));
  file.seek(5, 0);
  {
    SavedPosition saved(file);
    file.seek(8, 0);
    saved.restore();
    EXPECT_EQ(file.tell(), 5);
  }
  SavedPosition saved(file);
  file.close();
  ASSERT_TRUE(file.openExisting(name.c_str(), nullptr));
  file.seek(2, 0);
  saved.restore();
  EXPECT_EQ(file.tell(), 2);  // another file now: not moved
}

TEST_F(DiskFileTest, PreallocateTruncateAndTimes) {
  std::string name = folder / "sized.bin";
  DiskFile file;
  ASSERT_TRUE(file.createAlways(name.c_str(), nullptr));
  file.preallocate(100);
  EXPECT_EQ(file.length(), 100);
  EXPECT_EQ(file.tell(), 0);
  file.seek(40, 0);
  EXPECT_TRUE(file.truncateHere());
  EXPECT_EQ(file.length(), 40);

  TimeRecord modified;
  modified.year = 2001;
  modified.month = 2;
  modified.day = 3;
  modified.hour = 4;
  modified.minute = 5;
  modified.second = 6;
  TimeRecord unset;
  file.setTimes(&modified, &unset, nullptr);
  ASSERT_TRUE(file.close());
  FoundFile found;
  ASSERT_TRUE(findOne(name.c_str(), nullptr, found));
  EXPECT_EQ(found.size, 40u);
  EXPECT_TRUE(timesEqual(found.modified, modified));
}

TEST_F(DiskFileTest, WriteRetryRepeatsTheWholeWrite) {
  std::string name = folder / "target.bin";
  ASSERT_TRUE(writeWholeFile(name, ""));
  DiskFile readOnly;
  ASSERT_TRUE(readOnly.openExisting(name.c_str(), nullptr, false, true));  // writes fail
  DiskFile writable;
  ASSERT_TRUE(writable.openExisting(name.c_str(), nullptr, true, true));
  // The user frees the "disk" while the box is up: the retry goes to a
  // handle that can write.
  ui.writeRetries = {true};
  ui.onWriteRetry = [&] { std::swap(readOnly.handle, writable.handle); };
  readOnly.write("payload", 7);
  ASSERT_EQ(ui.writeRetryTexts.size(), 1u);
  EXPECT_EQ(ui.writeRetryTexts[0], "Write error in the file " + name + ". Probably the disk is full");
  EXPECT_EQ(ui.writeRetryCaptions[0], "Error");
  readOnly.close();
  writable.close();
  std::string content;
  ASSERT_TRUE(readWholeFile(name, content));
  EXPECT_EQ(content, "payload");
}

// The file keeps the position it last learnt and moves it on by hand, with
// and without read-ahead (a piece smaller than some reads, so that reads
// come from the piece, refill it and bypass it); the platform's own
// position must agree after every kind of call, once what was read ahead
// and not yet taken is counted back, and every read must give the bytes
// at the position.
TEST_F(DiskFileTest, KnownPositionAgreesWithThePlatform) {
  for (int32_t aheadSize : {0, 8}) {
    SCOPED_TRACE(aheadSize);
    std::string name = folder / "moves.bin";
    DiskFile file;
    ASSERT_TRUE(file.createAlways(name.c_str(), nullptr));
    file.setReadAhead(aheadSize);
    std::string shadow;  // what the file holds
    auto platformPosition = [&] {
      int64_t position = -1;
      EXPECT_TRUE(sysSeek(file.handle, 0, 1, &position));
      return position;
    };
    char buffer[64];
    auto readAndCheck = [&](int32_t n, int32_t expected) {
      int64_t at = file.tell();
      ASSERT_EQ(file.read(buffer, n), expected);
      EXPECT_EQ(std::string(buffer, size_t(expected)), shadow.substr(size_t(at), size_t(expected)));
    };
    auto write = [&](const std::string& text) {
      size_t at = size_t(file.tell());
      file.write(text.data(), int32_t(text.size()));
      if (shadow.size() < at + text.size()) shadow.resize(at + text.size(), 0);
      shadow.replace(at, text.size(), text);
    };
    std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"write", [&] { write("0123456789abcdefghijklmnopqrstuvwxyzABCD"); }},
        {"seek back", [&] { file.seek(5, 0); }},
        {"small reads", [&] { readAndCheck(3, 3), readAndCheck(1, 1), readAndCheck(6, 6); }},
        {"seek back within what was read", [&] { file.seek(-3, 1); }},
        {"read again", [&] { readAndCheck(4, 4); }},
        {"seek forward", [&] { file.seek(2, 1); }},
        {"read past a piece", [&] { readAndCheck(9, 9); }},
        {"read again just behind", [&] { file.seek(-2, 1), readAndCheck(2, 2); }},
        {"read a piece or more", [&] { file.seek(9, 0), readAndCheck(1, 1), readAndCheck(7, 7), readAndCheck(10, 10); }},
        {"read again behind", [&] { file.seek(-6, 1), readAndCheck(3, 3); }},
        {"seek to the same place", [&] { file.seek(file.tell(), 0); }},
        {"overwrite after reading ahead", [&] { file.seek(24, 0), readAndCheck(1, 1), write("XY"); }},
        {"length", [&] { EXPECT_EQ(file.length(), 40); }},
        {"read near the end", [&] { file.seek(30, 0), readAndCheck(2, 2); }},
        {"read past the end", [&] { readAndCheck(20, 8); }},
        {"read at the end", [&] { readAndCheck(20, 0); }},
        {"seek from the end", [&] { file.seek(-4, 2); }},
        {"read then truncate",
         [&] {
           readAndCheck(1, 1);
           EXPECT_TRUE(file.truncateHere());
           shadow.resize(37);
         }},
        {"write after truncating", [&] { write("tail"); }},
        {"seek past the end", [&] { file.seek(50, 0); }},
    };
    for (auto& [what, step] : steps) {
      SCOPED_TRACE(what);
      step();
      // The system stands at most a piece ahead of the caller.
      int64_t ahead = platformPosition() - file.tell();
      EXPECT_GE(ahead, 0);
      EXPECT_LE(ahead, aheadSize);
    }
    file.close();
    std::string content;
    ASSERT_TRUE(readWholeFile(name, content));
    EXPECT_EQ(content, shadow);
  }
}

TEST_F(DiskFileTest, WriteOfNothingDoesNotTouchTheFile) {
  DiskFile closed;  // any platform call on it would fail and ask
  closed.write("x", 0);
  EXPECT_TRUE(ui.writeRetryTexts.empty());
}

TEST_F(DiskFileTest, FailuresWithoutReportingReturnMinusOne) {
  DiskFile closed;
  closed.reportErrors = false;
  char buffer[4];
  EXPECT_EQ(closed.read(buffer, 4), -1);
  EXPECT_EQ(closed.tell(), -1);
  closed.write("x", 1);  // nothing asked, nothing fatal
  EXPECT_TRUE(ui.writeRetryTexts.empty());
}

#ifndef _WIN32
// A real short write: the file-size limit lets 10 of 20 bytes through. The
// retry must start where the write began, not append after the 10.
TEST_F(DiskFileTest, ShortWriteIsAnErrorAndTheRetrySeeksBack) {
  std::string name = folder / "short.bin";
  DiskFile file;
  ASSERT_TRUE(file.createAlways(name.c_str(), nullptr));
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  ui.writeRetries = {true};
  ui.onWriteRetry = [&] { setrlimit(RLIMIT_FSIZE, &saved); };
  file.write("ABCDEFGHIJKLMNOPQRST", 20);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ui.writeRetryTexts.size(), 1u);
  EXPECT_EQ(file.length(), 20);
  file.close();
  std::string content;
  ASSERT_TRUE(readWholeFile(name, content));
  EXPECT_EQ(content, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(DiskFileTest, CharacterDevices) {
  DiskFile device;
  ASSERT_TRUE(device.openExisting("\\dev\\null", nullptr));
  EXPECT_TRUE(device.isCharOrPipe());
  char buffer[8];
  EXPECT_EQ(device.read(buffer, sizeof buffer), 0);
}

// A pipe has no position: reading from it must not make one up, so that
// telling where it stands fails as it always did.
TEST_F(DiskFileTest, PipeHasNoPositionAfterReads) {
  std::string name = folder / "fifo";
  ASSERT_EQ(::mkfifo(toNativePath(name).c_str(), 0666), 0);
  DiskFile pipe;
  pipe.reportErrors = false;
  ASSERT_TRUE(pipe.openExisting(name.c_str(), nullptr, true));  // read and write: no wait for a writer
  EXPECT_TRUE(pipe.isCharOrPipe());
  pipe.write("abc", 3);
  char buffer[3];
  EXPECT_EQ(pipe.read(buffer, 3), 3);
  EXPECT_EQ(pipe.tell(), -1);
  EXPECT_FALSE(pipe.seekQuiet(0, 0));
}

TEST(DiskFileDeathTest, DiskFullAnsweredRetryThenCancelIsFatal) {
  EXPECT_EXIT(
      {
        test::resetProcessState();
        RecordingUi ui;
        ui.echoToStderr = true;
        ui.writeRetries = {true};
        DiskFile full;
        full.openExisting("\\dev\\full", nullptr, true, false);
        full.write("data", 4);
      },
      ::testing::ExitedWithCode(5),
      "retry box. Write error in the file \\\\dev\\\\full.*\n.*retry box.*\n.*error. Write error in the file");
}
#endif

class OpenFileTableDeathTest : public ::testing::Test {};

TEST_F(OpenFileTableDeathTest, The257thFileIsNotClosedByAFatalError) {
  TempFolder folder("open-file-table");
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<DiskFile>> files;
        for (int i = 0; i < 257; i++) {
          files.push_back(std::make_unique<DiskFile>());
          std::string name = folder / ("f" + std::to_string(i));
          if (!files.back()->createAlways(name.c_str(), nullptr)) exitProcess(100);
        }
        errorState.fatal(FatalError);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_FALSE(pathExists(folder / "f0"));
  EXPECT_FALSE(pathExists(folder / "f255"));
  EXPECT_TRUE(pathExists(folder / "f256"));  // never listed: neither closed nor deleted
}

}  // namespace
}  // namespace qbx
