// Every header field the packer writes comes back unchanged from the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "base/error_state.h"
#include "crypto/crc32.h"
#include "platform/file_times.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

using pack::EntrySpec;
using pack::NameForm;

// One header to write and read back, with the names the reader is expected to give for it.
struct RoundTripCase {
  const char* label;
  EntrySpec desc;
  Bytes data;
  std::string expectedName;     // OEM bytes, "\" separators
  std::u16string expectedWide;  // empty: no wide name
};

// Builds the time the reader should report: the DOS time, one second more when addSecond is set,
// and the stored fraction. For the modification time the DOS time passed in is the header's own
// dosTime.
TimeRecord expectedTime(uint32_t dosTime, const pack::TimeField& field) {
  TimeRecord record;
  dosTimeToRecord(dosTime, record);
  if (field.addSecond) record.second++;
  record.fraction = field.fraction;
  return record;
}

// Compares field by field so that a failure names the differing field; which labels the trace.
void expectTime(const TimeRecord& actual, const TimeRecord& expected, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_EQ(actual.year, expected.year);
  EXPECT_EQ(actual.month, expected.month);
  EXPECT_EQ(actual.day, expected.day);
  EXPECT_EQ(actual.hour, expected.hour);
  EXPECT_EQ(actual.minute, expected.minute);
  EXPECT_EQ(actual.second, expected.second);
  EXPECT_EQ(actual.fraction, expected.fraction);
}

