// Thousands of damaged archives through the reader (run under the
// sanitizers by the native-asan build): it must neither crash, nor read
// outside what it read, nor walk forever. Fixed seeds make every failure
// reproducible; the walk itself is what fuzz/archive_reader_fuzz.cpp runs.
#include <gtest/gtest.h>

#include <random>

#include "../../../fuzz/archive_reader_exercise.h"
#include "qbxpack/header_encryptor.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {
namespace {

// An archive with the place of every header, so that damaged headers can be
// given a valid checksum again (the reader then goes on into the fields).
struct Seed {
  Bytes bytes;
  std::vector<std::pair<size_t, size_t>> headers;  // offset, size
};

class SeedBuilder {
 public:
  SeedBuilder() : writer_(sink_) {}
  // Encrypted headers cannot be given a checksum again: not recorded.
  bool recordHeaders = true;
  template <typename Write>
  void block(Write write) {
    size_t before = sink_.bytes.size();
    write(writer_);
    size_t at = static_cast<size_t>(writer_.lastHeaderOffset());
    if (recordHeaders && at >= before && at + 7 <= sink_.bytes.size()) {
      size_t size = sink_.bytes[at + 5] | (sink_.bytes[at + 6] << 8);
      seed_.headers.emplace_back(at, size);
    }
  }
  ArchiveWriter& writer() { return writer_; }
  Seed finish() {
    seed_.bytes = sink_.bytes;
    return seed_;
  }

 private:
  pack::MemorySink sink_;
  ArchiveWriter writer_;
  Seed seed_;
};

std::vector<Seed> seeds() {
  std::vector<Seed> all;
  // Headers encrypted with the password the walk uses.
  pack::AesHeaderEncryptor encryptor(u"fuzz", false);
  encryptor.fixedSalt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  for (int variant = 0; variant < 5; variant++) {
    SeedBuilder b;
    if (variant == 3) b.writer().writeRaw(Bytes(300, 0x4D));  // a module in front
    b.writer().writeSignature();
    pack::MainSpec main;
    if (variant == 1) main.flags = MainSolidArchive;
    if (variant == 2) main.oldComment = textBytes("old");
    if (variant == 4) main.flags = MainEncryptedHeaders;
    b.block([&](ArchiveWriter& w) { w.writeMainHeader(main); });
    if (variant == 4) {
      b.writer().setHeaderEncryptor(&encryptor);
      b.recordHeaders = false;
    }
    b.block([&](ArchiveWriter& w) { w.writeComment(variant == 1 ? pack::utf16Bytes(u"Title=Ü") : textBytes("Path=x"), variant == 1); });
    b.block([&](ArchiveWriter& w) {
      pack::EntrySpec desc = fileSpec("?????\\????.txt");
      desc.nameForm = pack::NameForm::NarrowPackedWide;
      desc.wideName = u"папка\\файл.txt";
      pack::ExtendedTimesSpec t;
      t.modified = {true, 0, true, 0x123456, -1};
      t.accessed = {true, makeDosTime(2020, 1, 1, 0, 0, 0), false, 0x100, -1};
      desc.times = t;
      w.writeEntry(desc, textBytes("first file data"));
    });
    b.block([&](ArchiveWriter& w) {
      pack::EntrySpec desc = fileSpec("dir/Gr\xC3\xBC\xC3\x9F" "e");
      desc.nameForm = pack::NameForm::Utf8;
      desc.flags = DirectoryBits;
      w.writeEntry(desc, {});
    });
    b.block([&](ArchiveWriter& w) {
      pack::EntrySpec desc;
      desc.type = ServiceBlock;
      desc.name = "STM";
      desc.serviceData = textBytes(":stream");
      desc.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
      w.writeEntry(desc, textBytes("stream data"));
    });
    b.block([&](ArchiveWriter& w) {
      pack::GenericSpec g;
      g.withDataSize = variant % 2 == 0;
      g.body = {1, 2, 3};
      if (g.withDataSize) g.data = textBytes("generic");
      w.writeGeneric(g);
    });
    b.block([&](ArchiveWriter& w) {
      pack::EntrySpec desc = fileSpec("big.bin");
      desc.forceHighSizes = true;
      // (With encrypted headers, a header whose checksum stops before its
      // comment never checks: it would read as a wrong password.)
      if (variant != 4) desc.fileComment = textBytes("c");
      w.writeEntry(desc, Bytes(100, 0x33));
    });
    b.block([&](ArchiveWriter& w) {
      pack::EndSpec end;
      end.dataCrc = 1;
      end.volumeNumber = 2;
      w.writeEnd(end);
    });
    all.push_back(b.finish());
  }
  return all;
}

// Damages a copy of the seed; returns whether every header still sits where
// it was (then checksums may be repaired).
bool damage(Bytes& bytes, const Seed& seed, std::mt19937& random) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
  bool inPlace = true;
  int count = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < count && !bytes.empty(); i++) {
    switch (pick(7)) {
      case 0:  // one bit
        bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1: {  // one byte, often an extreme
        static const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
        bytes[pick(bytes.size())] = pick(2) ? values[pick(5)] : static_cast<uint8_t>(random());
        break;
      }
      case 2:
      case 3: {  // a 16- or 32-bit field inside a header
        static const uint32_t values[] = {0, 1, 6, 7, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 4095, 4096};
        const auto& [at, size] = seed.headers[pick(seed.headers.size())];
        size_t width = pick(2) ? 2 : 4;
        size_t pos = at + pick(size > width ? size - width + 1 : 1);
        uint32_t value = values[pick(10)];
        for (size_t k = 0; k < width && pos + k < bytes.size(); k++) bytes[pos + k] = static_cast<uint8_t>(value >> (8 * k));
        break;
      }
      case 4:  // cut short
        bytes.resize(pick(bytes.size() + 1));
        inPlace = false;
        break;
      case 5: {  // bytes inserted
        size_t at = pick(bytes.size() + 1);
        Bytes extra(1 + pick(16));
        for (auto& b : extra) b = static_cast<uint8_t>(random());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        inPlace = false;
        break;
      }
      default: {  // bytes removed
        size_t at = pick(bytes.size());
        size_t n = std::min(bytes.size() - at, 1 + pick(16));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        inPlace = false;
        break;
      }
    }
  }
  return inPlace;
}

