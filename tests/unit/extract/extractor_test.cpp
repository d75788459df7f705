// The extraction loop on archives made by the packer's writer: the decisions
// per kind of entry (solid and not), folders over files, CRC failures,
// passwords, volumes, authenticity blocks, and headers whose sizes lie.
#include <sys/stat.h>

#include <filesystem>

#include "platform/code_pages.h"
#include "platform/paths.h"
#include "qbxpack/aes_encrypt.h"
#include "qbxpack/lz_encoder.h"
#include "unit/extract/extract_test_util.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

class ExtractorTest : public ExtractTest {
 protected:
  int32_t extract(const Bytes& archive, const char* password = nullptr) {
    archives_.push_back(std::make_unique<ArchiveOnDisk>(archive));
    return extractInto(archives_.back()->path(), dest.path(), password);
  }
  void writeFile(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(toNativePath(out(relative))).parent_path());
    ASSERT_TRUE(writeWholeFile(out(relative), content));
  }
  std::vector<std::string> normalLines() const {
    std::vector<std::string> lines;
    for (const RecordedLine& line : ui.lines)
      if (!line.error) lines.push_back(line.text);
    return lines;
  }
  std::vector<std::unique_ptr<ArchiveOnDisk>> archives_;
};

void storeFile(ArchiveWriter& w, const std::string& name, pack::EntrySpec desc = {}) {
  if (desc.name.empty()) desc = fileSpec(name);
  EXPECT_TRUE(w.writeEntry(desc, textBytes(contentOf(name, 300))));
}

// One archive with an entry of every kind, then a plain file that must come
// out right whatever came before it. Answers: No for the existing file.
Bytes decisionArchive(bool solid) {
  pack::MainSpec main;
  if (solid) main.flags = MainSolidArchive;
  return buildArchive(
      [&](ArchiveWriter& w) {
        EXPECT_TRUE(w.writeEntry(folderSpec("dir"), nullptr, 0));
        storeFile(w, "dir\\first.txt");
        storeFile(w, "dir\\__qbx_hidden.txt");
        pack::EntrySpec versioned = fileSpec("versioned.txt");
        versioned.flags = HasVersion;
        storeFile(w, "", versioned);
        storeFile(w, "exists.txt");
        pack::EntrySpec unknown = fileSpec("unknown.txt");
        unknown.method = 0x33;  // packed, but of format version 20
        storeFile(w, "", unknown);
        pack::EntrySpec continued = fileSpec("continued.txt");
        continued.flags = ContinuedFromPrevious;
        storeFile(w, "", continued);
        storeFile(w, "last.txt");
      },
      main);
}

TEST_F(ExtractorTest, DecisionsPerKindOfEntry) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    TempFolder folder;
    resetProcessState();
    ui.lines.clear();
    ui.replacePrompts.clear();
    fs::create_directories(toNativePath(folder.path()));
    ASSERT_TRUE(writeWholeFile(folder / "exists.txt", "mine"));
    ui.replaceChoices = {ReplaceChoice::No};
    ArchiveOnDisk archive(decisionArchive(solid));
    EXPECT_EQ(extractInto(archive.path(), folder.path()), Warning);

    std::vector<std::string> expected = {"Extracting dir", "Extracting dir\\first.txt"};
    if (solid) {
      expected.push_back("Skipping dir\\__qbx_hidden.txt");
      expected.push_back("Skipping versioned.txt");
    }
    for (const char* line : {"Extracting exists.txt", "Extracting unknown.txt", "Extracting continued.txt",
                             "Extracting last.txt"})
      expected.push_back(line);
    std::vector<std::string> normal;
    for (const RecordedLine& line : ui.lines)
      if (!line.error) normal.push_back(line.text);
    EXPECT_EQ(normal, expected);
    EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"Unknown method in unknown.txt"});
    EXPECT_EQ(ui.replacePrompts, std::vector<std::string>{folder / "exists.txt"});
    std::map<std::string, std::string> want = {{"dir/first.txt", contentOf("dir\\first.txt", 300)},
                                               {"exists.txt", "mine"},
                                               {"last.txt", contentOf("last.txt", 300)}};
    EXPECT_EQ(filesBelow(folder.path()), want);
  }
}