std::vector<RoundTripCase> roundTripCases() {
  std::vector<RoundTripCase> cases;
  {
    RoundTripCase c{"plain narrow name", fileSpec("docs\\readme.txt"), textBytes("hello"), "docs\\readme.txt", u""};
    // Host 0 attributes are kept as written.
    c.desc.hostSystem = 0;
    c.desc.attributes = AttributeArchive | AttributeReadOnly;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"folder", fileSpec("docs\\sub"), {}, "docs\\sub", u""};
    c.desc.flags = DirectoryBits;
    c.desc.attributes = AttributeDirectory;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"high sizes", fileSpec("big.bin"), textBytes("0123456789"), "big.bin", u""};
    c.desc.unpackedSize = 0x140000010ull;  // 5 GiB + 16
    // 8 GiB + 10 claimed against 10 real bytes; only the header is read, so the short data does
    // not matter.
    c.desc.packedSize = 0x200000000ull + 10;
    c.desc.dataCrc = 0xCAFEBABE;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"high sizes forced on small sizes", fileSpec("small.bin"), textBytes("abc"), "small.bin", u""};
    // HighSizes is set even though both sizes fit in 32 bits; the check on HighSizes below allows
    // this only through forceHighSizes.
    c.desc.forceHighSizes = true;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"unknown size", fileSpec("pipe.out"), textBytes("xyz"), "pipe.out", u""};
    // The unpacked size is stored as low 0 and high 0x7FFFFFFF without HighSizes, as the
    // unknownSize branch below expects.
    c.desc.unknownSize = true;
    cases.push_back(c);
  }
  {
    // UTF-8: the narrow name is the OEM (437) form of the decoded name.
    RoundTripCase c{"UTF-8 name", fileSpec("dir/Gr\xC3\xBC\xC3\x9F" "e.txt"), textBytes("x"),
                    "dir\\Gr\x81\xE1" "e.txt", u"dir\\Grüße.txt"};
    // The name is stored as UTF-8; the reader gives back both the OEM narrow form and the decoded
    // wide form.
    c.desc.nameForm = NameForm::Utf8;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"narrow and packed wide name", fileSpec("?????\\????.txt"), textBytes("data"),
                    "?????\\????.txt", u"папка\\файл.txt"};
    // The narrow name is only question marks; the real name travels as the packed wide name, and
    // the reader returns both.
    c.desc.nameForm = NameForm::NarrowPackedWide;
    c.desc.wideName = u"папка\\файл.txt";
    cases.push_back(c);
  }
  {
    RoundTripCase c{"salt, version suffix, unix host", fileSpec("bin\\tool;2"), textBytes("#!"), "bin\\tool;2", u""};
    c.desc.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 250, 251, 252, 253};
    c.desc.flags = HasVersion;
    c.desc.hostSystem = 3;
    // The reader keeps host 3 attributes as written (0x81ED comes back unchanged); only
    // normaliseForeignAttributes rewrites them.
    c.desc.attributes = 0x81ED;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"extended times, all four", fileSpec("times.txt"), textBytes("t"), "times.txt", u""};
    pack::ExtendedTimesSpec t;
    // The modification entry's own DOS time is 0 because the header's dosTime is used for it; its
    // last field set to 3 makes the writer store 3 fraction bytes, as the stored-bytes test below
    // shows.
    t.modified = {true, 0, true, 0x8E865E, -1};
    t.created = {true, makeDosTime(2001, 2, 3, 4, 5, 6), false, 0x120000, -1};
    t.accessed = {true, makeDosTime(2010, 12, 31, 23, 59, 58), true, 0x003400, -1};
    t.archived = {true, makeDosTime(1999, 1, 1, 0, 0, 0), false, 0, -1};
    c.desc.times = t;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"extended times, modification only", fileSpec("m.txt"), textBytes("m"), "m.txt", u""};
    pack::ExtendedTimesSpec t;
    t.modified = {true, 0, false, 1234567, -1};
    c.desc.times = t;
    cases.push_back(c);
  }
  {
    RoundTripCase c{"compressed, solid, split, encrypted flags", fileSpec("part.dat"), Bytes(48, 0x5A),
                    "part.dat", u""};
    // These flags are only stored and read back; the 48 data bytes are never decrypted or decoded
    // here.
    c.desc.flags = SolidEntry | ContinuedFromPrevious | ContinuesInNext | Encrypted;
    c.desc.method = 0x33;
    c.desc.neededVersion = 29;
    c.desc.unpackedSize = 1000;
    c.desc.dataCrc = 0x01020304;
    c.desc.salt = std::array<uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2};
    cases.push_back(c);
  }
  {
    // A file comment inside the header is not covered by the checksum.
    RoundTripCase c{"file comment inside the header", fileSpec("c.txt"), textBytes("c"), "c.txt", u""};
    // The comment makes the stored checksum differ from the reader's headerChecksum, which the
    // check below relies on.
    c.desc.fileComment = textBytes("a comment nobody reads");
    cases.push_back(c);
  }
  {
    // A service sub-block whose name and data field come back in serviceHeader; it has a salt but
    // no wide name.
    RoundTripCase c{"security sub-block with data", EntrySpec{}, textBytes("SD"), "ACL", u""};
    c.desc.type = ServiceBlock;
    c.desc.name = "ACL";
    c.desc.neededVersion = 29;
    c.desc.serviceData = {0x10, 0x20, 0x30};
    c.desc.salt = std::array<uint8_t, 8>{1, 1, 2, 3, 5, 8, 13, 21};
    cases.push_back(c);
  }
  {
    // A service sub-block with forced high sizes, a data field and host 2.
    RoundTripCase c{"stream sub-block, high sizes", EntrySpec{}, textBytes("stream body"), "STM", u""};
    c.desc.type = ServiceBlock;
    c.desc.name = "STM";
    c.desc.serviceData = textBytes(":Zone.Identifier");
    c.desc.forceHighSizes = true;
    c.desc.hostSystem = 2;
    cases.push_back(c);
  }
  return cases;
}

