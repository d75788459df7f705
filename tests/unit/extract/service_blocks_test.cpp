// Streams and security descriptors stored after an entry, restored by the
// extraction. POSIX has neither, so the tests switch the streams on and see
// a stream "a:s" as a plain file of that name (which is also how Wine shows
// one); setting a descriptor always fails here.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "archive/service_blocks.h"
#include "platform/file_security.h"
#include "platform/file_system.h"
#include "qbxpack/pack_commands.h"
#include "qbxpack/service_blocks.h"
#include "unit/extract/extract_test_util.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

// A minimal self-relative descriptor: owner S-1-5-32-544, an empty DACL.
Bytes validDescriptor() {
  Bytes d = {1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0};
  Bytes owner = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  Bytes dacl = {2, 0, 8, 0, 0, 0, 0, 0};
  d.insert(d.end(), owner.begin(), owner.end());
  d.insert(d.end(), dacl.begin(), dacl.end());
  return d;
}

class ServiceBlocksTest : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    overrideStreamsAndSecurity(1);
  }
  void TearDown() override {
    overrideStreamsAndSecurity(-1);
    ExtractTest::TearDown();
  }
  // A file `name` (read-only when asked) followed by the sub-blocks.
  int32_t extract(const std::string& name, const std::vector<pack::EntrySpec>& blocks,
                  const std::vector<Bytes>& data, bool readOnly = false) {
    Bytes archive = buildArchive([&](ArchiveWriter& w) {
      pack::EntrySpec file = fileSpec(name);
      if (readOnly) file.attributes |= AttributeReadOnly;
      EXPECT_TRUE(w.writeEntry(file, textBytes("file data")));
      for (size_t i = 0; i < blocks.size(); i++) EXPECT_TRUE(w.writeEntry(blocks[i], data[i]));
    });
    archive_ = std::make_unique<ArchiveOnDisk>(archive);
    fs::create_directories(toNativePath(inner()));
    return extractInto(archive_->path(), inner());
  }
  // The destination, two levels below the temporary folder so that an
  // escape upwards still lands inside it.
  std::string inner() const { return dest / "x\\y"; }
  std::string at(const std::string& name) const { return inner() + "\\" + name; }
  std::string readAt(const std::string& name) const {
    std::string content;
    EXPECT_TRUE(readWholeFile(at(name), content)) << name;
    return content;
  }
  // Every file below the temporary folder, relative, with "/".
  std::set<std::string> filesBelow() const {
    std::set<std::string> names;
    fs::path root = toNativePath(dest.path());
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (!entry.is_directory()) names.insert(fs::relative(entry.path(), root).generic_string());
    return names;
  }
  std::unique_ptr<ArchiveOnDisk> archive_;
};

pack::EntrySpec rawStream(const std::u16string& storedName, const Bytes& content) {
  pack::EntrySpec desc = pack::streamSubBlock(u"x", content, fileSpec("").dosTime);
  desc.serviceData = pack::utf16Bytes(storedName);
  return desc;
}