// Not solid: an entry that is not extracted is passed over without reading
// its data. Solid: it is read (decoded) without output.
TEST_F(ExtractorTest, AnsweredNoReadsTheDataOnlyInASolidArchive) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    resetProcessState();
    ui.progress.clear();
    writeFile("exists.txt", "mine");
    ui.replaceChoices = {ReplaceChoice::No};
    pack::MainSpec main;
    if (solid) main.flags = MainSolidArchive;
    extract(buildArchive([](ArchiveWriter& w) { storeFile(w, "exists.txt"); }, main));
    EXPECT_EQ(ui.progress.empty(), !solid);
    EXPECT_EQ(read("exists.txt"), "mine");
  }
}

// A solid LZ stream: the first file is decoded without output when the user
// keeps the existing one, and the second (which refers back into the first)
// comes out right.
TEST_F(ExtractorTest, SolidStreamStaysInStepWhenTheFirstFileIsSkipped) {
  std::string first = contentOf("shared words that the second file repeats ", 5000);
  std::string second = first.substr(1000, 3000) + "tail";
  LzEncoder encoder(3);
  std::vector<uint8_t> packed1 = encoder.encodeEntry(reinterpret_cast<const uint8_t*>(first.data()), first.size(), false);
  std::vector<uint8_t> packed2 = encoder.encodeEntry(reinterpret_cast<const uint8_t*>(second.data()), second.size(), true);
  auto desc = [](const std::string& name, const std::string& data, bool solidEntry) {
    pack::EntrySpec s = fileSpec(name);
    s.method = 0x33;
    s.neededVersion = 29;
    if (solidEntry) s.flags = SolidEntry;
    s.unpackedSize = data.size();
    s.dataCrc = crcOf(data);
    return s;
  };
  pack::MainSpec main;
  main.flags = MainSolidArchive;
  Bytes archive = buildArchive(
      [&](ArchiveWriter& w) {
        EXPECT_TRUE(w.writeEntry(desc("one.txt", first, false), packed1));
        EXPECT_TRUE(w.writeEntry(desc("two.txt", second, true), packed2));
      },
      main);
  writeFile("one.txt", "keep me");
  ui.replaceChoices = {ReplaceChoice::No};
  EXPECT_EQ(extract(archive), Success);
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_EQ(read("one.txt"), "keep me");
  EXPECT_EQ(read("two.txt"), second);
}

TEST_F(ExtractorTest, FolderEntryOverAnExistingFile) {
  Bytes archive = buildArchive([](ArchiveWriter& w) {
    EXPECT_TRUE(w.writeEntry(folderSpec("place"), nullptr, 0));
    storeFile(w, "place\\inside.txt");
  });
  // No: the folder is not created, and the file below it cannot be either.
  writeFile("place", "a file");
  ui.replaceChoices = {ReplaceChoice::No};
  EXPECT_EQ(extract(archive), CreateError);
  EXPECT_EQ(ui.errorLines(), (std::vector<std::string>{"Cannot create folder " + out("place"),
                                                       "Cannot create " + out("place\\inside.txt")}));
  EXPECT_EQ(read("place"), "a file");

  // Yes: the file is deleted and the folder created with the file in it.
  resetProcessState();
  ui.lines.clear();
  ui.replaceChoices = {ReplaceChoice::Yes};
  EXPECT_EQ(extract(archive), Success);
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_TRUE(fs::is_directory(toNativePath(out("place"))));
  EXPECT_EQ(read("place\\inside.txt"), contentOf("place\\inside.txt", 300));
}

