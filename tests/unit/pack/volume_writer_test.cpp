// Volume sets written by the packer, read volume by volume with the archive
// reader: names, sizes, volume flags and numbers, the parts of a split entry
// with their flags and CRCs, and stream / security sub-blocks that are never
// split.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/volume_names.h"
#include "crypto/crc32.h"
#include "platform/text.h"
#include "qbxpack/pack_commands.h"
#include "qbxpack/volume_writer.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

// With new naming, the first volume keeps the archive's extension (or gets .qbx if it has none)
// and later volumes become .partN.qbx. With old naming, the first volume is the archive's own name
// and later ones are .q00, .q01. "v2.0/" checks that a dot in a directory is not taken as the
// extension.
TEST(VolumeNaming, FirstAndNextNamesAndSizes) {
  struct Case {
    const char* archive;
    bool oldNames;
    const char* first;
    const char* second;
    const char* third;
  } cases[] = {
      {"out/setup.exe", false, "out/setup.part1.exe", "out/setup.part2.qbx", "out/setup.part3.qbx"},
      {"out/setup.exe", true, "out/setup.exe", "out/setup.q00", "out/setup.q01"},
      {"d1/arc", false, "d1/arc.part1.qbx", "d1/arc.part2.qbx", "d1/arc.part3.qbx"},
      {"v2.0/arc.qbx", true, "v2.0/arc.qbx", "v2.0/arc.q00", "v2.0/arc.q01"},
  };
  for (const Case& c : cases) {
    std::string first = pack::firstVolumeName(c.archive, c.oldNames);
    EXPECT_EQ(first, c.first);
    std::string second = pack::nextVolumeName(first, c.oldNames);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(pack::nextVolumeName(second, c.oldNames), c.third);
  }
  std::string name = "x/a.part1.exe";
  // Part numbers grow without padding: part1 advanced nine times is part10.
  for (int i = 1; i < 10; i++) name = pack::nextVolumeName(name, false);
  EXPECT_EQ(name, "x/a.part10.qbx");

  // k means 1024 and M means 1048576, so 1.5M is 1572864; g means 2^31 here, 2147483648. A missing
  // number, a sign, an unknown or two-letter suffix, or zero all give 0.
  EXPECT_EQ(pack::parseVolumeSize("100000"), 100000u);
  EXPECT_EQ(pack::parseVolumeSize("64k"), 65536u);
  EXPECT_EQ(pack::parseVolumeSize("1.5M"), 1572864u);
  EXPECT_EQ(pack::parseVolumeSize("2g"), 2147483648u);
  for (const char* bad : {"", "k", "-5", "10x", "0", "1kb"}) EXPECT_EQ(pack::parseVolumeSize(bad), 0u) << bad;
}

// A first volume renamed back to the archive's own name (setup.part1.exe to
// setup.exe) still finds the second part under the name the writer gave it.
TEST(VolumeNaming, RenamedFirstVolumeFindsTheSecond) {
  // Each name is advanced from its bare file name, in a kPathSize buffer. For "out/setup.exe",
  // "setup.exe" must become "setup.part2.qbx", the name the writer gives the second volume.
  for (const char* archive : {"out/setup.exe", "out/setup", "out/setup.bin", "out/setup.sfx"}) {
    std::string second = pack::nextVolumeName(pack::firstVolumeName(archive, false), false);
    std::string name = archive;
    size_t start = name.find_last_of('/') + 1;
    char buffer[kPathSize];
    copyText(buffer, name.c_str() + start, sizeof buffer);
    advanceVolumeName(buffer, sizeof buffer, false);
    EXPECT_EQ(name.substr(0, start) + buffer, second) << archive;
  }
}

// A file or service block as stored. data holds its packed bytes, and serviceData holds the
// sub-block's extra data (for a stream, its name).
struct Part {
  std::string name;
  uint8_t type;
  uint16_t flags;
  uint32_t dataCrc;
  uint64_t unpackedSize;
  std::string data;
  Bytes serviceData;
};

struct Volume {
  uint16_t mainFlags = 0;
  uint16_t endFlags = 0;
  uint16_t volumeNumber = 0;
  std::vector<Part> parts;
};

// The process state is reset before each open, because every volume is opened as an archive of its
// own. Blocks are read until the end block, whose flags and volume number are kept.
Volume readVolume(const std::string& path) {
  Volume volume;
  resetProcessState();
  ArchiveReader reader;
  std::string core = toCorePath(path);
  EXPECT_TRUE(reader.openArchive(core.c_str(), nullptr)) << path;
  volume.mainFlags = reader.mainHeader.head.flags;
  while (reader.readBlock() > 0) {
    if (reader.lastType == EndBlock) {
      volume.endFlags = reader.endHeader.head.flags;
      volume.volumeNumber = reader.endHeader.volumeNumber;
      break;
    }
    if (reader.lastType == FileBlock || reader.lastType == ServiceBlock) {
      const EntryHeader& h = reader.lastType == FileBlock ? reader.fileHeader : reader.serviceHeader;
      Part part{h.name, reader.lastType, h.head.flags, h.dataCrc, h.unpackedSize, {}, {}};
      part.data.resize(h.packedSize);
      // The packed data ends where the next block starts, so the reader seeks back packedSize
      // bytes from there to read it.
      reader.seek(reader.nextBlockOffset - static_cast<int64_t>(h.packedSize), 0);
      EXPECT_EQ(reader.read(part.data.data(), static_cast<int32_t>(h.packedSize)),
                static_cast<int32_t>(h.packedSize));
      part.serviceData.assign(h.serviceData.data(), h.serviceData.data() + h.serviceData.count());
      volume.parts.push_back(part);
    }
    reader.skipToNextBlock();
  }
  return volume;
}

