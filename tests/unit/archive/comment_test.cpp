// The archive comment and the data of service sub-blocks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "crypto/crc32.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "qbxpack/aes_encrypt.h"
#include "qbxpack/lz_encoder.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

// Copies the bytes of a GrowArray into a std::string so the loaded comment can be compared with
// EXPECT_EQ; every byte is kept as it is, zeros and values above 0x7F included.
std::string text(const GrowArray<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.count());
}

// Standard CRC-32 of a whole buffer: the running value starts at 0xFFFFFFFF and the result is
// inverted. Tests that override the stored data or sizes use it to put a matching dataCrc into the
// sub-block header.
uint32_t crcOf(const Bytes& data) { return ~Crc32::update(0xFFFFFFFFu, data.data(), data.size()); }

class Comments : public ArchiveTest {};

// A comment, a file after it; the reader positioned after the file header.
struct Loaded {
  // What loadComment returned; false means no comment was produced.
  bool result;
  std::string comment;
  // tell() taken just before loadComment, after findBlock has moved past the comment to the file
  // header.
  int64_t positionBefore;
  // tell() after loadComment; every test here expects it to equal positionBefore, so loading a
  // comment must restore the reader's position.
  int64_t positionAfter;
};

// Writes the bytes to a temporary archive, opens it, walks to the first file block and calls
// loadComment from there. settings goes to the reader and is the only source of a password;
// nullptr means none. A failed open is only recorded by EXPECT_TRUE, and the load is still
// attempted.
Loaded loadFrom(const Bytes& bytes, CommandSettings* settings = nullptr) {
  ArchiveOnDisk archive(bytes);
  ArchiveReader reader(settings);
  EXPECT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  // The reader is deliberately left away from the comment, so the before/after position check
  // shows that loadComment finds the comment and comes back by itself.
  reader.findBlock(FileBlock);
  Loaded loaded;
  loaded.positionBefore = reader.tell();
  GrowArray<uint8_t> output;
  loaded.result = reader.loadComment(output);
  loaded.comment = text(output);
  loaded.positionAfter = reader.tell();
  return loaded;
}

// Builds an archive whose first entry is the given sub-block, followed by a file, and prefixes
// moduleSize bytes of 0x90 so the archive starts behind a block of unrelated bytes. With
// moduleSize 0 nothing is prefixed.
Bytes withComment(const pack::EntrySpec& desc, const Bytes& data, size_t moduleSize = 0) {
  Bytes archive = buildArchive([&](ArchiveWriter& w) {
    w.writeEntry(desc, data);
    w.writeEntry(fileSpec("setup.exe"), textBytes("MZ"));
  });
  Bytes bytes(moduleSize, 0x90);
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  return bytes;
}

TEST_F(Comments, StoredComments) {
  // Narrow comments come back byte for byte, non-ASCII bytes included. UTF-16 data is read as
  // little-endian units and returned as UTF-8: 7 stored bytes give 3 units with the odd trailing
  // byte dropped. A zero unit ends the text, so A, B, 0, C gives "AB". A surrogate pair becomes
  // one 4-byte UTF-8 sequence.
  struct Case {
    const char* label;
    bool utf16;
    Bytes stored;
    std::string expected;
    size_t moduleSize;
  } cases[] = {
      {"narrow, 10 bytes", false, textBytes("Title=Demo"), "Title=Demo", 0},
      {"narrow behind a module", false, textBytes("Silent=1\r\n"), "Silent=1\r\n", 3000},
      {"narrow kept as stored", false, textBytes("caf\xE9"), "caf\xE9", 0},
      {"UTF-16, 7 bytes give 3 units", true, {'H', 0, 0xE9, 0, '!', 0, 'x'}, "H\xC3\xA9!", 0},
      {"UTF-16, zero third unit", true, {'A', 0, 'B', 0, 0, 0, 'C', 0}, "AB", 0},
      {"UTF-16 outside the first plane", true, pack::utf16Bytes(u"\U0001F600 ok"), "\xF0\x9F\x98\x80 ok", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case's UTF-16 choice goes into the comment sub-block header; the 3000-byte prefix case
    // checks that the comment is still found when the archive does not start at offset 0.
    Loaded loaded = loadFrom(withComment(pack::commentSpec(c.utf16), c.stored, c.moduleSize));
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.comment, c.expected);
    EXPECT_EQ(loaded.positionAfter, loaded.positionBefore);
    EXPECT_EQ(errorState.exitCode, Success);
  }
}

