// Output creation: the replace question and what each answer does, read-only
// files, renames with and without a folder, missing parent folders, and the
// folder case (no output file: the existing file is deleted).
#include <sys/stat.h>

#include <filesystem>

#include "extract/create_output.h"
#include "platform/code_pages.h"
#include "policy/disk_file.h"
#include "unit/extract/extract_test_util.h"

namespace qbx::test {
namespace {

class CreateOutputTest : public ExtractTest {
 protected:
  struct Result {
    bool created;
    bool skipped;
    std::string name;
  };
  // createOutput on dest/relative with a wide name given; the file is closed
  // again when it was created.
  Result create(const std::string& relative, DiskFile* output) {
    char name[kPathSize];
    copyText(name, out(relative).c_str(), kPathSize);
    wchar16 wide[kPathSize];
    utf8ToWide(name, wide, kPathSize);
    wideNameLeft = true;
    bool skipped = false;
    bool created = createOutput(output, name, wide, makeDosTime(2024, 1, 2, 3, 4, 6), 1234, skipped);
    wideNameLeft = wide[0] != 0;
    if (created && output) output->close();
    return {created, skipped, name};
  }
  void writeFile(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(toNativePath(out(relative))).parent_path());
    ASSERT_TRUE(writeWholeFile(out(relative), content));
  }
  static void makeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(toNativePath(path).c_str(), 0444), 0); }
  static bool isWritable(const std::string& path) {
    struct stat info;
    return ::stat(toNativePath(path).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
  }
  bool wideNameLeft = true;
};

TEST_F(CreateOutputTest, NewNameInMissingFoldersIsCreatedWithoutAQuestion) {
  DiskFile file;
  Result r = create("one\\two\\three\\new.txt", &file);
  EXPECT_TRUE(r.created);
  EXPECT_FALSE(r.skipped);
  EXPECT_TRUE(pathExists(out("one\\two\\three\\new.txt")));
  EXPECT_TRUE(ui.replacePrompts.empty());
}

TEST_F(CreateOutputTest, ReadOnlyFileIsReplacedOnYesAndOnYesToAll) {
  for (ReplaceChoice first : {ReplaceChoice::Yes, ReplaceChoice::YesToAll}) {
    resetProcessState();
    ui.replacePrompts.clear();
    writeFile("ro.txt", "old content");
    makeReadOnly(out("ro.txt"));
    ui.replaceChoices = {first};
    DiskFile file;
    Result r = create("ro.txt", &file);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(ui.replacePrompts, std::vector<std::string>{out("ro.txt")});
    EXPECT_EQ(read("ro.txt"), "");
    EXPECT_TRUE(isWritable(out("ro.txt")));
    EXPECT_EQ(uiState.overwriteAll, first == ReplaceChoice::YesToAll);
  }
  // With Yes to All (or the script's Overwrite) a read-only file is replaced
  // without a question.
  writeFile("ro2.txt", "old");
  makeReadOnly(out("ro2.txt"));
  ui.replacePrompts.clear();
  DiskFile file;
  EXPECT_TRUE(create("ro2.txt", &file).created);
  EXPECT_TRUE(ui.replacePrompts.empty());
  EXPECT_EQ(read("ro2.txt"), "");
}

TEST_F(CreateOutputTest, NoAndNoToAllSkipAndKeepTheFile) {
  writeFile("keep.txt", "mine");
  ui.replaceChoices = {ReplaceChoice::No, ReplaceChoice::NoToAll};
  DiskFile file;
  Result r = create("keep.txt", &file);
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(r.skipped);
  r = create("keep.txt", &file);
  EXPECT_TRUE(r.skipped);
  EXPECT_TRUE(uiState.skipAll);
  r = create("keep.txt", &file);  // no question any more
  EXPECT_TRUE(r.skipped);
  EXPECT_EQ(ui.replacePrompts.size(), 2u);
  EXPECT_EQ(read("keep.txt"), "mine");
}