TEST(HeaderRoundTrip, EveryFieldComesBack) {
  for (const RoundTripCase& c : roundTripCases()) {
    SCOPED_TRACE(c.label);
    resetProcessState();
    RecordingUi ui;
    Bytes header;
    std::string error;
    const EntrySpec& desc = c.desc;
    // When the spec leaves packed or unpacked size unset, the size of the data is used, as the
    // writer does.
    uint64_t packed = desc.packedSize ? *desc.packedSize : c.data.size();
    uint64_t unpacked = desc.unpackedSize ? *desc.unpackedSize : c.data.size();
    // The header is first built offline, so its exact length and flag bytes are known before the
    // archive is read.
    ASSERT_TRUE(ArchiveWriter::buildEntryHeader(desc, packed, unpacked, 0, header, error)) << error;
    // Bytes 3 and 4 of a header hold its flags in little-endian order, after the 2-byte checksum
    // and the 1-byte type.
    uint16_t flagsWritten = static_cast<uint16_t>(header[3] | (header[4] << 8));
    // Archives whose packed size exceeds the data are cut at the data: the
    // header is all that is read here.
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { ASSERT_TRUE(w.writeEntry(desc, c.data)); }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    // readBlock returns the number of header bytes it read.
    ASSERT_EQ(reader.readBlock(), static_cast<int32_t>(header.size()));
    ASSERT_EQ(reader.lastType, desc.type);
    const EntryHeader& h = desc.type == FileBlock ? reader.fileHeader : reader.serviceHeader;

    EXPECT_EQ(h.head.type, desc.type);
    EXPECT_EQ(h.head.flags, flagsWritten);
    // Flags the writer adds by itself (sizes, wide name, salt, times, comment) are masked off;
    // every other bit must be exactly what the spec asked for.
    EXPECT_EQ(h.head.flags & ~(HighSizes | WideName | HasSalt | ExtendedTimes | HasComment), desc.flags);
    EXPECT_EQ(h.head.size, header.size());
    // With a comment inside the header the stored checksum stops before it;
    // headerChecksum always covers every byte read.
    EXPECT_EQ(reader.headerChecksum == h.head.checksum, desc.fileComment.empty());
    EXPECT_EQ(h.hostSystem, desc.hostSystem);
    EXPECT_EQ(h.dosTime, desc.dosTime);
    EXPECT_EQ(h.neededVersion, desc.neededVersion);
    EXPECT_EQ(h.method, desc.method);
    EXPECT_EQ(h.attributes, desc.attributes);
    EXPECT_EQ(h.packedSize, packed);
    EXPECT_EQ(h.packedLow, static_cast<uint32_t>(packed));
    EXPECT_EQ(h.packedHigh, static_cast<uint32_t>(packed >> 32));
    if (desc.unknownSize) {
      EXPECT_EQ(h.unpackedLow, 0u);
      EXPECT_EQ(h.unpackedHigh, 0x7FFFFFFFu);
      EXPECT_FALSE(h.hasFlag(HighSizes));
    } else {
      EXPECT_EQ(h.unpackedSize, unpacked);
      EXPECT_EQ(h.unpackedLow, static_cast<uint32_t>(unpacked));
      EXPECT_EQ(h.unpackedHigh, static_cast<uint32_t>(unpacked >> 32));
    }
    // HighSizes is set when forced or when either size exceeds 32 bits; for the unknown-size case
    // the data size is used, so it stays clear.
    EXPECT_EQ(h.hasFlag(HighSizes), desc.forceHighSizes || packed > 0xFFFFFFFFu || unpacked > 0xFFFFFFFFu);
    // The CRC from the spec when given, otherwise the CRC of the data written.
    uint32_t crc = desc.dataCrc ? *desc.dataCrc : ~Crc32::update(0xFFFFFFFFu, c.data.data(), c.data.size());
    EXPECT_EQ(h.dataCrc, crc);
    EXPECT_EQ(std::string(h.name), c.expectedName);
    EXPECT_EQ(std::u16string(h.wideName), c.expectedWide);
    EXPECT_EQ(h.hasFlag(WideName), !c.expectedWide.empty());
    EXPECT_EQ(Bytes(h.serviceData.data(), h.serviceData.data() + h.serviceData.count()), desc.serviceData);
    EXPECT_EQ(h.hasFlag(HasSalt), desc.salt.has_value());
    if (desc.salt) {
      EXPECT_EQ(0, std::memcmp(h.salt, desc.salt->data(), 8));
    }
    // isDirectory is true only when all DirectoryBits are set.
    EXPECT_EQ(h.isDirectory(), (desc.flags & DirectoryBits) == DirectoryBits);

    // Without an extended-times spec the modification time comes from dosTime alone, and the three
    // other times have year 0.
    pack::ExtendedTimesSpec times = desc.times.value_or(pack::ExtendedTimesSpec{});
    TimeRecord modified;
    dosTimeToRecord(desc.dosTime, modified);
    expectTime(h.modified, times.modified.present ? expectedTime(desc.dosTime, times.modified) : modified,
               "modified");
    const pack::TimeField* others[3] = {&times.created, &times.accessed, &times.archived};
    const TimeRecord* got[3] = {&h.created, &h.accessed, &h.archived};
    for (int i = 0; i < 3; i++) {
      if (others[i]->present)
        expectTime(*got[i], expectedTime(others[i]->dosTime, *others[i]), "other time");
      else
        EXPECT_EQ(got[i]->year, 0u);
    }

    // The only entry starts right after the signature and the main header.
    EXPECT_EQ(reader.currentBlockOffset, static_cast<int64_t>(7 + kMainFixedSize));
    // The next block lies past the header and the claimed packed size, even where the file holds
    // fewer data bytes.
    EXPECT_EQ(reader.nextBlockOffset, static_cast<int64_t>(7 + kMainFixedSize + header.size() + packed));
    EXPECT_EQ(reader.tell(), reader.currentBlockOffset + static_cast<int64_t>(header.size()));
    EXPECT_FALSE(reader.brokenHeader);
    EXPECT_EQ(errorState.exitCode, Success);
    EXPECT_TRUE(ui.errorLines().empty());
  }
}