// In each case loadComment returns false with empty output, leaves the position unchanged, shows
// nothing and keeps Success. An empty comment and a UTF-16 comment whose first unit is zero both
// count as no comment, and the old-style text in the main header is never returned by loadComment.
TEST_F(Comments, NoComment) {
  struct Case {
    const char* label;
    Bytes archive;
  } cases[] = {
      {"none", buildArchive([](ArchiveWriter& w) { w.writeEntry(fileSpec("f"), textBytes("f")); })},
      {"after the first file", buildArchive([](ArchiveWriter& w) {
         w.writeEntry(fileSpec("f"), textBytes("f"));
         // Written after the file entry, so it lies outside the part of the archive searched for
         // the comment.
         w.writeComment(textBytes("late"), false);
       })},
      {"empty", withComment(pack::commentSpec(false), {})},
      {"UTF-16 starting with a zero unit", withComment(pack::commentSpec(true), {0, 0, 'A', 0})},
      {"old-style comment in the main header", [] {
         pack::MainSpec main;
         main.oldComment = textBytes("old text");
         return buildArchive([](ArchiveWriter& w) { w.writeEntry(fileSpec("f"), textBytes("f")); }, main);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded loaded = loadFrom(c.archive);
    EXPECT_FALSE(loaded.result);
    EXPECT_EQ(loaded.comment, "");
    EXPECT_EQ(loaded.positionAfter, loaded.positionBefore);
    EXPECT_EQ(errorState.exitCode, Success);
    EXPECT_TRUE(ui.errorLines().empty());
  }
}

// Comments that cannot be read: no comment, the code of the table, and no
// visible line (the messages of this kind have no text).
TEST_F(Comments, UnreadableComments) {
  // code is the exitCode expected after the load. Only the CRC mismatch records DataError; the
  // other unreadable comments are skipped silently with Success.
  struct Case {
    const char* label;
    pack::EntrySpec desc;
    Bytes data;
    int32_t code;
  };
  // A vector is used because each case edits its header spec after being constructed.
  std::vector<Case> cases;
  {
    Case c{"CRC wrong", pack::commentSpec(false), textBytes("text"), DataError};
    c.desc.dataCrc = 0x12345678;
    cases.push_back(c);
  }
  {
    Case c{"unknown method", pack::commentSpec(false), textBytes("text"), Success};
    // A method value outside those the reader decodes.
    c.desc.method = 0x36;
    cases.push_back(c);
  }
  {
    Case c{"version above 36", pack::commentSpec(false), textBytes("text"), Success};
    c.desc.neededVersion = 37;
    cases.push_back(c);
  }
  {
    // No settings are passed to loadFrom, so the reader has no password and the encrypted data
    // cannot be decrypted.
    Case c{"encrypted, no password", pack::commentSpec(false), Bytes(16, 0xAB), Success};
    c.desc.flags = Encrypted;
    c.desc.salt = std::array<uint8_t, 8>{};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears errorState between cases; otherwise the DataError of the CRC case would still be set
    // when later cases expect Success.
    resetProcessState();
    Loaded loaded = loadFrom(withComment(c.desc, c.data));
    EXPECT_FALSE(loaded.result);
    EXPECT_EQ(loaded.comment, "");
    EXPECT_EQ(loaded.positionAfter, loaded.positionBefore);
    EXPECT_EQ(errorState.exitCode, c.code);
    EXPECT_TRUE(ui.errorLines().empty());
  }
}

// Stored data: at most the unpacked size is kept; data cut short keeps only
// what arrived.
TEST_F(Comments, StoredCopyKeepsTheUnpackedSize) {
  {
    pack::EntrySpec desc = pack::commentSpec(false);
    // 6 bytes are stored but the header claims 3, so only "abc" is kept, and the CRC must be the
    // CRC of those 3 bytes.
    desc.unpackedSize = 3;
    desc.dataCrc = crcOf(textBytes("abc"));
    Loaded loaded = loadFrom(withComment(desc, textBytes("abcdef")));
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.comment, "abc");
  }
  {
    pack::EntrySpec desc = pack::commentSpec(false);
    // The header claims 100 bytes but only 5 follow; the result is the 5 bytes that arrived, and
    // the CRC is computed over them.
    desc.unpackedSize = 100;
    desc.dataCrc = crcOf(textBytes("short"));
    Loaded loaded = loadFrom(withComment(desc, textBytes("short")));
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.comment, "short");
  }
}