TEST_F(ExtractorTest, FolderAndFileKeepTheirTimesAndAttributes) {
  pack::EntrySpec folder = folderSpec("empty");
  folder.dosTime = makeDosTime(2001, 2, 3, 4, 5, 6);
  pack::EntrySpec file = fileSpec("ro.txt");
  file.dosTime = makeDosTime(2010, 11, 12, 13, 14, 16);
  file.attributes = AttributeArchive | AttributeReadOnly;
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) {
              EXPECT_TRUE(w.writeEntry(folder, nullptr, 0));
              storeFile(w, "", file);
            })),
            Success);
  struct stat info;
  ASSERT_EQ(::stat(toNativePath(out("ro.txt")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  struct tm local = {};
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2010);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_sec, 16);
  ASSERT_EQ(::stat(toNativePath(out("empty")).c_str(), &info), 0);
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2001);
  EXPECT_EQ(local.tm_min, 5);
}

TEST_F(ExtractorTest, CrcMismatchLeavesNoFile) {
  pack::EntrySpec bad = fileSpec("bad.txt");
  bad.dataCrc = 0x12345678;
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) {
              storeFile(w, "", bad);
              storeFile(w, "good.txt");
            })),
            DataError);
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"CRC failed in bad.txt"});
  EXPECT_FALSE(pathExists(out("bad.txt")));
  EXPECT_TRUE(pathExists(out("good.txt")));
}

TEST_F(ExtractorTest, EmptyArchiveIsAWarningWithoutAMessage) {
  EXPECT_EQ(extract(buildArchive(nullptr)), Warning);
  EXPECT_TRUE(ui.lines.empty());
}

// Encrypted entries: the password is asked once; a wrong one fails the CRC
// (message 112); a cancelled prompt ends the archive.
class EncryptedEntryTest : public ExtractorTest {
 protected:
  Bytes encryptedArchive(const std::u16string& password, uint8_t version = 29) {
    return buildArchive([&](ArchiveWriter& w) {
      for (const char* name : {"one.txt", "two.txt"}) {
        std::string plain = contentOf(name, 500);
        std::array<uint8_t, 8> salt = {1, 1, 2, 3, 5, 8, 13, static_cast<uint8_t>(name[0])};
        AesEncryptor encryptor;
        EXPECT_TRUE(encryptor.setPassword(password.c_str(), salt.data(), false));
        pack::EntrySpec desc = fileSpec(name);
        desc.flags = Encrypted;
        desc.neededVersion = version;
        desc.salt = salt;
        desc.unpackedSize = plain.size();
        desc.dataCrc = crcOf(plain);
        EXPECT_TRUE(w.writeEntry(desc, encryptor.encryptPadded(reinterpret_cast<const uint8_t*>(plain.data()),
                                                               plain.size())));
      }
    });
  }
};

TEST_F(EncryptedEntryTest, RightPasswordIsAskedOnce) {
  ui.passwords = {"sesame"};
  EXPECT_EQ(extract(encryptedArchive(u"sesame")), Success);
  EXPECT_EQ(ui.passwordPrompts, std::vector<std::string>{"one.txt"});
  EXPECT_EQ(read("one.txt"), contentOf("one.txt", 500));
  EXPECT_EQ(read("two.txt"), contentOf("two.txt", 500));
}

TEST_F(EncryptedEntryTest, WrongPasswordFailsTheCrcAndLeavesNoFile) {
  ui.passwords = {"wrong"};
  EXPECT_EQ(extract(encryptedArchive(u"sesame")), DataError);
  EXPECT_EQ(ui.errorLines(), (std::vector<std::string>{"CRC failed in the encrypted file one.txt (wrong password ?)",
                                                       "CRC failed in the encrypted file two.txt (wrong password ?)"}));
  EXPECT_TRUE(filesBelow(dest.path()).empty());
}

