// Archives whose headers are encrypted: every block after the main header is
// a salt and an AES-encrypted header padded to 16 bytes.
#include <gtest/gtest.h>

#include "base/error_state.h"
#include "crypto/archive_cipher.h"
#include "crypto/crc32.h"
#include "platform/text.h"
#include "qbxpack/aes_encrypt.h"
#include "qbxpack/header_encryptor.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

const std::array<uint8_t, 8> kSalt = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A comment, a 46-byte file header (name of 14 characters) with 5 data
// bytes, a folder, the end block: all headers encrypted with "secret".
Bytes encryptedArchive(const Bytes& commentData = textBytes("Title=Secret"),
                       const pack::EntrySpec* commentSpec = nullptr) {
  pack::AesHeaderEncryptor encryptor(u"secret", false);
  encryptor.fixedSalt = kSalt;
  pack::MemorySink sink;
  ArchiveWriter w(sink);
  w.setHeaderEncryptor(&encryptor);
  pack::MainSpec main;
  main.flags = MainEncryptedHeaders;
  EXPECT_TRUE(w.writeSignature() && w.writeMainHeader(main));
  EXPECT_TRUE(w.writeEntry(commentSpec ? *commentSpec : pack::commentSpec(false), commentData));
  EXPECT_TRUE(w.writeEntry(fileSpec("fourteen.chars"), textBytes("12345")));
  pack::EntrySpec folder = fileSpec("folder");
  folder.flags = DirectoryBits;
  EXPECT_TRUE(w.writeEntry(folder, {}));
  EXPECT_TRUE(w.writeEnd({}));
  return sink.bytes;
}

class EncryptedHeaders : public ArchiveTest {
 protected:
  CommandSettings settings;
  void setPassword(const char* password) { copyText(settings.password, password, sizeof settings.password); }
};

TEST_F(EncryptedHeaders, ReadWithThePassword) {
  setPassword("secret");
  ArchiveOnDisk archive(encryptedArchive());
  ArchiveReader reader(&settings);
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_TRUE(reader.encryptedHeaders);
  EXPECT_TRUE(reader.hasComment);
  GrowArray<uint8_t> comment;
  EXPECT_TRUE(reader.loadComment(comment));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data()), comment.count()), "Title=Secret");

  ASSERT_EQ(reader.findBlock(FileBlock), 46);
  EXPECT_STREQ(reader.fileHeader.name, "fourteen.chars");
  // The packed data follows the salt and the header padded to 48 bytes.
  EXPECT_EQ(reader.tell(), reader.currentBlockOffset + 8 + 48);
  EXPECT_EQ(reader.nextBlockOffset, reader.currentBlockOffset + 8 + 48 + 5);
  char data[5];
  ASSERT_EQ(reader.read(data, 5), 5);
  EXPECT_EQ(std::string(data, 5), "12345");
  reader.skipToNextBlock();
  ASSERT_GT(reader.readBlock(), 0);
  EXPECT_TRUE(reader.isDirectoryEntry());
  reader.skipToNextBlock();
  ASSERT_GT(reader.readBlock(), 0);
  EXPECT_EQ(reader.lastType, EndBlock);
  reader.skipToNextBlock();
  EXPECT_EQ(reader.readBlock(), 0);
  EXPECT_FALSE(reader.brokenHeader);
  EXPECT_EQ(errorState.exitCode, Success);
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_TRUE(ui.passwordPrompts.empty());
}

TEST_F(EncryptedHeaders, PasswordAskedDuringRecognise) {
  ArchiveOnDisk archive(encryptedArchive());
  ui.passwords.push_back("secret");
  ArchiveReader reader(&settings);
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_EQ(ui.passwordPrompts, std::vector<std::string>{archive.path()});
  EXPECT_STREQ(settings.password, "secret");
  EXPECT_TRUE(reader.hasComment);
  EXPECT_GT(reader.findBlock(FileBlock), 0);
  EXPECT_EQ(ui.passwordPrompts.size(), 1u);
}