TEST_F(ServiceBlocksTest, StreamIsWrittenBesideItsFileKeepingReadOnlyAndTimes) {
  Bytes content = textBytes(contentOf("stream", 5000));
  ASSERT_EQ(extract("a", {pack::streamSubBlock(u"s", content, 0)}, {content}, true), Success);
  EXPECT_EQ(readAt("a:s"), std::string(content.begin(), content.end()));
  EXPECT_EQ(readAt("a"), "file data");
  struct stat info;
  ASSERT_EQ(::stat(toNativePath(at("a")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & S_IWUSR, 0u) << "read-only is kept";
  FoundFile found;
  ASSERT_TRUE(findOne(at("a").c_str(), nullptr, found));
  EXPECT_EQ(found.modified.year, 2024);
  EXPECT_EQ(found.modified.minute, 45);
}

// The password asked for at the first encrypted file also opens the
// encrypted stream that follows it.
TEST_F(ServiceBlocksTest, EncryptedStreamTakesThePasswordAskedFor) {
  fs::path source = fs::path(toNativePath(dest.path())) / "src";
  fs::create_directories(source);
  std::ofstream(source / "f.txt") << "secret file";
  pack::CreateOptions options;
  options.archive = (fs::path(toNativePath(dest.path())) / "enc.qbx").string();
  options.paths = {source.string() + "/"};
  options.password.assign("pw", 2);
  options.extras[(source / "f.txt").string()].streams.push_back({u"s", textBytes("secret stream")});
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(pack::createArchive(options, error, warnings)) << error;
  ui.passwords.push_back("pw");
  fs::create_directories(toNativePath(inner()));
  EXPECT_EQ(extractInto(toCorePath(options.archive), inner()), Success);
  EXPECT_EQ(ui.passwordPrompts.size(), 1u);
  EXPECT_EQ(readAt("f.txt:s"), "secret stream");
}

TEST_F(ServiceBlocksTest, StreamNamedWithDataTypeIsAccepted) {
  Bytes content = textBytes("typed");
  ASSERT_EQ(extract("b.txt", {rawStream(u":t:$DATA", content)}, {content}), Success);
  EXPECT_EQ(readAt("b.txt:t:$DATA"), "typed");
}

// A stream name is appended to the file name: anything but ":name" could
// leave the destination or name another file. Nothing is written anywhere.
TEST_F(ServiceBlocksTest, UnsafeStreamNamesWriteNothing) {
  const std::u16string names[] = {u"\\..\\..\\escaped", u":..\\escaped", u":a/escaped", u":a:escaped",
                                  u"escaped", u":", u"::$DATA", u":a\u0001b", std::u16string(u":ab\0cd", 6)};
  for (const std::u16string& name : names) {
    resetProcessState();
    fs::remove_all(toNativePath(inner()));
    Bytes content = textBytes("payload");
    EXPECT_EQ(extract("f", {rawStream(name, content)}, {content}), DataError);
    EXPECT_EQ(filesBelow(), std::set<std::string>{"x/y/f"});
  }
}

TEST_F(ServiceBlocksTest, StreamWithBadDataOrTooLongPathLeavesNothing) {
  Bytes content = textBytes(contentOf("s", 3000));
  pack::EntrySpec bad = pack::streamSubBlock(u"s", content, 0);
  bad.dataCrc = 0x12345678;
  EXPECT_EQ(extract("c", {bad}, {content}), DataError);
  EXPECT_FALSE(fs::exists(toNativePath(at("c:s"))));

  resetProcessState();
  pack::EntrySpec longName = pack::streamSubBlock(std::u16string(1020, u'n'), content, 0);
  EXPECT_EQ(extract("d", {longName}, {content}), DataError);
  EXPECT_EQ(filesBelow(), (std::set<std::string>{"x/y/c", "x/y/d"}));
}

TEST_F(ServiceBlocksTest, SecurityFailureIsAWarningAndABrokenDescriptorADataError) {
  Bytes good = validDescriptor();
  EXPECT_EQ(extract("e", {pack::securitySubBlock(good, 0)}, {good}), Warning);
  Bytes broken = good;
  broken[16] = 200;  // the DACL beyond the data
  resetProcessState();
  EXPECT_EQ(extract("e2", {pack::securitySubBlock(broken, 0)}, {broken}), DataError);
}

TEST_F(ServiceBlocksTest, PassedOverWhereFilesHaveNoStreams) {
  overrideStreamsAndSecurity(-1);
  Bytes content = textBytes("payload"), descriptor = validDescriptor();
  EXPECT_EQ(extract("g", {pack::streamSubBlock(u"s", content, 0), pack::securitySubBlock(descriptor, 0)},
                    {content, descriptor}),
            Success);
  EXPECT_EQ(filesBelow(), std::set<std::string>{"x/y/g"});
}

TEST(SecurityDescriptorCheck, PartsMustLieInsideTheData) {
  Bytes good = validDescriptor();
  EXPECT_TRUE(isSelfContainedDescriptor(good.data(), good.size()));
  struct Case {
    size_t at;
    uint8_t value;
  } cases[] = {{0, 2}, {3, 0}, {4, 40}, {21, 9}, {38, 200}, {16, 10}};
  for (const Case& c : cases) {
    Bytes d = good;
    d[c.at] = c.value;
    EXPECT_FALSE(isSelfContainedDescriptor(d.data(), d.size())) << c.at;
  }
  EXPECT_FALSE(isSelfContainedDescriptor(good.data(), 19));
}

}  // namespace
}  // namespace qbx::test