TEST_F(EncryptedEntryTest, OldMethodWithAPasswordFailsTheCrc) {
  EXPECT_EQ(extract(encryptedArchive(u"sesame", 20), "sesame"), DataError);
  EXPECT_TRUE(ui.passwordPrompts.empty());
  EXPECT_EQ(ui.errorLines().size(), 2u);
  EXPECT_TRUE(filesBelow(dest.path()).empty());
}

TEST_F(EncryptedEntryTest, CancelledPromptEndsTheArchive) {
  EXPECT_EQ(extract(encryptedArchive(u"sesame")), Warning);
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"Wrong password for one.txt"});
  EXPECT_EQ(uiState.errorCount, 2);
  EXPECT_EQ(ui.passwordPrompts.size(), 1u);
  EXPECT_TRUE(filesBelow(dest.path()).empty());
}

// Files after an authenticity block (or an "AV" sub-block) in the same
// volume are not processed, silently.
TEST_F(ExtractorTest, AuthenticityBlockEndsTheArchiveSilently) {
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind == 0 ? "AV sub-block" : "block 0x76");
    TempFolder folder;
    resetProcessState();
    ui.lines.clear();
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) {
      storeFile(w, "before.txt");
      if (kind == 0) {
        pack::EntrySpec av;
        av.type = ServiceBlock;
        av.name = "AV";
        EXPECT_TRUE(w.writeEntry(av, textBytes("signature")));
      } else {
        pack::GenericSpec block;
        block.type = 0x76;
        block.body = textBytes("sig");
        EXPECT_TRUE(w.writeGeneric(block));
      }
      storeFile(w, "after.txt");
    }));
    EXPECT_EQ(extractInto(archive.path(), folder.path()), Success);
    EXPECT_EQ(ui.allLines(), std::vector<std::string>{"Extracting before.txt"});
    EXPECT_EQ(filesBelow(folder.path()).size(), 1u);
  }
}

// Names that try to leave the destination land inside it.
TEST_F(ExtractorTest, UnsafeNamesStayInsideTheDestination) {
  const char* names[] = {"..\\..\\up.txt", "C:\\drive.txt", "\\\\srv\\share\\unc.txt", "\\root.txt",
                         "a\\..\\..\\b\\mid.txt", "/etc/slash.txt", "../dots.txt"};
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) {
              for (const char* name : names) storeFile(w, name);
            })),
            Success);
  std::map<std::string, std::string> want = {
      {"up.txt", contentOf(names[0], 300)},      {"drive.txt", contentOf(names[1], 300)},
      {"unc.txt", contentOf(names[2], 300)},     {"root.txt", contentOf(names[3], 300)},
      {"b/mid.txt", contentOf(names[4], 300)},   {"etc/slash.txt", contentOf(names[5], 300)},
      {"dots.txt", contentOf(names[6], 300)}};
  EXPECT_EQ(filesBelow(dest.path()), want);
}

// A wide name is made safe before it is used: a narrow name that is harmless
// does not let an unsafe wide name through.
TEST_F(ExtractorTest, UnsafeWideNameIsMadeSafeToo) {
  pack::EntrySpec desc = fileSpec("x");
  desc.nameForm = pack::NameForm::NarrowPackedWide;
  desc.name = "safe.txt";
  desc.wideName = u"..\\..\\wide-\u00e9.txt";
  pack::EntrySpec slashes = desc;
  slashes.name = "safe2.txt";
  slashes.wideName = u"sub/../../../\u00e9/x.txt";
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) {
              storeFile(w, "", desc);
              storeFile(w, "", slashes);
            })),
            Success);
  std::map<std::string, std::string> files = filesBelow(dest.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.begin()->first, "wide-\xc3\xa9.txt");
  EXPECT_EQ(std::next(files.begin())->first, "\xc3\xa9/x.txt");
}