// Compressed comments go through a short-lived LZ decoder (and the
// decryption, when the data is encrypted).
TEST_F(Comments, CompressedComments) {
  std::string script;
  // 200 lines that differ only in a digit from i % 7 (0 to 6), so the text repeats heavily; the
  // ASSERT below requires the packed form to be under a quarter of its size.
  for (int i = 0; i < 200; i++) script += "Setup=install.exe /quiet /log=setup" + std::to_string(i % 7) + ".txt\r\n";
  const Bytes text = textBytes(script);
  LzEncoder encoder(3);
  Bytes packed = encoder.encodeEntry(text.data(), text.size(), false);
  ASSERT_LT(packed.size(), text.size() / 4);
  pack::EntrySpec desc = pack::commentSpec(false);
  // With these method and version values the reader decodes the data instead of copying it. The
  // header carries the full unpacked size and the CRC of the plain text, so the CRC check runs on
  // the decoder's output.
  desc.method = 0x33;
  desc.neededVersion = 29;
  desc.unpackedSize = text.size();
  desc.dataCrc = crcOf(text);
  {
    SCOPED_TRACE("compressed");
    Loaded loaded = loadFrom(withComment(desc, packed));
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.comment, script);
    EXPECT_EQ(loaded.positionAfter, loaded.positionBefore);
    EXPECT_EQ(errorState.exitCode, Success);
  }
  {
    SCOPED_TRACE("compressed and encrypted");
    const std::array<uint8_t, 8> salt = {1, 3, 5, 7, 9, 11, 13, 15};
    AesEncryptor aes;
    // The salt is placed in the sub-block header below, so the reader can derive the same key from
    // settings.password "pw" and that salt.
    aes.setPassword(u"pw", salt.data(), false);
    pack::EntrySpec encrypted = desc;
    encrypted.flags = Encrypted;
    encrypted.salt = salt;
    CommandSettings settings;
    copyText(settings.password, "pw", sizeof settings.password);
    Loaded loaded = loadFrom(withComment(encrypted, aes.encryptPadded(packed.data(), packed.size())), &settings);
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.comment, script);
  }
  {
    SCOPED_TRACE("CRC wrong");
    pack::EntrySpec broken = desc;
    // Flipping the lowest bit leaves the data decodable; the mismatch is caught after decoding,
    // which gives DataError and an empty comment.
    broken.dataCrc = crcOf(text) ^ 1;
    Loaded loaded = loadFrom(withComment(broken, packed));
    EXPECT_FALSE(loaded.result);
    EXPECT_EQ(loaded.comment, "");
    EXPECT_EQ(errorState.exitCode, DataError);
  }
  // None of the three cases shows a message line, not even the CRC failure.
  EXPECT_TRUE(ui.errorLines().empty());
}

// A service sub-block named "STM" with 200000 bytes of data follows a file. findServiceBlock
// locates it by name, its header's serviceData field reads back as ":extra", and readServiceData
// with no buffer and a DiskFile writes the whole data to that file.
TEST_F(Comments, ServiceDataIntoAFile) {
  pack::EntrySpec desc;
  desc.type = ServiceBlock;
  desc.name = "STM";
  desc.serviceData = textBytes(":extra");
  Bytes body(200000);
  // i * 31 + 7 truncated to a byte gives a varying pattern (0 gives 7, 8 gives 255, 9 gives 30),
  // so dropped or reordered chunks would make the comparison fail.
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<uint8_t>(i * 31 + 7);
  ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
    w.writeEntry(fileSpec("f"), textBytes("f"));
    w.writeEntry(desc, body);
  }));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  // A result above 0 means a service block with that name was found.
  ASSERT_GT(reader.findServiceBlock("STM"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.serviceHeader.serviceData.data()),
                        reader.serviceHeader.serviceData.count()),
            ":extra");
  std::string outPath = archive.folder() / "stream.out";
  DiskFile out;
  ASSERT_TRUE(out.createAlways(outPath.c_str(), nullptr));
  EXPECT_TRUE(reader.readServiceData(nullptr, &out));
  // The file is closed before readWholeFile reads it back from disk.
  EXPECT_TRUE(out.close());
  std::string written;
  ASSERT_TRUE(readWholeFile(outPath, written));
  EXPECT_EQ(written, std::string(body.begin(), body.end()));
  EXPECT_EQ(errorState.exitCode, Success);
}

// The buffer of a comment is taken up front: a compressed comment that
// claims 4 GiB (data and CRC otherwise fine) is a damaged comment, and the
// run goes on, even where 4 GiB cannot be had (here: 1 GiB of address
// space; without the cap the allocation ended the process).
TEST_F(Comments, HugeClaimIsADamagedCommentNotAnAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not go with the sanitizer";
#endif
  const Bytes text = textBytes("Setup=install.exe\r\n");
  LzEncoder encoder(3);
  pack::EntrySpec desc = pack::commentSpec(false);
  desc.method = 0x33;
  desc.neededVersion = 29;
  // 0xFFFFFFF0 is 4294967280 bytes, just under 4 GiB, for a text of 19 bytes; the data and CRC are
  // those of the real text.
  desc.unpackedSize = 0xFFFFFFF0;
  desc.dataCrc = crcOf(text);
  const Bytes bytes = withComment(desc, encoder.encodeEntry(text.data(), text.size(), false));
  // EXPECT_EXIT runs the block in a child process, so the 1 GiB address-space limit and the state
  // reset affect only that child. The child exits 0 only if loadComment failed with empty output
  // and recorded DataError.
  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1ul << 30;
        setrlimit(RLIMIT_AS, &limit);
        resetProcessState();
        Loaded loaded = loadFrom(bytes);
        std::exit(!loaded.result && loaded.comment.empty() && errorState.exitCode == DataError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qbx::test