TEST_F(EncryptedHeaders, CancelledPromptEndsTheProcess) {
  ArchiveOnDisk archive(encryptedArchive());
  EXPECT_EXIT(
      {
        ArchiveReader reader(&settings);
        reader.openArchive(archive.path().c_str(), nullptr);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(EncryptedHeaders, WrongPasswordClosesTheArchive) {
  setPassword("guess");
  ArchiveOnDisk archive(encryptedArchive());
  ArchiveReader reader(&settings);
  // The comment scan meets the first encrypted header.
  EXPECT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_FALSE(reader.isOpen());
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_FALSE(reader.hasComment);
  EXPECT_EQ(ui.errorLines(),
            std::vector<std::string>{"CRC failed in the encrypted file " + archive.path() + " (wrong password ?)"});
  EXPECT_EQ(errorState.exitCode, DataError);
  GrowArray<uint8_t> comment;
  EXPECT_FALSE(reader.loadComment(comment));
}

TEST_F(EncryptedHeaders, SaltCutShort) {
  setPassword("secret");
  Bytes bytes = encryptedArchive();
  bytes.resize(20 + 5);
  ArchiveOnDisk archive(bytes);
  ArchiveReader reader(&settings);
  ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
  EXPECT_EQ(reader.readBlock(), 0);
  EXPECT_TRUE(reader.isOpen());
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

// An End block with ZeroTail whose stored header ends in 7 zero bytes is
// taken although it does not check; with another tail it means a wrong
// password. The stored block is chosen so that it decrypts to an End head
// with ZeroTail (found by trying first blocks).
TEST_F(EncryptedHeaders, ZeroTailEndBlock) {
  setPassword("secret");
  ArchiveCipher cipher;
  cipher.setPassword(u"secret", kSalt.data(), false, false);
  Bytes first(16, 0);
  uint32_t size = 0;
  for (uint32_t attempt = 0;; attempt++) {
    ASSERT_LT(attempt, 1u << 20);
    for (int i = 0; i < 4; i++) first[i] = static_cast<uint8_t>(attempt >> (8 * i));
    Bytes plain = first;
    cipher.init(cipher.derivedKey, cipher.derivedIv);
    cipher.decryptBlocks(plain.data(), 16);
    size = plain[5] | (plain[6] << 8);
    if (plain[2] == EndBlock && (plain[3] & EndZeroTail) && size > 16 && size <= 4096) break;
  }
  for (bool zeroTail : {true, false}) {
    SCOPED_TRACE(zeroTail);
    resetProcessState();
    ui.lines.clear();
    Bytes bytes = encryptedArchive();
    // Replace the End block (salt + 16 bytes) with the chosen one.
    bytes.resize(bytes.size() - 24);
    int64_t endOffset = static_cast<int64_t>(bytes.size());
    bytes.insert(bytes.end(), kSalt.begin(), kSalt.end());
    bytes.insert(bytes.end(), first.begin(), first.end());
    size_t stored = (size + 15) & ~15u;
    Bytes rest(stored - 16, 0x5A);  // the header's further blocks
    std::fill(rest.end() - 7, rest.end(), 0);
    if (!zeroTail) rest.back() = 1;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    ArchiveOnDisk archive(bytes);
    ArchiveReader reader(&settings);
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    reader.seek(endOffset, 0);
    int32_t got = reader.readBlock();
    if (zeroTail) {
      EXPECT_GT(got, 0);
      EXPECT_EQ(reader.lastType, EndBlock);
      EXPECT_EQ(reader.nextBlockOffset, endOffset + 8 + static_cast<int64_t>(stored));
      EXPECT_TRUE(ui.errorLines().empty());
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_FALSE(reader.isOpen());
      EXPECT_EQ(errorState.exitCode, DataError);
    }
  }
}

// The data of a sub-block may itself be encrypted (with its own salt).
TEST_F(EncryptedHeaders, EncryptedCommentData) {
  const std::string text = "Path=%ProgramFiles%\\Demo";
  const std::array<uint8_t, 8> dataSalt = {9, 9, 9, 9, 1, 2, 3, 4};
  AesEncryptor encryptor;
  encryptor.setPassword(u"secret", dataSalt.data(), false);
  Bytes stored = encryptor.encryptPadded(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  pack::EntrySpec desc = pack::commentSpec(false);
  desc.flags = Encrypted;
  desc.salt = dataSalt;
  desc.unpackedSize = text.size();
  desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, text.data(), text.size());
  ArchiveOnDisk archive(encryptedArchive(stored, &desc));
  {
    setPassword("secret");
    ArchiveReader reader(&settings);
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    GrowArray<uint8_t> comment;
    EXPECT_TRUE(reader.loadComment(comment));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data()), comment.count()), text);
  }
  // Without a password the headers cannot be read at all; the same data in a
  // plain archive without a password gives no comment and no message.
  Bytes plain = buildArchive([&](ArchiveWriter& w) { w.writeEntry(desc, stored); });
  ArchiveOnDisk plainArchive(plain);
  CommandSettings empty;
  ArchiveReader reader(&empty);
  ASSERT_TRUE(reader.openArchive(plainArchive.path().c_str(), nullptr));
  GrowArray<uint8_t> comment;
  EXPECT_FALSE(reader.loadComment(comment));
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

}  // namespace
}  // namespace qbx::test
