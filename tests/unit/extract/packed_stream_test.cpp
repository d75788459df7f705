// The packed-data pipe on real archives: how far a read goes, the stored copy,
// the memory block, decryption across reads and across a volume boundary.
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "archive/packed_stream.h"
#include "policy/disk_file.h"
#include "qbxpack/aes_encrypt.h"
#include "unit/extract/extract_test_util.h"

namespace qbx::test {
namespace {

class PackedStreamTest : public ExtractTest {
 protected:
  // Opens the archive and reads its first header (a file); the reader is then
  // at the entry's packed data.
  void openAtEntry(ArchiveReader& reader, const std::string& path) {
    ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    ASSERT_EQ(reader.lastType, FileBlock);
  }
  // The per-entry preparation the extraction makes.
  void prepare(PackedStream& pipe, ArchiveReader& reader, DiskFile* output) {
    pipe.packedRead = 0;
    pipe.unpackedCrc = 0xFFFFFFFF;
    pipe.packedCrc = 0xFFFFFFFF;
    pipe.continuesInNext = reader.fileHeader.hasFlag(ContinuesInNext);
    pipe.packedLeft = static_cast<int64_t>(reader.fileHeader.packedSize);
    pipe.setSource(&reader, output);
    pipe.progressTotal = reader.length();
  }
  std::string oneEntryArchive(const std::string& data, std::optional<uint64_t> unpacked = {}) {
    pack::EntrySpec desc = fileSpec("a.bin");
    desc.unpackedSize = unpacked;
    Bytes bytes = buildArchive([&](ArchiveWriter& w) { EXPECT_TRUE(w.writeEntry(desc, textBytes(data))); });
    archives_.push_back(std::make_unique<ArchiveOnDisk>(bytes));
    return archives_.back()->path();
  }

  std::vector<std::unique_ptr<ArchiveOnDisk>> archives_;
};

TEST_F(PackedStreamTest, EmptyEntryReadsNothingAfterOneProgressUpdate) {
  ArchiveReader reader;
  openAtEntry(reader, oneEntryArchive(""));
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  uint8_t buffer[64];
  ui.progress.clear();
  EXPECT_EQ(pipe.read(buffer, 32), 0);
  EXPECT_EQ(ui.progress.size(), 1u);
}

TEST_F(PackedStreamTest, ReadStopsAtTheEndOfTheEntrysPackedData) {
  std::string data = contentOf("hundred", 100);
  ArchiveReader reader;
  openAtEntry(reader, oneEntryArchive(data));
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  std::vector<uint8_t> buffer(32768 + 16);
  ASSERT_EQ(pipe.read(buffer.data(), 32768), 100);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), data);
  EXPECT_EQ(pipe.packedLeft, 0);
  EXPECT_EQ(pipe.packedRead, 100);
  // The end block behind the data is never read as data.
  EXPECT_EQ(pipe.read(buffer.data(), 32768), 0);
  EXPECT_EQ(pipe.packedRead, 100);
}

TEST_F(PackedStreamTest, ReadFromAClosedArchiveFailsAtOnce) {
  ArchiveReader reader;
  openAtEntry(reader, oneEntryArchive("abc"));
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  reader.close();
  ui.progress.clear();
  uint8_t buffer[32];
  EXPECT_EQ(pipe.read(buffer, 16), -1);
  EXPECT_TRUE(ui.progress.empty());
}

// The stored copy writes the unpacked size when there is more packed data,
// and stops early (so the CRC check fails) when there is less; pieces of
// 64 KiB make no difference.
TEST_F(PackedStreamTest, StoredCopyWritesAtMostTheUnpackedSize) {
  struct Case {
    size_t packed;
    uint64_t unpacked;
    size_t written;
  } cases[] = {{300, 200, 200}, {200, 300, 200}, {150000, 150000, 150000}, {150000, 70000, 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.packed) + " packed, " + std::to_string(c.unpacked) + " unpacked");
    std::string data = contentOf("stored", c.packed);
    ArchiveReader reader;
    openAtEntry(reader, oneEntryArchive(data, c.unpacked));
    DiskFile output;
    ASSERT_TRUE(output.createAlways((dest / "copy.bin").c_str(), nullptr));
    PackedStream pipe;
    prepare(pipe, reader, &output);
    pipe.copyStored(static_cast<int64_t>(reader.fileHeader.unpackedSize));
    ASSERT_TRUE(output.close());
    std::string expected = data.substr(0, c.written);
    EXPECT_EQ(read("copy.bin"), expected);
    EXPECT_EQ(~pipe.unpackedCrc, crcOf(expected));
  }
}

