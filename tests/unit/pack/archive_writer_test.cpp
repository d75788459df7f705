// The writer's bytes against the layout, written out by hand here, and the
// parts of the writer the reader round trip does not reach.
#include <gtest/gtest.h>

#include "crypto/crc32.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

using pack::EntrySpec;
using pack::MemorySink;

// Appends the low 16 bits of v, low byte first; the casts drop any higher bits. These helpers
// spell out the expected layouts by hand instead of using the writer's own encoders.
void le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Four bytes, least significant first, as two 16-bit halves: 37 becomes 25 00 00 00.
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
// Takes the low 16 bits of a finished CRC-32 (start value all ones, result inverted) over
// header[from, to). A `to` of 0 means the end of the header. Starting at 2 skips the two checksum
// bytes themselves.
uint16_t crc16(const Bytes& header, size_t from = 2, size_t to = 0) {
  if (to == 0) to = header.size();
  return static_cast<uint16_t>(~Crc32::update(0xFFFFFFFFu, header.data() + from, to - from));
}
// Stores the 16-bit checksum in bytes 0 and 1, low byte first. Every other field must already be
// in place, because the checksum covers them.
void putChecksum(Bytes& header, size_t to = 0) {
  uint16_t c = crc16(header, 2, to);
  header[0] = static_cast<uint8_t>(c);
  header[1] = static_cast<uint8_t>(c >> 8);
}

TEST(ArchiveWriter, BytesOfAStoredArchive) {
  MemorySink sink;
  pack::ArchiveWriter w(sink);
  Bytes module = {'M', 'Z', 1, 2, 3};
  ASSERT_TRUE(w.writeRaw(module));
  ASSERT_TRUE(w.writeSignature());
  // The archive offset counts the raw bytes written before the signature: the 5 module bytes.
  EXPECT_EQ(w.archiveOffset(), 5u);
  ASSERT_TRUE(w.writeMainHeader({}));
  EntrySpec desc = fileSpec("a.txt");
  ASSERT_TRUE(w.writeEntry(desc, textBytes("hi")));
  // The entry's header starts after 5 module bytes, the 7-byte signature and the 13-byte main
  // header: offset 25.
  EXPECT_EQ(w.lastHeaderOffset(), 5u + 7 + 13);
  ASSERT_TRUE(w.writeEnd({}));

  Bytes expected = module;
  Bytes signature = {'Q', 'b', 'x', '!', 0x1A, 0x07, 0x00};
  expected.insert(expected.end(), signature.begin(), signature.end());
  // Main header: two checksum bytes, type 0x73, two flag bytes, size 13 as a 16-bit value, then
  // six zero bytes.
  Bytes main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
  putChecksum(main);
  expected.insert(expected.end(), main.begin(), main.end());
  // Type 0x74 follows the two checksum bytes; the size is 32 fixed bytes plus the 5 bytes of
  // "a.txt".
  Bytes file = {0, 0, 0x74};
  le16(file, 0);       // flags
  le16(file, 32 + 5);  // size
  le32(file, 2);       // packed
  le32(file, 2);       // unpacked
  file.push_back(2);   // host
  // The data CRC is the full CRC-32 of the stored bytes "hi".
  le32(file, ~Crc32::update(0xFFFFFFFFu, "hi", 2));
  le32(file, desc.dosTime);
  file.push_back(20);    // version
  file.push_back(0x30);  // stored
  // Name length 5, then attributes 0x20, then the name itself with no terminator.
  le16(file, 5);
  le32(file, 0x20);
  for (char c : std::string("a.txt")) file.push_back(static_cast<uint8_t>(c));
  // The checksum covers the name too; the entry's data follows the header directly.
  putChecksum(file);
  expected.insert(expected.end(), file.begin(), file.end());
  expected.push_back('h');
  expected.push_back('i');
  // End block: type 0x7B and size 7, only the fixed fields.
  Bytes end = {0, 0, 0x7B, 0, 0, 7, 0};
  putChecksum(end);
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(sink.bytes, expected);
}