uint32_t crcOf(const std::string& data) {
  // Standard CRC-32: start from all ones and invert the result.
  return ~Crc32::update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

class VolumeSet : public ::testing::Test {
 protected:
  void SetUp() override {
    root = toNativePath(folder.path());
    // Each byte comes from its index, so a part joined in the wrong order or place fails the
    // comparison with big.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(root + "/big.bin", std::ios::binary) << big;
    std::ofstream(root + "/small.txt", std::ios::binary) << "small";
    std::ofstream(root + "/stream", std::ios::binary) << std::string(3000, 's');
  }
  TempFolder folder;
  std::string root;
  std::string big = std::string(150000, 0);
};

// 150000 bytes in 40000-byte volumes need at least four volumes. big.bin also carries a 3000-byte
// stream and a 60-byte security descriptor.
TEST_F(VolumeSet, SplitEntriesCarryPartFlagsAndCrcs) {
  pack::CreateOptions options;
  options.archive = root + "/set.qbx";
  options.paths = {root + "/big.bin", root + "/small.txt"};
  options.volumeSize = 40000;
  pack::FileExtras extras;
  extras.streams.push_back({u"s", Bytes(3000, 's')});
  extras.securityDescriptor = Bytes(60, 1);
  options.extras[root + "/big.bin"] = extras;
  std::string error;
  std::vector<std::string> warnings;
  pack::CreateStats stats;
  ASSERT_TRUE(pack::createArchive(options, error, warnings, &stats)) << error;
  ASSERT_GE(stats.volumes.size(), 4u);
  EXPECT_EQ(stats.volumes[0], root + "/set.part1.qbx");

  std::string joined;
  std::vector<Part> subBlocks;
  for (size_t v = 0; v < stats.volumes.size(); v++) {
    SCOPED_TRACE(stats.volumes[v]);
    // No volume may be larger than the limit.
    EXPECT_LE(fs::file_size(stats.volumes[v]), options.volumeSize);
    Volume volume = readVolume(stats.volumes[v]);
    const bool last = v + 1 == stats.volumes.size();
    EXPECT_EQ(volume.mainFlags & (MainVolume | MainNewVolumeNaming), MainVolume | MainNewVolumeNaming);
    // Every volume but the last announces a next one, and volume numbers count from 0.
    EXPECT_EQ((volume.endFlags & EndNextVolume) != 0, !last);
    EXPECT_EQ(volume.volumeNumber, v);
    for (const Part& part : volume.parts) {
      if (part.type == ServiceBlock) {
        EXPECT_EQ(part.flags & (ContinuedFromPrevious | ContinuesInNext), 0) << part.name;
        subBlocks.push_back(part);
        continue;
      }
      if (part.name != "big.bin") continue;
      // Every part of big.bin except the first is marked as continued.
      EXPECT_EQ((part.flags & ContinuedFromPrevious) != 0, !joined.empty());
      EXPECT_EQ(part.unpackedSize, big.size());
      joined += part.data;
      if (part.flags & ContinuesInNext)
        EXPECT_EQ(part.dataCrc, crcOf(part.data));  // the packed bytes of this part
      else
        EXPECT_EQ(part.dataCrc, crcOf(big));  // the whole entry
    }
  }
  // The joined packed bytes equal the file, so big.bin is stored unpacked across the parts.
  EXPECT_EQ(joined, big);
  // The stream is named ":s" in UTF-16 in its sub-block's data, and the security descriptor comes
  // after the stream.
  ASSERT_EQ(subBlocks.size(), 2u);
  EXPECT_EQ(subBlocks[0].name, "STM");
  EXPECT_EQ(subBlocks[0].serviceData, pack::utf16Bytes(u":s"));
  EXPECT_EQ(subBlocks[0].data, std::string(3000, 's'));
  EXPECT_EQ(subBlocks[1].name, "ACL");
  EXPECT_EQ(subBlocks[1].data, std::string(60, '\1'));
}

TEST_F(VolumeSet, RefusesWhatCannotFitAndLeavesNoFiles) {
  pack::CreateOptions options;
  options.archive = root + "/set.qbx";
  options.paths = {root + "/small.txt"};
  options.volumeSize = 1000;
  pack::FileExtras extras;
  extras.streams.push_back({u"s", Bytes(3000, 's')});  // a sub-block is never split
  options.extras[root + "/small.txt"] = extras;
  std::string error;
  std::vector<std::string> warnings;
  // The 3000-byte stream cannot fit in a 1000-byte volume because a sub-block is never split.
  EXPECT_FALSE(pack::createArchive(options, error, warnings));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
  options.extras.clear();
  // At 50 bytes, not even the small file finds room.
  options.volumeSize = 50;
  EXPECT_FALSE(pack::createArchive(options, error, warnings));
  EXPECT_NE(error.find("no room"), std::string::npos) << error;
  // Only the three files from SetUp remain, so no volume of either failed attempt is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace qbx::test