TEST_F(PackedStreamTest, SolidSkipWritesNothingAndLeavesTheCrc) {
  ArchiveReader reader;
  openAtEntry(reader, oneEntryArchive(contentOf("skip", 1000)));
  DiskFile output;
  ASSERT_TRUE(output.createAlways((dest / "skip.bin").c_str(), nullptr));
  PackedStream pipe;
  prepare(pipe, reader, &output);
  pipe.skipWrite = true;
  pipe.skipCrc = true;
  pipe.copyStored(1000);
  EXPECT_EQ(pipe.unpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(pipe.packedLeft, 0);
  ASSERT_TRUE(output.close());
  EXPECT_EQ(read("skip.bin"), "");
}

TEST_F(PackedStreamTest, MemoryBlockDropsAPieceThatDoesNotFitWhole) {
  PackedStream pipe;
  uint8_t block[10];
  std::memset(block, '.', sizeof block);
  pipe.setMemoryOutput(block, sizeof block);
  const uint8_t eleven[] = "ABCDEFGHIJK";
  pipe.write(eleven, 11);
  EXPECT_EQ(pipe.memoryLeft, 10u);
  EXPECT_EQ(pipe.memoryPos, block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), "..........");
  // The CRC still covers the dropped piece.
  EXPECT_EQ(~pipe.unpackedCrc, crcOf("ABCDEFGHIJK"));
  // Pieces that fit are copied until the block is full.
  pipe.write(eleven, 4);
  pipe.write(eleven + 4, 6);
  EXPECT_EQ(pipe.memoryLeft, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), "ABCDEFGHIJ");
}

// Encrypted packed data read in several pieces decrypts as one CBC chain.
TEST_F(PackedStreamTest, EncryptedDataDecryptsAsOneChainOverSeveralReads) {
  std::string plain = contentOf("secret data", 200);
  const std::array<uint8_t, 8> salt = {1, 2, 3, 4, 5, 6, 7, 8};
  AesEncryptor encryptor;
  ASSERT_TRUE(encryptor.setPassword(u"pass word", salt.data(), false));
  Bytes encrypted = encryptor.encryptPadded(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  ASSERT_EQ(encrypted.size(), 208u);
  pack::EntrySpec desc = fileSpec("enc.bin");
  desc.flags = Encrypted;
  desc.neededVersion = 29;
  desc.salt = salt;
  desc.unpackedSize = plain.size();
  desc.dataCrc = crcOf(plain);
  ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { EXPECT_TRUE(w.writeEntry(desc, encrypted)); }));

  ArchiveReader reader;
  openAtEntry(reader, archive.path());
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  pipe.setDecryption(29, "pass word", reader.fileHeader.salt, false);
  std::vector<uint8_t> buffer(256 + 16);
  ASSERT_EQ(pipe.read(buffer.data(), 48), 48);
  ASSERT_EQ(pipe.read(buffer.data() + 48, 64), 64);
  ASSERT_EQ(pipe.read(buffer.data() + 112, 256), 96);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 200), plain);

  // An old method with a password: the key is unusable, the data stays
  // scrambled (and the entry then fails its CRC check).
  ArchiveReader again;
  openAtEntry(again, archive.path());
  PackedStream old;
  prepare(old, again, nullptr);
  old.setDecryption(20, "pass word", nullptr, false);
  EXPECT_EQ(old.decryptMethod, 20);
  ASSERT_EQ(old.read(buffer.data(), 256), 208);
  EXPECT_NE(std::string(buffer.begin(), buffer.begin() + 200), plain);
  // No password: nothing is decrypted.
  PackedStream none;
  none.setDecryption(29, "", nullptr, false);
  EXPECT_EQ(none.decryptMethod, 0);
}