TEST(ArchiveWriter, OptionalFieldsInTheirPlaces) {
  EntrySpec desc = fileSpec("n");
  desc.forceHighSizes = true;
  desc.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  pack::ExtendedTimesSpec t;
  t.created = {true, 0x11223344, false, 0, -1};
  desc.times = t;
  desc.fileComment = textBytes("zz");
  Bytes header;
  std::string error;
  // Packed 0x100000002 and unpacked 0x300000004 split into low halves 2 and 4 in the fixed fields
  // and high halves 1 and 3 in the optional high-size field.
  ASSERT_TRUE(pack::ArchiveWriter::buildEntryHeader(desc, 0x100000002ull, 0x300000004ull, 7, header, error));
  // 32 fixed bytes, 8 of high sizes, 1 of name, 8 of salt, 2 of time flags, 4 of time, 2 of
  // comment: 57.
  ASSERT_EQ(header.size(), 32u + 8 + 1 + 8 + 2 + 4 + 2);
  EXPECT_EQ(header[3] | (header[4] << 8), HighSizes | HasSalt | ExtendedTimes | HasComment);
  EXPECT_EQ(Bytes(header.begin() + 7, header.begin() + 15), (Bytes{2, 0, 0, 0, 4, 0, 0, 0}));
  // The high sizes come right after the fixed 32 bytes, before the name.
  EXPECT_EQ(Bytes(header.begin() + 32, header.begin() + 40), (Bytes{1, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(header[40], 'n');
  EXPECT_EQ(Bytes(header.begin() + 41, header.begin() + 49), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // After the salt come the bytes 00 08, the time 0x11223344 low byte first, and then the comment.
  EXPECT_EQ(Bytes(header.begin() + 49, header.end()), (Bytes{0x00, 0x08, 0x44, 0x33, 0x22, 0x11, 'z', 'z'}));
  // The checksum stops before the comment.
  EXPECT_EQ(header[0] | (header[1] << 8), crc16(header, 2, header.size() - 2));
}

TEST(ArchiveWriter, StreamedEntryEqualsOneShotEntry) {
  // The bytes follow i * 13 mod 256, so that each of the two appends carries different data.
  Bytes data(100000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 13);
  EntrySpec desc = fileSpec("stream.bin");
  MemorySink oneShot;
  {
    pack::ArchiveWriter w(oneShot);
    ASSERT_TRUE(w.writeSignature() && w.writeMainHeader({}) && w.writeEntry(desc, data) && w.writeEnd({}));
  }
  TempFolder folder;
  std::string path = toNativePath(folder / "s.qbx");
  pack::FileSink file;
  ASSERT_TRUE(file.open(path));
  MemorySink memory;
  // The same streamed calls go once to memory and once to a file; both results must match the
  // one-shot archive byte for byte.
  for (pack::ByteSink* sink : {static_cast<pack::ByteSink*>(&memory), static_cast<pack::ByteSink*>(&file)}) {
    pack::ArchiveWriter w(*sink);
    ASSERT_TRUE(w.writeSignature() && w.writeMainHeader({}) && w.beginEntry(desc));
    // The data is split 40000 + 60000 so that appending across calls is exercised.
    ASSERT_TRUE(w.appendData(data.data(), 40000) && w.appendData(data.data() + 40000, 60000));
    // The caller supplies the total size and the CRC-32; finishEntry has to put them into the
    // header that was written before the data.
    ASSERT_TRUE(w.finishEntry(data.size(), ~Crc32::update(0xFFFFFFFFu, data.data(), data.size())));
    ASSERT_TRUE(w.writeEnd({}));
  }
  // The file is closed before it is read back, so that all of its bytes are on disk.
  ASSERT_TRUE(file.close());
  EXPECT_EQ(memory.bytes, oneShot.bytes);
  std::string written;
  ASSERT_TRUE(readWholeFile(folder / "s.qbx", written));
  EXPECT_EQ(Bytes(written.begin(), written.end()), oneShot.bytes);
}

TEST(ArchiveWriter, StreamingErrors) {
  MemorySink sink;
  pack::ArchiveWriter w(sink);
  EXPECT_FALSE(w.appendData(nullptr, 0));
  EXPECT_EQ(w.error(), "no entry is being streamed");
  pack::ArchiveWriter second(sink);
  ASSERT_TRUE(second.beginEntry(fileSpec("x")));
  // While "x" is still being streamed, a one-shot entry is refused.
  EXPECT_FALSE(second.writeEntry(fileSpec("y"), {}));
  // Growing past 4 GiB needs the high sizes reserved at the start.
  EXPECT_FALSE(second.finishEntry(0x100000000ull, 0));
  EXPECT_NE(second.error(), "");
}

TEST(ArchiveWriter, DamageIsWrittenAsAsked) {
  MemorySink sink;
  pack::ArchiveWriter w(sink);
  EntrySpec desc = fileSpec("d");
  desc.damage.checksum = 0xABCD;
  desc.damage.size = 5;
  ASSERT_TRUE(w.writeEntry(desc, {}));
  // The checksum given in damage is stored as asked (0xABCD, low byte first), as is the size 5 in
  // bytes 5 and 6.
  EXPECT_EQ(sink.bytes[0], 0xCD);
  EXPECT_EQ(sink.bytes[1], 0xAB);
  EXPECT_EQ(sink.bytes[5], 5);
  EXPECT_EQ(sink.bytes[6], 0);
  sink.truncate(10);
  EXPECT_EQ(sink.bytes.size(), 10u);
  // A header that cannot hold its size field is refused.
  EntrySpec huge = fileSpec("h");
  huge.type = ServiceBlock;
  // 70000 bytes of service data cannot fit in a 16-bit size field.
  huge.serviceData = Bytes(70000);
  EXPECT_FALSE(w.writeEntry(huge, {}));
  EXPECT_EQ(w.error(), "header larger than 65535 bytes");
}

// Encrypted headers: every block from 20 bytes after the signature on is a
// salt and the header padded to 16 bytes, encrypted.
TEST(ArchiveWriter, HeaderEncryptionLayout) {
  // A fixed salt A0..A7 and XOR with the salt repeated; it also checks that every encrypted run is
  // a multiple of 16 bytes.
  struct XorEncryptor : pack::HeaderEncryptor {
    void makeSalt(uint8_t salt[8]) override {
      for (int i = 0; i < 8; i++) salt[i] = static_cast<uint8_t>(0xA0 + i);
    }
    void encrypt(const uint8_t salt[8], uint8_t* data, size_t size) override {
      EXPECT_EQ(size % 16, 0u);
      for (size_t i = 0; i < size; i++) data[i] ^= salt[i % 8];
    }
  } encryptor;
  MemorySink sink;
  pack::ArchiveWriter w(sink);
  w.setHeaderEncryptor(&encryptor);
  pack::MainSpec main;
  main.flags = MainEncryptedHeaders;
  ASSERT_TRUE(w.writeSignature() && w.writeMainHeader(main));
  // 7 bytes of signature plus the 13-byte main header, neither of them encrypted.
  ASSERT_EQ(sink.bytes.size(), 20u);  // the main header is plain
  EntrySpec desc = fileSpec("abc");   // 35-byte header -> 48
  ASSERT_TRUE(w.writeEntry(desc, textBytes("DATA")));
  ASSERT_TRUE(w.writeEnd({}));        // 7 -> 16
  // Signature and main header 20, salt 8, padded entry header 48, data 4, salt 8, padded end block
  // 16.
  ASSERT_EQ(sink.bytes.size(), 20u + 8 + 48 + 4 + 8 + 16);
  EXPECT_EQ(Bytes(sink.bytes.begin() + 20, sink.bytes.begin() + 28), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  Bytes plain(sink.bytes.begin() + 28, sink.bytes.begin() + 28 + 48);
  // XOR again to undo it: byte i was combined with 0xA0 + i % 8.
  for (size_t i = 0; i < plain.size(); i++) plain[i] ^= static_cast<uint8_t>(0xA0 + i % 8);
  EXPECT_EQ(plain[2], FileBlock);
  // The size field still says 35; the 13 bytes of padding are zeros.
  EXPECT_EQ(plain[5], 35);
  EXPECT_EQ(Bytes(plain.begin() + 35, plain.end()), Bytes(13, 0));
  // The entry's data is not encrypted and starts at 20 + 8 + 48 = 76.
  EXPECT_EQ(Bytes(sink.bytes.begin() + 76, sink.bytes.begin() + 80), textBytes("DATA"));
  EXPECT_FALSE(w.beginEntry(desc));  // streamed headers cannot be patched once encrypted
}

}  // namespace
}  // namespace qbx::test