// Gives every header whose stored size still fits a matching checksum.
void repairChecksums(Bytes& bytes, const Seed& seed) {
  for (const auto& [at, originalSize] : seed.headers) {
    if (at + 7 > bytes.size()) continue;
    size_t size = bytes[at + 5] | (bytes[at + 6] << 8);
    if (bytes[at + 2] == MainBlock && (bytes[at + 3] & MainOldComment)) size = kMainFixedSize;
    if (size < 3 || at + size > bytes.size()) continue;
    uint16_t checksum = pack::headerChecksum(bytes.data() + at, size);
    bytes[at] = static_cast<uint8_t>(checksum);
    bytes[at + 1] = static_cast<uint8_t>(checksum >> 8);
  }
}

TEST(ReaderFuzz, DamagedArchivesNeitherCrashNorHang) {
  TempFolder folder;
  std::string path = toNativePath(folder / "fuzz.qbx");
  std::vector<Seed> all = seeds();
  RecordingUi ui;
  // The undamaged seeds read cleanly.
  for (const Seed& seed : all) {
    ASSERT_TRUE(fuzz::exerciseArchiveReader(path, seed.bytes.data(), seed.bytes.size()));
    EXPECT_EQ(errorState.exitCode, Success);
    EXPECT_EQ(ui.allLines(), std::vector<std::string>{});
    ui.lines.clear();
  }
  int walked = 0;
  for (uint32_t caseNumber = 0; caseNumber < 5000; caseNumber++) {
    std::mt19937 random(caseNumber);
    const Seed& seed = all[caseNumber % all.size()];
    Bytes bytes = seed.bytes;
    bool inPlace = damage(bytes, seed, random);
    if (inPlace && random() % 2 == 0) repairChecksums(bytes, seed);
    ASSERT_TRUE(fuzz::exerciseArchiveReader(path, bytes.data(), bytes.size())) << "case " << caseNumber;
    walked++;
    ui.lines.clear();
  }
  EXPECT_EQ(walked, 5000);
  resetProcessState();
}

}  // namespace
}  // namespace qbx::test