// An entry split over two volumes, read with one read that spans the
// boundary: both parts arrive in one buffer, decrypted as one stream; the
// packed CRC of the first part is checked at the switch and restarts.
class VolumeSpanTest : public PackedStreamTest {
 protected:
  // Writes arc.qbx and arc.q00; part one holds the first `split` bytes.
  void writeVolumes(const Bytes& packed, size_t split, uint64_t unpacked, uint32_t wholeCrc,
                    uint16_t extraFlags, std::optional<uint32_t> firstPartCrc = {}) {
    pack::EntrySpec first = fileSpec("split.bin");
    first.flags = static_cast<uint16_t>(ContinuesInNext | extraFlags);
    first.neededVersion = 29;
    first.unpackedSize = unpacked;
    first.dataCrc = firstPartCrc;
    pack::EntrySpec second = first;
    second.flags = static_cast<uint16_t>(ContinuedFromPrevious | extraFlags);
    second.dataCrc = wholeCrc;
    pack::MainSpec main;
    main.flags = MainVolume;
    Bytes one = buildArchive(
        [&](ArchiveWriter& w) {
          EXPECT_TRUE(w.writeEntry(first, packed.data(), split));
          pack::EndSpec end;
          end.flags = EndNextVolume;
          EXPECT_TRUE(w.writeEnd(end));
        },
        main, false);
    Bytes two = buildArchive(
        [&](ArchiveWriter& w) { EXPECT_TRUE(w.writeEntry(second, packed.data() + split, packed.size() - split)); },
        main);
    ASSERT_TRUE(writeWholeFile(folder_ / "arc.qbx", std::string(one.begin(), one.end())));
    ASSERT_TRUE(writeWholeFile(folder_ / "arc.q00", std::string(two.begin(), two.end())));
  }
  TempFolder folder_;
};

TEST_F(VolumeSpanTest, OneReadSpansTheBoundary) {
  std::string plain = contentOf("across volumes", 100);
  Bytes packed(plain.begin(), plain.end());
  writeVolumes(packed, 40, plain.size(), crcOf(plain), 0);
  ArchiveReader reader;
  openAtEntry(reader, folder_ / "arc.qbx");
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  std::vector<uint8_t> buffer(4096 + 16);
  ASSERT_EQ(pipe.read(buffer.data(), 4096), 100);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), plain);
  EXPECT_FALSE(pipe.continuesInNext);
  EXPECT_FALSE(pipe.nextVolumeMissing);
  EXPECT_EQ(pipe.packedRead, 60);              // counted per volume
  EXPECT_EQ(pipe.packedCrc, 0xFFFFFFFFu);      // restarted; the last part has no packed CRC
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_EQ(ui.allLines().back(), "Extracting from arc.q00");
  EXPECT_EQ(reader.fileHeader.dataCrc, crcOf(plain));  // the last part's header now
}

TEST_F(VolumeSpanTest, EncryptedPartsDecryptAsOneStream) {
  std::string plain = contentOf("encrypted across volumes", 150);
  const std::array<uint8_t, 8> salt = {9, 8, 7, 6, 5, 4, 3, 2};
  AesEncryptor encryptor;
  ASSERT_TRUE(encryptor.setPassword(u"pw", salt.data(), false));
  Bytes packed = encryptor.encryptPadded(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  writeVolumes(packed, 40, plain.size(), crcOf(plain), Encrypted);
  ArchiveReader reader;
  openAtEntry(reader, folder_ / "arc.qbx");
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  pipe.setDecryption(29, "pw", salt.data(), false);
  std::vector<uint8_t> buffer(4096 + 16);
  ASSERT_EQ(pipe.read(buffer.data(), 4096), static_cast<int32_t>(packed.size()));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 150), plain);
}

TEST_F(VolumeSpanTest, WrongPackedCrcOfTheFirstPartIsReportedAndReadingGoesOn) {
  std::string plain = contentOf("damaged part", 100);
  Bytes packed(plain.begin(), plain.end());
  writeVolumes(packed, 40, plain.size(), crcOf(plain), 0, crcOf("not the part"));
  ArchiveReader reader;
  openAtEntry(reader, folder_ / "arc.qbx");
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  std::vector<uint8_t> buffer(4096 + 16);
  ASSERT_EQ(pipe.read(buffer.data(), 4096), 100);
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"Packed data CRC failed in split.bin"});
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(VolumeSpanTest, MissingNextVolumeFailsTheRead) {
  std::string plain = contentOf("lost part", 100);
  Bytes packed(plain.begin(), plain.end());
  writeVolumes(packed, 40, plain.size(), crcOf(plain), 0);
  std::filesystem::remove(toNativePath(folder_ / "arc.q00"));
  ArchiveReader reader;
  openAtEntry(reader, folder_ / "arc.qbx");
  PackedStream pipe;
  prepare(pipe, reader, nullptr);
  std::vector<uint8_t> buffer(4096 + 16);
  EXPECT_EQ(pipe.read(buffer.data(), 4096), -1);
  EXPECT_TRUE(pipe.nextVolumeMissing);
  EXPECT_EQ(ui.volumePrompts.size(), 1u);  // asked once, cancelled
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"The required volume is absent"});
  // The first volume is open again.
  EXPECT_TRUE(reader.isOpen());
}

}  // namespace
}  // namespace qbx::test