// Extended-time bytes as stored: mask 0xF000 and the three
// bytes 5E 86 8E add one second and give the fraction 0x8E865E.
TEST(HeaderRoundTrip, ExtendedTimeBytesAsStored) {
  resetProcessState();
  pack::ExtendedTimesSpec t;
  t.modified = {true, 0, true, 0x8E865E, 3};
  EntrySpec desc = fileSpec("x");
  desc.times = t;
  Bytes header;
  std::string error;
  ASSERT_TRUE(ArchiveWriter::buildEntryHeader(desc, 0, 0, 0, header, error));
  // The last 5 header bytes: the two flag bytes in little-endian order, then the three fraction
  // bytes, lowest first.
  Bytes tail(header.end() - 5, header.end());
  EXPECT_EQ(tail, (Bytes{0x00, 0xF0, 0x5E, 0x86, 0x8E}));

  // One byte stored: the high-order byte.
  t.modified = {true, 0, false, 0x8E0000, -1};
  desc.times = t;
  ASSERT_TRUE(ArchiveWriter::buildEntryHeader(desc, 0, 0, 0, header, error));
  EXPECT_EQ(Bytes(header.end() - 3, header.end()), (Bytes{0x00, 0x90, 0x8E}));
}

// Optional fields add their flag and their bytes: the encryption version adds 1 byte to the main
// header, and the End block grows from 7 bytes by 4 for a CRC and 2 for a volume number (13 in the
// second case).
TEST(HeaderRoundTrip, MainAndEndHeaderFields) {
  struct Case {
    uint16_t mainFlags;
    std::optional<uint8_t> encryptionVersion;
    uint16_t endFlags;
    std::optional<uint32_t> endCrc;
    std::optional<uint16_t> volume;
  } cases[] = {
      {0, std::nullopt, 0, std::nullopt, std::nullopt},
      {MainSolidArchive | MainNewVolumeNaming | MainVolume, 29, EndNextVolume, 0xDEADBEEF, 7},
      {MainSolidArchive, 36, EndZeroTail, std::nullopt, 65535},
  };
  for (const Case& c : cases) {
    resetProcessState();
    pack::MainSpec main;
    main.flags = c.mainFlags;
    main.encryptionVersion = c.encryptionVersion;
    pack::EndSpec end;
    end.flags = c.endFlags;
    end.dataCrc = c.endCrc;
    end.volumeNumber = c.volume;
    pack::MemorySink sink;
    ArchiveWriter w(sink);
    ASSERT_TRUE(w.writeSignature() && w.writeMainHeader(main) && w.writeEnd(end));
    ArchiveOnDisk archive(sink.bytes);
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    // The writer adds MainHasEncryptionVersion by itself whenever a version is given.
    uint16_t mainFlags = c.mainFlags | (c.encryptionVersion ? MainHasEncryptionVersion : 0);
    EXPECT_EQ(reader.mainHeader.head.flags, mainFlags);
    EXPECT_EQ(reader.mainHeader.head.size, kMainFixedSize + (c.encryptionVersion ? 1 : 0));
    EXPECT_EQ(reader.mainHeader.encryptionVersion, c.encryptionVersion.value_or(0));
    EXPECT_EQ(reader.solid, (c.mainFlags & MainSolidArchive) != 0);
    EXPECT_FALSE(reader.hasComment);
    ASSERT_EQ(reader.readBlock(), 7 + (c.endCrc ? 4 : 0) + (c.volume ? 2 : 0));
    EXPECT_EQ(reader.lastType, EndBlock);
    uint16_t endFlags = c.endFlags | (c.endCrc ? EndHasDataCrc : 0) | (c.volume ? EndHasVolumeNumber : 0);
    EXPECT_EQ(reader.endHeader.head.flags, endFlags);
    EXPECT_EQ(reader.endHeader.dataCrc, c.endCrc.value_or(0));
    EXPECT_EQ(reader.endHeader.volumeNumber, c.volume.value_or(0));
    reader.skipToNextBlock();
    EXPECT_EQ(reader.readBlock(), 0);  // ends exactly after the block: no message
    EXPECT_EQ(errorState.exitCode, Success);
  }
}