// Names Windows reads as streams or devices. There a ":" would write a
// stream (onto the folder above the destination for "..:x"): such a name is
// not created as it stands but with the ":" replaced, as other invalid
// characters are, after "Cannot create"; a device name is refused with its
// own message; a wide name that fails the name check gives way to the narrow
// name. Elsewhere all of these are ordinary names and come out as stored.
TEST_F(ExtractorTest, StreamAndDeviceNames) {
  const char* narrow[] = {"a.txt:evil", "..:x", "a.txt:evil:$DATA", "CON", "aux.log", "LPT1.bin", "CONIN$",
                          "NUL.txt", "sub\\COM1\\x.txt"};
  pack::EntrySpec wideStream = fileSpec("x");
  wideStream.nameForm = pack::NameForm::NarrowPackedWide;
  wideStream.name = "good6.txt";
  wideStream.wideName = u"a.txt:evil\u00e9.txt";
  pack::EntrySpec wideDevice = wideStream;
  wideDevice.name = "good7.txt";
  wideDevice.wideName = u"d\u00e9\\nul.\u00e9";
  pack::MainSpec solid;
  solid.flags = MainSolidArchive;
  Bytes archive = buildArchive(
      [&](ArchiveWriter& w) {
        EXPECT_TRUE(w.writeEntry(folderSpec("..::$INDEX_ALLOCATION"), nullptr, 0));
        for (const char* name : narrow) storeFile(w, name);
        storeFile(w, "", wideStream);
        storeFile(w, "", wideDevice);
        storeFile(w, "plain.txt");
      },
      solid);
  const int32_t code = extract(archive);
  const std::string body = contentOf("", 300);
  std::map<std::string, std::string> want = {{"plain.txt", contentOf("plain.txt", 300)}};
  if constexpr (kWindowsNameRules) {
    EXPECT_EQ(code, CreateError);
    want["a.txt_evil"] = contentOf(narrow[0], 300);
    want[".._x"] = contentOf(narrow[1], 300);
    want["a.txt_evil_$DATA"] = contentOf(narrow[2], 300);
    want["good6.txt"] = body;
    want["good7.txt"] = body;
    EXPECT_EQ(filesBelow(dest.path()), want);
    EXPECT_TRUE(fs::is_directory(toNativePath(out("..__$INDEX_ALLOCATION"))));
    std::vector<std::string> errors = {"Cannot create folder " + out("..::$INDEX_ALLOCATION")};
    for (const char* name : {"a.txt:evil", "..:x", "a.txt:evil:$DATA"}) errors.push_back("Cannot create " + out(name));
    for (size_t i = 3; i < std::size(narrow); i++)
      errors.push_back("Cannot create " + out(narrow[i]) + ": the name is reserved for a device");
    EXPECT_EQ(ui.errorLines(), errors);
  } else {
    EXPECT_EQ(code, Success);
    EXPECT_TRUE(ui.errorLines().empty());
    for (const char* name : narrow) {
      std::string relative = name;
      for (char& c : relative)
        if (c == '\\') c = '/';
      want[relative] = contentOf(name, 300);
    }
    want["a.txt:evil\xc3\xa9.txt"] = body;
    want["d\xc3\xa9/nul.\xc3\xa9"] = body;
    EXPECT_EQ(filesBelow(dest.path()), want);
    EXPECT_TRUE(fs::is_directory(toNativePath(out("..::$INDEX_ALLOCATION"))));
  }
}

