// The compact UTF-16 names: the packer's encoder against the reader's
// decoder, and the decoder on encodings an encoder never writes.
#include <gtest/gtest.h>

#include "archive/packed_wide_name.h"
#include "qbxpack/wide_name_encoder.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

std::u16string decode(const std::string& narrow, const Bytes& encoded, size_t capacity = kPathSize) {
  std::vector<wchar16> out(capacity, 0xFFFF);
  size_t n = decodePackedWideName(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size(), encoded.data(),
                                  encoded.size(), out.data(), capacity);
  EXPECT_EQ(out[n], 0);
  return std::u16string(out.data(), n);
}

// One unit per narrow byte: ASCII as is, others as '?' (as the packer does).
std::string narrowFor(const std::u16string& wide) {
  std::string narrow;
  for (char16_t c : wide) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

TEST(PackedWideName, EncoderRoundTrips) {
  const std::u16string names[] = {
      u"",
      u"a",
      u"readme.txt",
      u"папка\\файл.txt",
      u"日本語のファイル名.txt",
      u"mixé ΑΒΓ ЖЗИ 中文 \U0001F600.bin",
      u"\u0100\u0101\u0102\u0103\u0104\u0105 tail",
      std::u16string(300, u'x') + u"\u0416" + std::u16string(200, u'\u0417'),
  };
  for (const std::u16string& name : names) {
    std::string narrow = narrowFor(name);
    pack::WideNameEncoding encoding = pack::encodeWideName(narrow, name);
    EXPECT_EQ(decode(narrow, encoding.bytes), name);
  }
}

// Runs need the narrow bytes at the same positions; a delta run maps a
// transliterated narrow name (here Latin letters for Cyrillic ones).
TEST(PackedWideName, EncoderUsesAllFourOperations) {
  std::u16string wide = u"Report_\u0430\u0431\u0432\u0433\u0434 \u0436 \u00e9\u4e2d.txt";
  std::string narrow = "Report_abcde ? ??.txt";
  pack::WideNameEncoding encoding = pack::encodeWideName(narrow, wide);
  EXPECT_EQ(decode(narrow, encoding.bytes), wide);
  for (int op = 0; op < 4; op++) EXPECT_GT(encoding.opcodeCounts[op], 0) << "operation " << op;
  EXPECT_LT(encoding.bytes.size(), 2 * wide.size());
}

TEST(PackedWideName, DecoderEdges) {
  struct Case {
    const char* label;
    std::string narrow;
    Bytes encoded;
    std::u16string expected;
  } cases[] = {
      {"no bytes", "abc", {}, u""},
      {"high byte only", "abc", {0x04}, u""},
      {"flag byte only", "abc", {0x04, 0x00}, u""},
      {"each operation", "xyzuv",
       {0x04, 0b00011011, 'A', 0x30, 0x34, 0x12, 0x00 /* run of 2 */}, u"A\u0430\u1234uv"},
      {"delta run", "abcd", {0x04, 0b11000000, 0x82, 0xCF}, u"\u0430\u0431\u0432\u0433"},
      {"literal operand missing", "abc", {0x00, 0b00000000}, u""},
      {"two-byte operand cut", "abc", {0x00, 0b00100000, 'A', 0x41}, u"A"},
      {"delta missing", "abc", {0x04, 0b11000000, 0x80}, u""},
      {"run past the narrow name", "ab", {0x00, 0b11000000, 0x05}, u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode(c.narrow, c.encoded), c.expected);
  }
}

TEST(PackedWideName, DecoderStopsAt1023Units) {
  // 1100 units of operation 1 (four per flag byte).
  Bytes encoded = {0x01};
  for (int i = 0; i < 275; i++) {
    encoded.push_back(0b01010101);
    for (int j = 0; j < 4; j++) encoded.push_back('a');
  }
  std::u16string name = decode("", encoded);
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name[0], u'\u0161');
  // Runs stop there too.
  std::string narrow(2000, 'n');
  Bytes runs = {0x00};
  for (int i = 0; i < 3; i++) {
    runs.push_back(0xFF);
    for (int j = 0; j < 4; j++) runs.push_back(127);
  }
  EXPECT_EQ(decode(narrow, runs).size(), 1023u);
  EXPECT_EQ(decode(narrow, runs, 10), std::u16string(9, u'n'));
}

// Names in headers: the narrow part before the zero byte, the packed wide
// part after it; an encoding that yields nothing clears the wide flag.
TEST(PackedWideName, NamesInHeaders) {
  struct Case {
    const char* label;
    Bytes field;
    std::string name;
    std::u16string wide;
  } cases[] = {
      {"yields no unit", {'a', 'b', 'c', 0, 0x00}, "abc", u""},
      {"narrow part only before zero", {'a', 'b', 0, 0x00, 0x00, 'Z'}, "ab", u"Z"},
      {"zero first", {0, 0x00, 0x00, 'Q'}, "", u"Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    resetProcessState();
    pack::EntrySpec desc = fileSpec(std::string(c.field.begin(), c.field.end()));
    desc.nameForm = pack::NameForm::Raw;
    desc.flags = WideName;
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { w.writeEntry(desc, {}); }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    EXPECT_EQ(std::string(reader.fileHeader.name), c.name);
    EXPECT_EQ(std::u16string(reader.fileHeader.wideName), c.wide);
    EXPECT_EQ(reader.fileHeader.hasFlag(WideName), !c.wide.empty());
    EXPECT_FALSE(reader.brokenHeader);
  }
}

// Long name fields: the name is cut to 1023 characters; a field of 4096
// bytes or more is read as its first 4095 bytes and the salt after the cut.
TEST(PackedWideName, LongNameFields) {
  struct Case {
    size_t length;
    size_t nameLength;
  } cases[] = {{1023, 1023}, {1024, 1023}, {4095, 1023}, {5000, 1023}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    resetProcessState();
    pack::EntrySpec desc = fileSpec(std::string(c.length, 'n'));
    desc.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { w.writeEntry(desc, {}); }));
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(archive.path().c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    EXPECT_EQ(std::string(reader.fileHeader.name), std::string(c.nameLength, 'n'));
    EXPECT_EQ(reader.fileHeader.nameLength, c.length);
    uint8_t expectedSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (c.length < 4096) {
      EXPECT_EQ(0, memcmp(reader.fileHeader.salt, expectedSalt, 8));
    } else {
      uint8_t cut[8] = {'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n'};
      EXPECT_EQ(0, memcmp(reader.fileHeader.salt, cut, 8));
    }
  }
}

}  // namespace
}  // namespace qbx::test