// Generic blocks are skipped by their size, plus the data size when flagged;
// the old-style comment block too.
TEST(HeaderRoundTrip, GenericBlocksAreSkipped) {
  // Every generic block here reads as 13 bytes. The plain one is a 7-byte head and 6 body bytes.
  // The others have a 7-byte head, a 4-byte data size and 2 body bytes, and are followed by their
  // data (300 and 8 bytes), which the next offset skips.
  resetProcessState();
  RecordingUi ui;
  pack::GenericSpec plain;
  plain.type = 0x76;
  plain.body = textBytes("abcdef");
  pack::GenericSpec withData;
  withData.type = 0x77;
  withData.withDataSize = true;
  withData.body = {1, 2};
  withData.data = Bytes(300, 0xEE);
  pack::GenericSpec oldComment;
  oldComment.type = OldCommentBlock;
  oldComment.withDataSize = true;
  oldComment.body = {0, 0};
  oldComment.data = textBytes("old data");
  ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
    w.writeGeneric(plain);
    w.writeGeneric(withData);
    w.writeGeneric(oldComment);
    w.writeEntry(fileSpec("after.txt"), textBytes("after"));
  }));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  // The first block after the signature and the 13-byte main header starts at offset 20.
  int64_t at = 20;
  ASSERT_EQ(reader.readBlock(), 13);
  EXPECT_EQ(reader.lastType, 0x76);
  EXPECT_EQ(reader.nextBlockOffset, at + 13);
  at += 13;
  reader.skipToNextBlock();
  ASSERT_EQ(reader.readBlock(), 13);
  EXPECT_EQ(reader.currentHead.flags, HasDataSize);
  EXPECT_EQ(reader.nextBlockOffset, at + 13 + 300);
  at += 313;
  reader.skipToNextBlock();
  ASSERT_EQ(reader.readBlock(), 13);  // an old-style comment: 13 bytes read
  EXPECT_EQ(reader.lastType, OldCommentBlock);
  EXPECT_EQ(reader.nextBlockOffset, at + 13 + 8);
  reader.skipToNextBlock();
  ASSERT_GT(reader.findBlock(FileBlock), 0);
  EXPECT_STREQ(reader.fileHeader.name, "after.txt");
  EXPECT_EQ(errorState.exitCode, Success);
  EXPECT_TRUE(ui.errorLines().empty());
}

