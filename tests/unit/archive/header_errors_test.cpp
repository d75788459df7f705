// The reader's answers to broken headers: messages, exit codes, results.
#include <gtest/gtest.h>

#include "base/error_state.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

using Lines = std::vector<std::string>;
// The message texts are compared verbatim with ui.errorLines().
const char kHeaderCorrupt[] = "The archive header is corrupt";
const char kUnknownFormat[] = "The archive is either in unknown format or damaged";
const char kUnexpectedEnd[] = "Unexpected end of archive";

std::string corrupt(const std::string& name) { return "The file \"" + name + "\" header is corrupt"; }

class HeaderErrors : public ArchiveTest {};

// A one-file archive whose main header checksum is forced to 0x1234.
Bytes brokenMainArchive() {
  pack::MainSpec main;
  main.damage.checksum = 0x1234;
  return buildArchive([](ArchiveWriter& w) { w.writeEntry(fileSpec("a.txt"), textBytes("a")); }, main);
}

// openArchive rejects the damaged main header with two lines and leaves exitCode at Success.
// Through openOrReport and recognise(true) the same archive is accepted with only the first line
// shown, and the file after it can still be read.
TEST_F(HeaderErrors, MainHeaderChecksumWrong) {
  ArchiveOnDisk archive(brokenMainArchive());
  {
    ArchiveReader reader;
    EXPECT_FALSE(reader.openArchive(archive.path().c_str(), nullptr));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(ui.errorLines(), (Lines{kHeaderCorrupt, kUnknownFormat}));
    EXPECT_EQ(errorState.exitCode, Success);
  }
  // The extraction allows a broken main header and goes on.
  ui.lines.clear();
  ArchiveReader reader;
  ASSERT_TRUE(reader.openOrReport(archive.path().c_str(), nullptr));
  EXPECT_TRUE(reader.recognise(true));
  EXPECT_EQ(ui.errorLines(), (Lines{kHeaderCorrupt}));
  ASSERT_GT(reader.readBlock(), 0);
  EXPECT_STREQ(reader.fileHeader.name, "a.txt");
  EXPECT_EQ(errorState.exitCode, Success);
}

// A first block that is not a main header leaves the main header at its
// defaults (checksum 0), which the computed checksum does not match.
TEST_F(HeaderErrors, FirstBlockNotAMainHeader) {
  // The signature is followed directly by a file entry, with no main header written.
  pack::MemorySink sink;
  ArchiveWriter w(sink);
  ASSERT_TRUE(w.writeSignature() && w.writeEntry(fileSpec("first.txt"), textBytes("1")) && w.writeEnd({}));
  ArchiveOnDisk archive(sink.bytes);
  ArchiveReader reader;
  EXPECT_FALSE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_EQ(reader.mainHeader.head.checksum, 0);
  EXPECT_EQ(reader.mainHeader.head.flags, 0);
  EXPECT_EQ(ui.errorLines(), (Lines{kHeaderCorrupt, kUnknownFormat}));
}

// Unlike broken blocks, an encryption version of 37 gives only the unknown-format line and records
// Warning.
TEST_F(HeaderErrors, EncryptionVersionAbove36IsUnsupported) {
  pack::MainSpec main;
  main.encryptionVersion = 37;
  ArchiveOnDisk archive(buildArchive(nullptr, main));
  ArchiveReader reader;
  EXPECT_FALSE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_EQ(ui.errorLines(), (Lines{kUnknownFormat}));
  EXPECT_EQ(errorState.exitCode, Warning);
}