// An entry split over two volumes comes out whole, checked against the last
// part's CRC; an End block with NextVolume carries the run into the next
// volume.
class VolumeExtractTest : public ExtractorTest {
 protected:
  void writeVolumes(bool withSecondVolume, const std::string& firstName = "set.qbx",
                    const std::string& secondName = "set.q00", uint16_t naming = 0) {
    std::string whole = contentOf("split entry", 1000);
    pack::EntrySpec first = fileSpec("split.txt");
    first.flags = ContinuesInNext;
    first.unpackedSize = whole.size();
    pack::EntrySpec second = first;
    second.flags = ContinuedFromPrevious;
    second.dataCrc = crcOf(whole);
    pack::MainSpec main;
    main.flags = static_cast<uint16_t>(MainVolume | naming);
    Bytes one = buildArchive(
        [&](ArchiveWriter& w) {
          storeFile(w, "a.txt");
          EXPECT_TRUE(w.writeEntry(first, reinterpret_cast<const uint8_t*>(whole.data()), 400));
          pack::EndSpec end;
          end.flags = EndNextVolume;
          EXPECT_TRUE(w.writeEnd(end));
        },
        main, false);
    Bytes two = buildArchive(
        [&](ArchiveWriter& w) {
          EXPECT_TRUE(w.writeEntry(second, reinterpret_cast<const uint8_t*>(whole.data()) + 400, 600));
          storeFile(w, "b.txt");
        },
        main);
    ASSERT_TRUE(writeWholeFile(volumes / firstName, std::string(one.begin(), one.end())));
    if (withSecondVolume) {
      ASSERT_TRUE(writeWholeFile(volumes / secondName, std::string(two.begin(), two.end())));
    }
  }
  TempFolder volumes;
};

TEST_F(VolumeExtractTest, SplitEntryIsExtractedWhole) {
  writeVolumes(true);
  EXPECT_EQ(extractInto(volumes / "set.qbx", dest.path()), Success);
  EXPECT_TRUE(ui.errorLines().empty());
  EXPECT_EQ(read("split.txt"), contentOf("split entry", 1000));
  EXPECT_EQ(read("a.txt"), contentOf("a.txt", 300));
  EXPECT_EQ(read("b.txt"), contentOf("b.txt", 300));
}

// A new-style first volume renamed to a name without digits finds its second
// part under the packer's name, else under the name with its first character
// counted up; when neither is there, the prompt offers the packer's name.
TEST_F(VolumeExtractTest, RenamedFirstVolumeOfANewStyleSet) {
  for (const char* second : {"setup.part2.qbx", "tetup.qbx"}) {
    SCOPED_TRACE(second);
    writeVolumes(true, "setup", second, MainNewVolumeNaming);
    TempFolder target;
    EXPECT_EQ(extractInto(volumes / "setup", target.path()), Success);
    EXPECT_TRUE(ui.volumePrompts.empty());
    std::map<std::string, std::string> files = filesBelow(target.path());
    EXPECT_EQ(files["split.txt"], contentOf("split entry", 1000));
    EXPECT_EQ(files["b.txt"], contentOf("b.txt", 300));
    fs::remove(toNativePath(volumes / second));
  }
  EXPECT_EQ(extractInto(volumes / "setup", dest.path()), DataError);
  ASSERT_EQ(ui.volumePrompts.size(), 1u);
  EXPECT_EQ(ui.volumePrompts[0], volumes / "setup.part2.qbx");
}

TEST_F(VolumeExtractTest, MissingVolumeInsideAnEntryStopsTheArchive) {
  writeVolumes(false);
  EXPECT_EQ(extractInto(volumes / "set.qbx", dest.path()), DataError);
  EXPECT_EQ(ui.errorLines(),
            (std::vector<std::string>{"The required volume is absent", "CRC failed in split.txt"}));
  EXPECT_EQ(filesBelow(dest.path()).size(), 1u);  // a.txt only; no partial split.txt
}

// Headers whose sizes lie.
TEST_F(ExtractorTest, TruncatedArchiveLeavesNoPartialFile) {
  Bytes whole = buildArchive([](ArchiveWriter& w) {
    storeFile(w, "complete.txt");
    storeFile(w, "cut.txt");
  });
  // Cut in the middle of the second entry's data.
  Bytes cut(whole.begin(), whole.end() - 7 - 150);
  EXPECT_EQ(extract(cut), DataError);
  EXPECT_EQ(ui.errorLines(),
            (std::vector<std::string>{"CRC failed in cut.txt", "Unexpected end of archive"}));
  EXPECT_EQ(filesBelow(dest.path()).size(), 1u);
  EXPECT_EQ(read("complete.txt"), contentOf("complete.txt", 300));
}