// Decoded file headers are normalised: old folder attribute, other systems'
// attributes, separators.
TEST(HeaderRoundTrip, FileHeadersAreNormalised) {
  // On read, a version-15 header with attribute 0x10 becomes a folder while version 20 keeps the
  // flags. Host 6 attributes are replaced by 0x20 for files and 0x10 for folders, and host 5
  // attributes are kept. "/" separators become "\".
  struct Case {
    const char* label;
    uint8_t neededVersion;
    uint8_t host;
    uint16_t flags;
    uint32_t attributes;
    const char* name;
    uint32_t expectedAttributes;
    bool expectedDirectory;
    const char* expectedName;
  } cases[] = {
      {"old folder by attribute", 15, 0, 0, 0x10, "a/b", 0x10, true, "a\\b"},
      {"new version keeps flags", 20, 0, 0, 0x10, "a\\b", 0x10, false, "a\\b"},
      {"host 6 file", 29, 6, 0, 0x81A4, "x/y/z", 0x20, false, "x\\y\\z"},
      {"host 6 folder", 29, 6, DirectoryBits, 0x41ED, "dir", 0x10, true, "dir"},
      {"host 5 keeps attributes", 29, 5, 0, 0x81A4, "f", 0x81A4, false, "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    resetProcessState();
    EntrySpec desc = fileSpec(c.name);
    desc.neededVersion = c.neededVersion;
    desc.hostSystem = c.host;
    desc.flags = c.flags;
    desc.attributes = c.attributes;
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { w.writeEntry(desc, {}); }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    EXPECT_EQ(reader.fileHeader.attributes, c.expectedAttributes);
    EXPECT_EQ(reader.isDirectoryEntry(), c.expectedDirectory);
    EXPECT_STREQ(reader.fileHeader.name, c.expectedName);
  }
}

// Only host 0 with attribute 0x08 is a volume label. normaliseForeignAttributes leaves hosts 0 and
// 2 alone and maps host 3 to 0x10 for folders and 0x20 otherwise, even when 0x08 is set.
TEST(HeaderRoundTrip, ForeignAttributesAndVolumeLabels) {
  struct Case {
    uint8_t host;
    uint16_t flags;
    uint32_t attributes;
    uint32_t afterNormalising;
    bool volumeLabel;
  } cases[] = {
      {0, 0, 0x08, 0x08, true},
      {2, 0, 0x21, 0x21, false},
      {3, 0, 0x81A4, 0x20, false},
      {3, DirectoryBits, 0x41ED, 0x10, false},
      {3, 0, 0x08, 0x20, false},
  };
  for (const Case& c : cases) {
    resetProcessState();
    EntrySpec desc = fileSpec("n");
    desc.hostSystem = c.host;
    desc.flags = c.flags;
    desc.attributes = c.attributes;
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { w.writeEntry(desc, {}); }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    EXPECT_EQ(reader.isVolumeLabelEntry(), c.volumeLabel);
    reader.normaliseForeignAttributes();
    EXPECT_EQ(reader.fileHeader.attributes, c.afterNormalising);
  }
}

// findBlock passes the service block to reach "one" and returns 0 at the End block.
// findServiceBlock passes both files and also stops at the End block with 0, leaving lastType as
// EndBlock.
TEST(HeaderRoundTrip, FindBlockStopsAtTheEnd) {
  resetProcessState();
  EntrySpec service;
  service.type = ServiceBlock;
  service.name = "XYZ";
  ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
    w.writeEntry(service, textBytes("s"));
    w.writeEntry(fileSpec("one"), textBytes("1"));
    w.writeEntry(fileSpec("two"), textBytes("2"));
  }));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  ASSERT_GT(reader.findBlock(FileBlock), 0);
  EXPECT_STREQ(reader.fileHeader.name, "one");
  reader.skipToNextBlock();
  ASSERT_GT(reader.findBlock(FileBlock), 0);
  EXPECT_STREQ(reader.fileHeader.name, "two");
  reader.skipToNextBlock();
  EXPECT_EQ(reader.findBlock(FileBlock), 0);  // the End block
  EXPECT_EQ(reader.lastType, EndBlock);

  ArchiveReader second;
  ASSERT_TRUE(second.openArchive(archive.path().c_str(), nullptr));
  EXPECT_GT(second.findServiceBlock("XYZ"), 0);
  second.skipToNextBlock();
  EXPECT_EQ(second.findServiceBlock("XYZ"), 0);  // passes the files, stops at the End block
  EXPECT_EQ(second.lastType, EndBlock);
  EXPECT_EQ(errorState.exitCode, Success);
}

}  // namespace
}  // namespace qbx::test
