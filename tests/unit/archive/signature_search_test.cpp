// Where the reader finds the archive: at the start of the file, or behind a
// module within the search window.
#include <gtest/gtest.h>

#include "archive/archive_signature.h"
#include "base/error_state.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

// The module: bytes that hold pieces of the signature but never all of it.
Bytes fakeModule(size_t size) {
  Bytes module(size);
  const Bytes& signature = pack::archiveSignature();
  for (size_t i = 0; i < size; i++) module[i] = static_cast<uint8_t>(0x40 + (i * 7) % 61);
  // Near-misses: the first six signature bytes, then a wrong one.
  for (size_t at = 1; at + 7 < size; at += 4093) {
    std::copy(signature.begin(), signature.begin() + 6, module.begin() + at);
    module[at + 6] = 0x01;
  }
  return module;
}

Bytes installer(size_t moduleSize) {
  Bytes bytes = fakeModule(moduleSize);
  Bytes archive = buildArchive([](ArchiveWriter& w) { w.writeEntry(fileSpec("inside.txt"), textBytes("payload")); });
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  return bytes;
}

class SignatureSearch : public ArchiveTest {};

TEST_F(SignatureSearch, BuiltSignatureIsTheFormats) {
  uint8_t built[kSignatureSize];
  buildSignature(built);
  EXPECT_EQ(Bytes(built, built + kSignatureSize), pack::archiveSignature());
  EXPECT_EQ(matchSignature(pack::archiveSignature().data()), 0);
  const Bytes& s = pack::archiveSignature();
  Bytes text = {1, 2, s[0], s[1], s[2], s[3], s[4], s[5], s[6], 9};
  EXPECT_EQ(findSignature(text.data(), text.size()), 2);
  EXPECT_EQ(findSignature(text.data(), 8), -1);  // cut inside the signature
  EXPECT_EQ(findSignature(text.data(), 9), 2);   // ending at the last byte
  Bytes repeated = {s[0], s[0], s[1], s[0], s[0], s[1], s[2], s[3], s[4], s[5], s[6]};
  EXPECT_EQ(findSignature(repeated.data(), repeated.size()), 4);
}

// The first 7 bytes are compared; then the window from offset 7 is searched
// (512 KiB less 16 bytes in a release build), so the last signature found
// starts at kLastArchiveOffsetBehindModule (524,272). They are read in pieces
// of 64 KiB: 65,540 and 65,542 lie across the first boundary (65,543),
// 131,079 starts right at the second.
constexpr size_t kLast = static_cast<size_t>(kLastArchiveOffsetBehindModule);

TEST_F(SignatureSearch, FoundAtTheStartOrWithinTheWindow) {
  for (size_t offset : {size_t{0}, size_t{7}, size_t{8}, size_t{65540}, size_t{65542}, size_t{100000},
                        size_t{131079}, kLast}) {
    SCOPED_TRACE(offset);
    resetProcessState();
    ArchiveOnDisk archive(installer(offset), "setup.exe");
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    EXPECT_EQ(reader.archiveOffset, offset);
    EXPECT_EQ(Bytes(reader.signatureBytes, reader.signatureBytes + 7), pack::archiveSignature());
    EXPECT_EQ(reader.tell(), static_cast<int64_t>(offset + 20));
    ASSERT_GT(reader.readBlock(), 0);
    EXPECT_STREQ(reader.fileHeader.name, "inside.txt");
    EXPECT_TRUE(ui.errorLines().empty());
  }
}

TEST_F(SignatureSearch, NotFoundBeforeOffsetSevenOrBeyondTheWindow) {
  for (size_t offset : {size_t{1}, size_t{3}, size_t{6}, kLast + 1, kLast + 6, kLast + 75728}) {
    SCOPED_TRACE(offset);
    resetProcessState();
    ui.lines.clear();
    ArchiveOnDisk archive(installer(offset), "setup.exe");
    ArchiveReader reader;
    EXPECT_FALSE(reader.openArchive(archive.path().c_str(), nullptr));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"The archive is either in unknown format or damaged"});
    EXPECT_EQ(errorState.exitCode, Success);  // the caller records its code
  }
}

TEST_F(SignatureSearch, ShortOrEmptyFilesAreNotArchives) {
  for (size_t size : {size_t{0}, size_t{6}}) {
    Bytes bytes(pack::archiveSignature().begin(), pack::archiveSignature().begin() + size);
    ArchiveOnDisk archive(bytes);
    ArchiveReader reader;
    EXPECT_FALSE(reader.openArchive(archive.path().c_str(), nullptr));
  }
}

TEST_F(SignatureSearch, RecogniseOrFailEndsTheProcess) {
  ArchiveOnDisk archive(fakeModule(1000), "setup.exe");
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        reader.openOrReport(archive.path().c_str(), nullptr);
        reader.recogniseOrFail(true);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(SignatureSearch, MissingFileIsReported) {
  TempFolder folder;
  ArchiveReader reader;
  std::string path = folder / "missing.qbx";
  EXPECT_FALSE(reader.openArchive(path.c_str(), nullptr));
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"Cannot open " + path});
}

}  // namespace
}  // namespace qbx::test