TEST_F(ExtractorTest, PackedSizeBeyondTheFileIsNotReadAsData) {
  struct Case {
    uint64_t packed;
    const char* why;
  } cases[] = {{1000, "a little beyond"}, {(1ull << 32) + 100, "beyond 4 GiB"}, {1ull << 62, "far beyond"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    resetProcessState();
    ui.lines.clear();
    pack::EntrySpec desc = fileSpec("lie.txt");
    desc.packedSize = c.packed;
    desc.unpackedSize = 300;
    desc.dataCrc = 0x0BADC0DE;  // the CRC of data that is not there
    ArchiveOnDisk archive(buildArchive([&](ArchiveWriter& w) { storeFile(w, "", desc); }));
    EXPECT_EQ(extractInto(archive.path(), folder.path()), DataError);
    EXPECT_EQ(ui.errorLines(), (std::vector<std::string>{"CRC failed in lie.txt", "Unexpected end of archive"}));
    EXPECT_TRUE(filesBelow(folder.path()).empty());
  }
}

// A header that claims more unpacked bytes than the data give: the output
// is pre-allocated to the claimed size (here above 4 GiB) but ends where the
// data end.
TEST_F(ExtractorTest, ClaimedSizeAbove4GiBLeavesNoPreallocatedTail) {
  std::string data = contentOf("big", 2621440);
  pack::EntrySpec desc = fileSpec("big.bin");
  desc.unpackedSize = (1ull << 32) + 100;
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) { EXPECT_TRUE(w.writeEntry(desc, textBytes(data))); })),
            Success);
  ASSERT_EQ(fs::file_size(toNativePath(out("big.bin"))), data.size());
  EXPECT_EQ(read("big.bin"), data);
}

// An absurd unpacked size with a CRC that does not fit what is there.
TEST_F(ExtractorTest, AbsurdUnpackedSizeFailsTheCrcWithoutPreallocating) {
  pack::EntrySpec desc = fileSpec("absurd.bin");
  desc.unpackedSize = 1ull << 60;
  desc.dataCrc = 0x0BADC0DE;
  EXPECT_EQ(extract(buildArchive([&](ArchiveWriter& w) { storeFile(w, "", desc); })), DataError);
  EXPECT_EQ(ui.errorLines(), std::vector<std::string>{"CRC failed in absurd.bin"});
  EXPECT_TRUE(filesBelow(dest.path()).empty());
}

// A pipe (or any other item that is not a regular file) at the output's
// name is an existing item like a file: Yes replaces it by the entry, No
// keeps it; it is never opened and written.
TEST_F(ExtractorTest, PipeAtTheOutputNameIsReplacedLikeAFile) {
  for (ReplaceChoice choice : {ReplaceChoice::Yes, ReplaceChoice::No}) {
    SCOPED_TRACE(choice == ReplaceChoice::Yes ? "Yes" : "No");
    TempFolder fixed("extractor-pipe");
    ASSERT_EQ(::mkfifo(toNativePath(fixed / "fifo").c_str(), 0666), 0);
    ArchiveOnDisk archive(buildArchive([](ArchiveWriter& w) { storeFile(w, "fifo"); }));
    resetProcessState();
    ui.replaceChoices = {choice};
    extractInto(archive.path(), fixed.path());
    struct stat info;
    ASSERT_EQ(::lstat(toNativePath(fixed / "fifo").c_str(), &info), 0);
    EXPECT_EQ(S_ISREG(info.st_mode), choice == ReplaceChoice::Yes);
    EXPECT_EQ(S_ISFIFO(info.st_mode), choice == ReplaceChoice::No);
  }
}

}  // namespace
}  // namespace qbx::test
