// Fixtures for the archive and packer tests: archives built in memory by the
// packer's writer and saved into a temporary folder for the reader.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/archive_reader.h"
#include "qbxpack/archive_writer.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"

namespace qbx::test {

using pack::ArchiveWriter;
using pack::Bytes;

// Signature, main header, whatever `body` writes, end block.
inline Bytes buildArchive(const std::function<void(ArchiveWriter&)>& body, const pack::MainSpec& main = {},
                          bool withEnd = true) {
  pack::MemorySink sink;
  ArchiveWriter writer(sink);
  EXPECT_TRUE(writer.writeSignature());
  EXPECT_TRUE(writer.writeMainHeader(main));
  if (body) body(writer);
  if (withEnd) {
    EXPECT_TRUE(writer.writeEnd({}));
  }
  EXPECT_EQ(writer.error(), "");
  return sink.bytes;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

constexpr uint32_t makeDosTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                               uint32_t second) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

inline pack::EntrySpec fileSpec(const std::string& name) {
  pack::EntrySpec desc;
  desc.name = name;
  desc.dosTime = makeDosTime(2024, 5, 17, 13, 45, 22);
  return desc;
}

// An archive saved in its own temporary folder.
class ArchiveOnDisk {
 public:
  explicit ArchiveOnDisk(const Bytes& bytes, const std::string& name = "test.qbx")
      : path_(folder_ / name) {
    EXPECT_TRUE(writeWholeFile(path_, std::string(bytes.begin(), bytes.end())));
  }
  const std::string& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::string path_;
};

// Every test starts with a clean error state and a recording front end.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }

  // Opens the archive with openArchive; the reader stays open.
  bool open(ArchiveReader& reader, const ArchiveOnDisk& archive) {
    return reader.openArchive(archive.path().c_str(), nullptr);
  }

  RecordingUi ui;
};

}  // namespace qbx::test
