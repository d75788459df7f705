/*
 * Exercises the platform file-system layer against real folders made by TempFolder. It covers
 * making and removing folders, attributes, deleting and renaming, wildcard search through
 * FileFinder and findOne, file times, the current folder and full-path resolution. Paths are
 * written with backslashes throughout. Each narrow call takes an optional UTF-16 name alongside,
 * and that wide name carries characters the narrow form may lose. The last test depends on the
 * platform and checks how folders of the last relative path are kept between calls. Tests that
 * change the current folder put the saved one back with setCurrentDirectory.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "policy/disk_file.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qbx {
namespace {

using test::pathExists;
using test::TempFolder;
using test::writeWholeFile;

// getAttributes gives kInvalidFileAttributes for a missing path, and isDirectoryAttr rejects that
// value, so a missing path counts as not a folder.
bool isFolder(const std::string& path) { return isDirectoryAttr(getAttributes(path.c_str(), nullptr)); }

TEST(FileSystem, MakePath) {
  TempFolder folder;
  std::string abc = folder / "a\\b\\c";
  // With true, makePath makes only the parent folders, a and a\b, and leaves c absent. The call
  // with false below makes the last component as well.
  makePath(abc.c_str(), nullptr, true);
  EXPECT_TRUE(isFolder(folder / "a"));
  EXPECT_TRUE(isFolder(folder / "a\\b"));
  EXPECT_FALSE(pathExists(abc));
  makePath(abc.c_str(), nullptr, false);
  EXPECT_TRUE(isFolder(abc));

  // The trailing backslash leaves an empty last component, so makePath stops at y and makes no
  // extra y inside it.
  std::string xy = folder / "x\\y\\";
  makePath(xy.c_str(), nullptr, false);
  EXPECT_TRUE(isFolder(folder / "x\\y"));
  EXPECT_FALSE(pathExists(folder / "x\\y\\y"));

  // By wide name, with a name the narrow form cannot carry on every system.
  std::string base = folder.path();
  // The base path is widened one byte per unit, which holds only for an ASCII base. The appended
  // components may not survive wideToAnsi, so makePath and getAttributes are given the wide name
  // to go by.
  std::u16string wide = std::u16string(base.begin(), base.end()) + u"\\\u00E9\\\u4E2D";
  char narrow[kPathSize];
  wideToAnsi(wide.c_str(), narrow, sizeof narrow);
  makePath(narrow, wide.c_str(), false);
  EXPECT_TRUE(isDirectoryAttr(getAttributes(narrow, wide.c_str())));
}

TEST(FileSystem, MakeDirectoryResults) {
  TempFolder folder;
  std::string dir = folder / "new";
  // makeDirectory tells three cases apart: 0 when it made the folder, 1 when the folder already
  // exists, and 2 when the parent is absent.
  EXPECT_EQ(makeDirectory(dir.c_str(), nullptr, 0), 0);
  EXPECT_EQ(makeDirectory(dir.c_str(), nullptr, 0), 1);  // exists
  std::string orphan = folder / "missing\\child";
  EXPECT_EQ(makeDirectory(orphan.c_str(), nullptr, 0), 2);
  EXPECT_TRUE(removeDirectory(dir.c_str(), nullptr));
  EXPECT_FALSE(pathExists(dir));
}

TEST(FileSystem, AttributesDeleteAndRename) {
  TempFolder folder;
  std::string file = folder / "f.txt";
  ASSERT_TRUE(writeWholeFile(file, "12345"));
  EXPECT_TRUE(fileExists(file.c_str(), nullptr));
  uint32_t attributes = getAttributes(file.c_str(), nullptr);
  EXPECT_EQ(attributes & (kAttrDirectory | kAttrReadOnly), 0u);
  EXPECT_TRUE(isDirectoryAttr(getAttributes(folder.path().c_str(), nullptr)));
  EXPECT_FALSE(isDirectoryAttr(kInvalidFileAttributes));

  // Once the read-only bit is set, getAttributes reports it. After clearAttributes removes it, the
  // writer can open the file again.
  ASSERT_TRUE(setAttributesByName(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(getAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  clearAttributes(file.c_str(), nullptr);
  EXPECT_EQ(getAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  DiskFile writer;
  EXPECT_TRUE(writer.openExisting(file.c_str(), nullptr, true));
  writer.close();

  std::string missing = folder / "missing";
  EXPECT_EQ(getAttributes(missing.c_str(), nullptr), kInvalidFileAttributes);
  EXPECT_FALSE(fileExists(missing.c_str(), nullptr));

  std::string other = folder / "g.txt";
  ASSERT_TRUE(writeWholeFile(other, "x"));
  // renameFile will not replace an existing target.
  EXPECT_FALSE(renameFile(file.c_str(), nullptr, other.c_str(), nullptr));  // target exists
  std::string renamed = folder / "h.txt";
  EXPECT_TRUE(renameFile(file.c_str(), nullptr, renamed.c_str(), nullptr));
  EXPECT_TRUE(pathExists(renamed));
  EXPECT_TRUE(deleteFile(renamed.c_str(), nullptr));
  // A second delete of the same name fails, and deleteFile does not remove a folder.
  EXPECT_FALSE(deleteFile(renamed.c_str(), nullptr));
  EXPECT_FALSE(deleteFile(folder.path().c_str(), nullptr));  // not a folder remover
}

// Runs one FileFinder over the mask until next returns false and collects each fullName. The names
// are sorted so checks do not depend on listing order, while records keeps whole entries in the
// order they were found.
std::vector<std::string> search(const std::string& mask, std::vector<FoundFile>* records = nullptr) {
  FileFinder finder;
  finder.setMask(mask.c_str());
  std::vector<std::string> names;
  FoundFile found;
  while (finder.next(found)) {
    names.push_back(found.fullName);
    if (records) records->push_back(found);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSystem, FileFinder) {
  TempFolder folder;
  ASSERT_TRUE(writeWholeFile(folder / "one.txt", "1"));
  ASSERT_TRUE(writeWholeFile(folder / "two.TXT", "22"));
  ASSERT_TRUE(writeWholeFile(folder / "three.bin", "333"));
  // The folder is included to show that "*" lists folders too and flags them with isDirectory.
  makeDirectory((folder / "sub").c_str(), nullptr, 0);

  std::vector<FoundFile> records;
  std::vector<std::string> all = search(folder / "*", &records);
  std::vector<std::string> expected = {folder / "one.txt", folder / "sub", folder / "three.bin",
                                       folder / "two.TXT"};
  EXPECT_EQ(all, expected);  // never "." or ".."
  for (const FoundFile& f : records) {
    bool isSub = std::string(f.fullName) == folder / "sub";
    EXPECT_EQ(f.isDirectory, isSub) << f.fullName;
    EXPECT_EQ(f.fullNameWide[0], 0) << "plain ASCII names carry no wide form";
    if (std::string(f.fullName) == folder / "three.bin") {
      EXPECT_EQ(f.size, 3u);
      // The write time is whatever the clock said, so only a recent year and a nonzero raw stamp
      // are checked.
      EXPECT_GE(f.modified.year, 2020u);
      EXPECT_NE(f.rawModified, 0u);
    }
  }
  std::vector<std::string> texts = search(folder / "*.txt");
  // Matching ignores case, so "*.txt" also finds two.TXT.
  EXPECT_EQ(texts, (std::vector<std::string>{folder / "one.txt", folder / "two.TXT"}));
  EXPECT_TRUE(search(folder / "*.none").empty());
  // A mask inside a folder that does not exist yields nothing rather than an error.
  EXPECT_TRUE(search(folder / "nothing\\*").empty());

  // A finder that was never given a mask reports nothing on its first next.
  FileFinder empty;
  FoundFile found;
  EXPECT_FALSE(empty.next(found));
}

TEST(FileSystem, FindOne) {
  TempFolder folder;
  std::string name = folder / "single.dat";
  ASSERT_TRUE(writeWholeFile(name, "abcd"));
  FoundFile found;
  ASSERT_TRUE(findOne(name.c_str(), nullptr, found));
  EXPECT_EQ(std::string(found.fullName), name);
  EXPECT_EQ(found.size, 4u);
  EXPECT_FALSE(found.isDirectory);
  // findOne reports only a literal name: masks with * or ? give false even when a file would
  // match.
  EXPECT_FALSE(findOne((folder / "*.dat").c_str(), nullptr, found));
  EXPECT_FALSE(findOne((folder / "absent").c_str(), nullptr, found));
  ASSERT_TRUE(findOne((folder / "sin?le.dat").c_str(), nullptr, found) == false);

  // A non-ASCII name keeps its wide form.
  std::string base = folder.path();
  std::u16string wide = std::u16string(base.begin(), base.end()) + u"\\\u00E9t\u00E9.txt";
  char narrow[kPathSize];
  wideToAnsi(wide.c_str(), narrow, sizeof narrow);
  DiskFile file;
  ASSERT_TRUE(file.createAlways(narrow, wide.c_str()));
  file.close();
  FileFinder finder;
  std::u16string mask = std::u16string(base.begin(), base.end()) + u"\\*.txt";
  // The wide mask is copied straight into maskWide and terminated before setMask gets the narrow
  // form. For the non-ASCII file, the finder then reports both the wide full name and its narrow
  // conversion.
  std::copy(mask.begin(), mask.end(), finder.maskWide);
  finder.maskWide[mask.size()] = 0;
  char narrowMask[kPathSize];
  wideToAnsi(mask.c_str(), narrowMask, sizeof narrowMask);
  finder.setMask(narrowMask);
  ASSERT_TRUE(finder.next(found));
  EXPECT_EQ(std::u16string(found.fullNameWide), wide);
  EXPECT_STREQ(found.fullName, narrow);
}

#ifndef _WIN32
// A name whose bytes are not valid UTF-8 is still listed, carries no wide form, and its narrow
// bytes alone open it again.
TEST(FileSystem, NameThatIsNotUtf8IsFoundByItsBytes) {
  TempFolder folder;
  std::string name = folder / "bad\xFFname";
  ASSERT_TRUE(writeWholeFile(name, "x"));
  std::vector<FoundFile> records;
  ASSERT_EQ(search(folder / "*", &records).size(), 1u);
  EXPECT_EQ(std::string(records[0].fullName), name);
  EXPECT_EQ(records[0].fullNameWide[0], 0);
  DiskFile file;
  EXPECT_TRUE(file.openExisting(records[0].fullName, records[0].fullNameWide));
}
#endif

TEST(FileSystem, TimesByNameAndFullPath) {
  TempFolder folder;
  std::string name = folder / "timed.txt";
  ASSERT_TRUE(writeWholeFile(name, "t"));
  ASSERT_TRUE(setAttributesByName(name.c_str(), nullptr, kAttrReadOnly));
  TimeRecord modified;
  modified.year = 1999;
  modified.month = 12;
  modified.day = 31;
  modified.hour = 23;
  modified.minute = 59;
  modified.second = 58;
  // Times are set on a file that is read-only at that moment, and the check below shows the
  // attribute is still there afterwards.
  setFileTimesByName(name.c_str(), &modified, nullptr, nullptr);
  FoundFile found;
  ASSERT_TRUE(findOne(name.c_str(), nullptr, found));
  EXPECT_TRUE(timesEqual(found.modified, modified));
  EXPECT_NE(found.attributes & kAttrReadOnly, 0u);  // put back afterwards
  clearAttributes(name.c_str(), nullptr);

  // Folders take times too.
  std::string dir = folder / "dir";
  makeDirectory(dir.c_str(), nullptr, 0);
  setFileTimesByName(dir.c_str(), &modified, nullptr, nullptr);
  ASSERT_TRUE(findOne(dir.c_str(), nullptr, found));
  EXPECT_TRUE(timesEqual(found.modified, modified));

  char saved[kPathSize];
  ASSERT_TRUE(getCurrentDirectory(saved));
  ASSERT_TRUE(setCurrentDirectory(folder.path().c_str(), nullptr));
  char here[kPathSize];
  ASSERT_TRUE(getCurrentDirectory(here));
  char full[kPathSize];
  // fullPathOf resolves against the current folder and drops the "." and "x\.." components. Here
  // is the folder read back after the change, so the expected value does not depend on how
  // TempFolder spells its path.
  fullPathOf("sub\\.\\x\\..\\file.txt", full);
  EXPECT_EQ(std::string(full), std::string(here) + "\\sub\\file.txt");
  char same[kPathSize] = "rel";
  // Input and output may be the same buffer.
  fullPathOf(same, same);
  EXPECT_EQ(std::string(same), std::string(here) + "\\rel");
  ASSERT_TRUE(setCurrentDirectory(saved, nullptr));
}

#ifdef _WIN32
// The parent folders of the last relative path stay held between
// operations: nobody can rename (swap) them meanwhile. A path elsewhere lets
// go of those it no longer names, and so do releaseHeldFolders and a change
// of the current folder.
TEST(FileSystem, ParentFoldersStayHeldUntilLetGo) {
  TempFolder folder;
  std::string probe = folder / "probe";
  makeDirectory(probe.c_str(), nullptr, 0);
  // This probes whether a folder opened without delete sharing can still be renamed. If it can,
  // holding folders shows nothing on this system.
  HANDLE held = CreateFileA(probe.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  bool moved = MoveFileA(probe.c_str(), (folder / "probed").c_str()) != 0;
  CloseHandle(held);
  if (moved) GTEST_SKIP() << "this system lets a folder held without delete sharing be renamed";
  char saved[kPathSize];
  ASSERT_TRUE(getCurrentDirectory(saved));
  ASSERT_TRUE(setCurrentDirectory(folder.path().c_str(), nullptr));
  makePath("a\\b\\c", nullptr, false);
  makePath("a\\x", nullptr, false);
  ASSERT_TRUE(writeWholeFile(folder / "a\\b\\c\\f.txt", "f"));
  ASSERT_TRUE(writeWholeFile(folder / "a\\x\\g.txt", "g"));
  // Tries a rename through the C library and undoes it at once, so it reports whether a folder is
  // held without changing the tree.
  auto renamable = [&](const char* from, const char* to) {
    bool done = std::rename((folder / from).c_str(), (folder / to).c_str()) == 0;
    if (done) std::rename((folder / to).c_str(), (folder / from).c_str());
    return done;
  };

  // Reaching a\b\c\f.txt by a relative path holds a, a\b and a\b\c, so c cannot be renamed.
  ASSERT_TRUE(setAttributesByName("a\\b\\c\\f.txt", nullptr, kAttrArchive));
  EXPECT_FALSE(renamable("a\\b\\c", "a\\b\\moved"));
  // The new path a\x\g.txt no longer names b or c, so those are let go while a and a\x stay held,
  // as the next three checks show.
  ASSERT_TRUE(setAttributesByName("a\\x\\g.txt", nullptr, kAttrArchive));
  EXPECT_TRUE(renamable("a\\b\\c", "a\\b\\moved"));
  EXPECT_TRUE(renamable("a\\b", "a\\moved"));
  EXPECT_FALSE(renamable("a\\x", "a\\moved"));

  // Releasing lets go of every held folder, including a\x.
  releaseHeldFolders();
  EXPECT_TRUE(renamable("a\\x", "a\\moved"));
  ASSERT_TRUE(setAttributesByName("a\\b\\c\\f.txt", nullptr, kAttrArchive));
  EXPECT_FALSE(renamable("a\\b\\c", "a\\b\\moved"));
  // Changing the current folder through the library also lets go, so c renames once the saved
  // folder is restored.
  ASSERT_TRUE(setCurrentDirectory(saved, nullptr));
  EXPECT_TRUE(renamable("a\\b\\c", "a\\b\\moved"));
}
#else
// The folders of the last relative path stay open for the next one. Whatever
// happens to the names meanwhile (a folder renamed, removed, swapped for a
// link, the current folder changed without us), an output lands in the
// folder its path names now, or in the one the walk reached without a
// link, never through the link.
bool makeNativeFolders(const std::string& corePath) {
  // Makes folders with std::filesystem, outside the library's walk, so the library sees changes it
  // did not make itself.
  std::error_code error;
  std::filesystem::create_directories(test::toNativePath(corePath), error);
  return !error;
}

TEST(FileSystem, KeptFoldersNeverLeadThroughALinkOrAStaleName) {
  TempFolder folder;
  TempFolder outside;
  TempFolder other;
  char saved[kPathSize];
  ASSERT_TRUE(getCurrentDirectory(saved));
  ASSERT_TRUE(setCurrentDirectory(folder.path().c_str(), nullptr));
  // The result is close's, so a failed close also counts as a failed create.
  auto create = [](const char* name, const char* content) {
    DiskFile out;
    if (!out.createAlways(name, nullptr)) return false;
    out.write(content, static_cast<int32_t>(std::strlen(content)));
    out.created = false;
    return out.close();
  };
  auto contentOf = [](const std::string& name) {
    std::string content;
    return test::readWholeFile(name, content) ? content : std::string("(missing)");
  };

  // Paths that share some folders, in an order that keeps and drops them.
  makePath("a\\b\\c\\", nullptr, false);
  makePath("a\\x\\", nullptr, false);
  // The "." component is dropped, so "a\b\c\.\6" lands as a\b\c\6, which the check below reads
  // back.
  for (const char* name : {"a\\b\\c\\1", "a\\x\\2", "a\\b\\3", "4", "a\\b\\c\\5", "a\\b\\c\\.\\6"})
    ASSERT_TRUE(create(name, name)) << name;
  for (const char* name : {"a\\b\\c\\1", "a\\x\\2", "a\\b\\3", "4", "a\\b\\c\\5"})
    EXPECT_EQ(contentOf(folder / name), name);
  EXPECT_EQ(contentOf(folder / "a\\b\\c\\6"), "a\\b\\c\\.\\6");

  // Renamed through us: the old name is a new folder.
  ASSERT_TRUE(create("a\\b\\c\\7", "7"));
  // After a\b is renamed and a fresh a\b\c is made outside the library, file 8 must land in the
  // new folder, not in a\renamed.
  ASSERT_TRUE(renameFile("a\\b", nullptr, "a\\renamed", nullptr));
  ASSERT_TRUE(makeNativeFolders(folder / "a\\b\\c"));  // not a walk of ours
  ASSERT_TRUE(create("a\\b\\c\\8", "8"));
  EXPECT_EQ(contentOf(folder / "a\\b\\c\\8"), "8");
  EXPECT_FALSE(pathExists(folder / "a\\renamed\\c\\8"));

  // Removed through us and made again.
  ASSERT_TRUE(create("a\\x\\9", "9"));
  ASSERT_TRUE(deleteFile("a\\x\\9", nullptr));
  ASSERT_TRUE(deleteFile("a\\x\\2", nullptr));
  // Once a\x is removed and made again natively, file 10 must land in the new folder.
  ASSERT_TRUE(removeDirectory("a\\x", nullptr));
  ASSERT_TRUE(makeNativeFolders(folder / "a\\x"));
  ASSERT_TRUE(create("a\\x\\10", "10"));
  EXPECT_EQ(contentOf(folder / "a\\x\\10"), "10");

  // Swapped for a link behind our back: nothing reaches the link's target.
  ASSERT_TRUE(create("a\\x\\11", "11"));
  // a\x is moved aside and replaced by a link to outside. Whether the create of 12 succeeds is not
  // checked; only that nothing appears in outside. After releaseHeldFolders, a fresh walk refuses
  // the link and the create of 13 fails.
  ASSERT_EQ(std::rename(test::toNativePath(folder / "a\\x").c_str(), test::toNativePath(folder / "a\\moved").c_str()),
            0);
  ASSERT_EQ(::symlink(test::toNativePath(outside.path()).c_str(), test::toNativePath(folder / "a\\x").c_str()), 0);
  create("a\\x\\12", "12");
  EXPECT_FALSE(pathExists(outside / "12"));
  releaseHeldFolders();
  EXPECT_FALSE(create("a\\x\\13", "13"));
  EXPECT_FALSE(pathExists(outside / "13"));

  // The current folder changed without us: names are taken from the new one.
  ASSERT_TRUE(makeNativeFolders(other / "a\\b\\c"));
  ASSERT_TRUE(create("a\\b\\c\\14", "14"));
  // The current folder is changed with chdir directly, bypassing setCurrentDirectory.
  ASSERT_EQ(::chdir(test::toNativePath(other.path()).c_str()), 0);
  ASSERT_TRUE(create("a\\b\\c\\15", "15"));
  EXPECT_EQ(contentOf(other / "a\\b\\c\\15"), "15");
  EXPECT_FALSE(pathExists(folder / "a\\b\\c\\15"));

  // Deeper than the folders kept: opened afresh for each use.
  std::string deep;
  for (int i = 0; i < 40; i++) deep += "d" + std::to_string(i) + "\\";
  makePath(deep.c_str(), nullptr, false);
  for (int i = 0; i < 3; i++) {
    std::string name = deep + "f" + std::to_string(i);
    ASSERT_TRUE(create(name.c_str(), name.c_str()));
    EXPECT_TRUE(fileExists(name.c_str(), nullptr));
    EXPECT_EQ(contentOf(other / name), name);
  }
  std::string shallower = deep.substr(0, deep.size() / 2) + "g";
  ASSERT_TRUE(create(shallower.c_str(), "g"));
  EXPECT_EQ(contentOf(other / shallower), "g");
  ASSERT_TRUE(setCurrentDirectory(saved, nullptr));
}
#endif

}  // namespace
}  // namespace qbx