// Broken headers after the main header, one table: what readBlock returns,
// the lines shown and the code recorded.
TEST_F(HeaderErrors, BrokenBlockHeaders) {
  struct Case {
    const char* label;
    std::function<void(ArchiveWriter&)> body;
    // The lines and the exit code are checked after the second readBlock, the one that meets the
    // damaged block.
    bool returned;  // readBlock gives the header back (> 0)
    Lines lines;
    int32_t code;
  };
  auto withSize = [](uint16_t size) {
    return [size](ArchiveWriter& w) {
      pack::EntrySpec desc = fileSpec("a.txt");
      desc.damage.size = size;
      w.writeEntry(desc, textBytes("data"));
    };
  };
  // buildEntryHeader is called with a packed size of 0x100000000 only to measure a header with
  // HighSizes set. Since the wrapped packed size set below is also above 32 bits, the header
  // written has the same length. Header length plus packed then equals delta: with delta 0 the
  // next block starts where this one does, and with -100 it starts 100 bytes before.
  auto withPackedSize = [](int64_t delta) {
    return [delta](ArchiveWriter& w) {
      pack::EntrySpec desc = fileSpec("back.txt");
      Bytes header;
      std::string error;
      ArchiveWriter::buildEntryHeader(desc, 0x100000000ull, 0, 0, header, error);  // with high sizes
      // next = start + size + packed: make it land `delta` bytes from start.
      desc.packedSize = static_cast<uint64_t>(delta) - header.size();
      w.writeEntry(desc, textBytes("data"));
    };
  };
  std::vector<Case> cases = {
      {"size 5", withSize(5), false, {corrupt("???")}, DataError},
      {"size 0", withSize(0), false, {corrupt("???")}, DataError},
      {"next block at the same offset", withPackedSize(0), false, {corrupt("???")}, DataError},
      {"next block backwards", withPackedSize(-100), false, {corrupt("???")}, DataError},
      {"file header checksum wrong",
       [](ArchiveWriter& w) {
         pack::EntrySpec desc = fileSpec("caf\x82.txt");  // OEM 437: e acute
         desc.damage.checksum = 0xBEEF;
         w.writeEntry(desc, textBytes("x"));
       },
       true, {corrupt("caf\xC3\xA9.txt")}, Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both the exit code and the UI lines are cleared so that each case's expectations see only
    // that case.
    resetProcessState();
    ui.lines.clear();
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
      w.writeEntry(fileSpec("good.txt"), textBytes("good"));
      c.body(w);
    }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    // The good first block must read cleanly, so the brokenHeader flag and any line afterwards
    // come from the damaged second block.
    ASSERT_GT(reader.readBlock(), 0);
    reader.skipToNextBlock();
    EXPECT_FALSE(reader.brokenHeader);
    EXPECT_TRUE(ui.lines.empty());
    EXPECT_EQ(reader.readBlock() > 0, c.returned);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(ui.errorLines(), c.lines);
    EXPECT_EQ(errorState.exitCode, c.code);
  }
}

TEST_F(HeaderErrors, ServiceHeaderChecksumWrongMarksTheName) {
  ArchiveOnDisk archive(buildArchive([](ArchiveWriter& w) {
    w.writeEntry(fileSpec("first.txt"), textBytes("1"));
    pack::EntrySpec desc;
    desc.type = ServiceBlock;
    desc.name = "STM";
    desc.damage.checksum = 0;
    w.writeEntry(desc, textBytes("stream"));
  }));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  ASSERT_GT(reader.readBlock(), 0);
  reader.skipToNextBlock();
  ASSERT_GT(reader.readBlock(), 0);
  EXPECT_EQ(reader.lastType, ServiceBlock);
  EXPECT_STREQ(reader.serviceHeader.name, "STM- ???");
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_EQ(ui.errorLines(), (Lines{corrupt("STM- ???")}));
  EXPECT_EQ(errorState.exitCode, Warning);
  // Its data is not read either (whole-header checksum).
  GrowArray<uint8_t> data;
  // Resetting first shows that the DataError comes from readServiceData and not from the header
  // read.
  resetProcessState();
  EXPECT_FALSE(reader.readServiceData(&data, nullptr));
  EXPECT_EQ(errorState.exitCode, DataError);
}