// A new name without a folder part stays in the entry's folder; when that
// name is taken too, the question is asked again for it.
TEST_F(CreateOutputTest, RenameWithoutAFolderStaysInTheEntrysFolder) {
  writeFile("sub\\a.txt", "a");
  writeFile("sub\\b.txt", "b");
  ui.replaceChoices = {ReplaceChoice::Rename, ReplaceChoice::Rename};
  ui.renames = {"b.txt", "c.txt"};
  DiskFile file;
  Result r = create("sub\\a.txt", &file);
  EXPECT_TRUE(r.created);
  EXPECT_EQ(r.name, out("sub\\c.txt"));
  EXPECT_FALSE(wideNameLeft);  // the wide name no longer fits the new name
  EXPECT_EQ(ui.replacePrompts, (std::vector<std::string>{out("sub\\a.txt"), out("sub\\b.txt")}));
  EXPECT_TRUE(pathExists(out("sub\\c.txt")));
  EXPECT_EQ(read("sub\\a.txt"), "a");
  EXPECT_EQ(read("sub\\b.txt"), "b");
}

TEST_F(CreateOutputTest, RenameWithAFolderUsesExactlyThatPath) {
  writeFile("sub\\a.txt", "a");
  ui.replaceChoices = {ReplaceChoice::Rename};
  ui.renames = {out("elsewhere\\deeper\\renamed.txt")};
  DiskFile file;
  Result r = create("sub\\a.txt", &file);
  EXPECT_TRUE(r.created);
  EXPECT_EQ(r.name, out("elsewhere\\deeper\\renamed.txt"));
  EXPECT_TRUE(pathExists(out("elsewhere\\deeper\\renamed.txt")));
  EXPECT_FALSE(pathExists(out("sub\\elsewhere")));
  EXPECT_EQ(read("sub\\a.txt"), "a");
}

TEST_F(CreateOutputTest, CancelInTheRenameDialogAsksTheReplaceQuestionAgain) {
  writeFile("a.txt", "a");
  ui.replaceChoices = {ReplaceChoice::Rename, ReplaceChoice::No};
  DiskFile file;
  Result r = create("a.txt", &file);  // no rename answer queued: Cancel
  EXPECT_TRUE(r.skipped);
  EXPECT_EQ(ui.replacePrompts.size(), 2u);
  EXPECT_EQ(ui.renamePrompts.size(), 1u);
}

// Without an output file (a folder is to take the file's place) Yes deletes
// the file, No keeps it.
TEST_F(CreateOutputTest, WithoutAnOutputFileYesDeletesTheExistingFile) {
  writeFile("place", "a file where a folder goes");
  makeReadOnly(out("place"));
  ui.replaceChoices = {ReplaceChoice::No, ReplaceChoice::Yes};
  Result r = create("place", nullptr);
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(r.skipped);
  EXPECT_TRUE(pathExists(out("place")));
  r = create("place", nullptr);
  EXPECT_TRUE(r.created);
  EXPECT_FALSE(pathExists(out("place")));
}

TEST_F(CreateOutputTest, CancelEndsTheRunWithTheUserBreak) {
  TempFolder fixed("create-output-cancel");
  ASSERT_TRUE(writeWholeFile(fixed / "x.txt", "existing"));
  EXPECT_EXIT(
      {
        resetProcessState();
        RecordingUi cancelling;
        cancelling.replaceChoices = {ReplaceChoice::Cancel};
        char name[kPathSize];
        copyText(name, (fixed / "x.txt").c_str(), kPathSize);
        DiskFile file;
        bool skipped = false;
        createOutput(&file, name, nullptr, 0, 8, skipped);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  std::string content;
  EXPECT_TRUE(readWholeFile(fixed / "x.txt", content));
  EXPECT_EQ(content, "existing");
}

}  // namespace
}  // namespace qbx::test