// The end of the file inside the headers.
TEST_F(HeaderErrors, EndOfFileInsideTheHeaders) {
  Bytes full = buildArchive([](ArchiveWriter& w) {
    w.writeEntry(fileSpec("one.txt"), textBytes("first file"));
    w.writeEntry(fileSpec("two.txt"), textBytes("second"));
  }, {}, false);
  // 20 is the 7-byte signature plus the 13-byte main header.
  const size_t firstHeader = 20;
  // 32 fixed header bytes, the 7-byte name "one.txt" and 10 data bytes, so firstEnd is 69. The
  // cuts are at 69, 65, 72 and 105. At 105 the second header has its 32 fixed bytes and 4 name
  // bytes, so it is still returned with the name "two." and then reported.
  const size_t firstEnd = firstHeader + 32 + 7 + 10;  // header + data
  struct Case {
    const char* label;
    size_t cut;
    int blocksReturned;  // readBlock results > 0 before the 0
    Lines lines;
    int32_t code;
  } cases[] = {
      {"ends exactly after a block", firstEnd, 1, {}, Success},
      {"inside the packed data", firstEnd - 4, 1, {kUnexpectedEnd}, Warning},
      {"inside a head", firstEnd + 3, 1, {kUnexpectedEnd}, Warning},
      {"inside a header body", firstEnd + 36, 2, {corrupt("two."), kUnexpectedEnd}, Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes bytes(full.begin(), full.begin() + c.cut);
    ArchiveOnDisk archive(bytes);
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    ui.lines.clear();
    resetProcessState();
    int returned = 0;
    // Counts the blocks returned before readBlock gives 0; a clean end after a whole block gives
    // no line and keeps Success.
    while (reader.readBlock() > 0) {
      returned++;
      reader.skipToNextBlock();
    }
    EXPECT_EQ(returned, c.blocksReturned);
    EXPECT_EQ(ui.errorLines(), c.lines);
    EXPECT_EQ(errorState.exitCode, c.code);
  }
}

// A packed size far beyond what the file system can address ends the walk
// like any other position past the end of the file.
TEST_F(HeaderErrors, HugePackedSizeEndsTheArchive) {
  // The next block would start far beyond the file. readBlock returns 0 with "Unexpected end of
  // archive" and Warning, the same as for a truncated file.
  ArchiveOnDisk archive(buildArchive([](ArchiveWriter& w) {
    pack::EntrySpec desc = fileSpec("huge.bin");
    desc.packedSize = 0x7FFFFFFF00000000ull;
    w.writeEntry(desc, textBytes("x"));
  }));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  ASSERT_GT(reader.readBlock(), 0);
  reader.skipToNextBlock();
  EXPECT_EQ(reader.readBlock(), 0);
  EXPECT_EQ(ui.errorLines(), (Lines{kUnexpectedEnd}));
  EXPECT_EQ(errorState.exitCode, Warning);
}

// hasComment is set by a comment sub-block anywhere before the first file header, even behind
// another sub-block, and by the MainOldComment main flag alone; a comment after the first file
// does not set it.
TEST_F(HeaderErrors, CommentSubBlockOnlyCountsBeforeTheFirstFile) {
  auto comment = [](ArchiveWriter& w) { w.writeComment(textBytes("script"), false); };
  auto file = [](ArchiveWriter& w) { w.writeEntry(fileSpec("f.txt"), textBytes("f")); };
  auto other = [](ArchiveWriter& w) {
    pack::EntrySpec desc;
    desc.type = ServiceBlock;
    desc.name = "XYZ";
    w.writeEntry(desc, textBytes("?"));
  };
  struct Case {
    const char* label;
    std::vector<std::function<void(ArchiveWriter&)>> blocks;
    uint16_t mainFlags;
    bool hasComment;
  } cases[] = {
      {"comment first", {comment, file}, 0, true},
      {"after another sub-block", {other, comment, file}, 0, true},
      {"after the first file", {file, comment}, 0, false},
      {"none", {file}, 0, false},
      {"old-style flag", {file}, MainOldComment, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pack::MainSpec main;
    main.flags = c.mainFlags;
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
      for (auto& block : c.blocks) block(w);
    }, main));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    EXPECT_EQ(reader.hasComment, c.hasComment);
    // The scan leaves the reader where it was: just after the main header.
    EXPECT_EQ(reader.tell(), 20);
    // The main header starts right after the 7-byte signature, and 20 is 7 + 13.
    EXPECT_EQ(reader.currentBlockOffset, 7);
    EXPECT_EQ(reader.nextBlockOffset, 20);
  }
}

}  // namespace
}  // namespace qbx::test
