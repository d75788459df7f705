// qbxpack create / list: the library calls on a real tree, checked through
// the archive reader, and the command line of the built program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/error_state.h"
#include "crypto/crc32.h"
#include "platform/code_pages.h"
#include "platform/file_times.h"
#include "qbxpack/pack_commands.h"
#include "unit/archive/archive_test_util.h"
#include "unit/pack/module_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
  // Parent folders are created first, so a nested path can be written in one call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Modification time with nanoseconds (UTC seconds since 1970).
void setModified(const fs::path& path, int64_t seconds, int64_t nanoseconds) {
  // Access and modification times are both set to the given second and fraction.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// 1970-01-01 expressed in 100 ns file-time units, the base for comparing stored times.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

struct Entry {
  std::string name;  // UTF-8
  bool folder;
  uint32_t attributes;
  std::string data;
  uint64_t modified;  // file time, 100 ns
};

// Every file entry of the archive, its data read back and checked.
std::vector<Entry> readEntries(const std::string& nativePath, uint32_t* archiveOffset = nullptr,
                               std::string* comment = nullptr) {
  std::vector<Entry> entries;
  // Shared error state is reset first, because errorState.exitCode is checked once the walk is
  // done.
  resetProcessState();
  ArchiveReader reader;
  std::string core = toCorePath(nativePath);
  EXPECT_TRUE(reader.openArchive(core.c_str(), nullptr));
  if (!reader.isOpen()) return entries;
  if (archiveOffset) *archiveOffset = reader.archiveOffset;
  if (comment) {
    GrowArray<uint8_t> text;
    reader.loadComment(text);
    *comment = std::string(reinterpret_cast<const char*>(text.data()), text.count());
  }
  // Reads blocks until readBlock returns 0 or less. Only file blocks are kept, and skipToNextBlock
  // moves past every block of any type.
  while (reader.readBlock() > 0) {
    if (reader.lastType == FileBlock) {
      const EntryHeader& h = reader.fileHeader;
      Entry e;
      char name[4096];
      // The wide name is used when present; otherwise the narrow name is converted.
      if (h.wideName[0] != 0)
        wideToAnsi(h.wideName, name, sizeof name);
      else
        oemToAnsi(h.name, name, sizeof name);
      e.name = name;
      e.folder = reader.isDirectoryEntry();
      e.attributes = h.attributes;
      // The packed size is used as the data length; every entry must be stored, so it has to equal
      // the unpacked size.
      e.data.resize(h.packedSize);
      EXPECT_EQ(reader.read(e.data.data(), static_cast<int32_t>(h.packedSize)), static_cast<int32_t>(h.packedSize));
      EXPECT_EQ(h.unpackedSize, h.packedSize);
      EXPECT_EQ(h.method, kMethodStored);
      EXPECT_EQ(h.hostSystem, 2);
      EXPECT_EQ(h.dataCrc, ~Crc32::update(0xFFFFFFFFu, e.data.data(), e.data.size())) << e.name;
      FileTime time = 0;
      EXPECT_TRUE(recordToFileTime(h.modified, time));
      e.modified = time;
      entries.push_back(e);
    }
    reader.skipToNextBlock();
  }
  // A complete walk must stop at the end block with no error recorded.
  EXPECT_EQ(reader.lastType, EndBlock);
  EXPECT_EQ(errorState.exitCode, Success);
  return entries;
}

class PackTree : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProcessState();
    root = toNativePath(folder.path());
    tree = fs::path(root) / "tree";
    writeFile(tree / "readme.txt", "hello");
    std::string binary(70000, '\0');
    for (size_t i = 0; i < binary.size(); i++) binary[i] = static_cast<char>(i * 7 + 1);
    writeFile(tree / "sub" / "data.bin", binary);
    fs::create_directories(tree / "empty");
    writeFile(tree / "ro.txt", "read only");
    // Mode 0444 must come back as the read-only attribute.
    chmod((tree / "ro.txt").c_str(), 0444);
    writeFile(tree / "Gr\xC3\xBC\xC3\x9F" "e.txt", "umlaut");
    writeFile(tree / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0" / "\xD1\x84.txt", "cyrillic");
    setModified(tree / "readme.txt", 1700000001, 123456789);  // odd second, fraction
    setModified(tree / "sub" / "data.bin", 1600000000, 0);
  }

  TempFolder folder;
  std::string root;
  fs::path tree;
};

TEST_F(PackTree, StoresTheTreeWithNamesTimesAndAttributes) {
  pack::CreateOptions options;
  options.archive = (fs::path(root) / "out.qbx").string();
  options.paths = {tree.string()};  // absolute: stored under "tree"
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(pack::createArchive(options, error, warnings)) << error;
  EXPECT_TRUE(warnings.empty());
  std::vector<Entry> entries = readEntries(options.archive);
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  // The expected order is byte order of the names within each folder, with a folder before its
  // contents.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "tree", "tree\\Gr\xC3\xBC\xC3\x9F" "e.txt", "tree\\empty", "tree\\readme.txt", "tree\\ro.txt",
                       "tree\\sub", "tree\\sub\\data.bin", "tree\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0",
                       "tree\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\\xD1\x84.txt"}));
  std::map<std::string, Entry> byName;
  for (const Entry& e : entries) byName[e.name] = e;
  EXPECT_TRUE(byName["tree"].folder);
  // A folder carries only the directory attribute; files carry archive, plus read-only for ro.txt.
  EXPECT_EQ(byName["tree\\empty"].attributes, AttributeDirectory);
  EXPECT_FALSE(byName["tree\\readme.txt"].folder);
  EXPECT_EQ(byName["tree\\readme.txt"].attributes, AttributeArchive);
  EXPECT_EQ(byName["tree\\ro.txt"].attributes, AttributeArchive | AttributeReadOnly);
  EXPECT_EQ(byName["tree\\readme.txt"].data, "hello");
  EXPECT_EQ(byName["tree\\sub\\data.bin"].data.size(), 70000u);
  EXPECT_EQ(byName["tree\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\\xD1\x84.txt"].data, "cyrillic");
  // Times come back to the 100 ns.
  EXPECT_EQ(byName["tree\\readme.txt"].modified, kUnixEpochFileTime + 17000000010000000ull + 1234567);
  EXPECT_EQ(byName["tree\\sub\\data.bin"].modified, kUnixEpochFileTime + 16000000000000000ull);
}

TEST_F(PackTree, FolderContentsAndRelativeNames) {
  struct Case {
    const char* label;
    std::vector<std::string> paths;  // relative to the test folder
    std::vector<std::string> names;
  } cases[] = {
      {"contents only", {"tree/sub/"}, {"data.bin"}},
      {"relative file and folder", {"tree/readme.txt", "./tree/sub"}, {"tree\\readme.txt", "tree\\sub", "tree\\sub\\data.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The working directory is restored before the ASSERT, so a failure does not leave later cases
    // in root.
    fs::path previous = fs::current_path();
    fs::current_path(root);
    pack::CreateOptions options;
    options.archive = "rel.qbx";
    options.paths = c.paths;
    std::string error;
    std::vector<std::string> warnings;
    bool ok = pack::createArchive(options, error, warnings);
    fs::current_path(previous);
    ASSERT_TRUE(ok) << error;
    std::vector<std::string> names;
    for (const Entry& e : readEntries((fs::path(root) / "rel.qbx").string())) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(PackTree, RefusedInputs) {
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {"missing", {"tree/none.txt"}, "cannot find \"tree/none.txt\""},
      {"leaves the folder", {"tree/../tree/readme.txt"}, ""},
      {"file as contents", {"tree/readme.txt/."}, "cannot find \"tree/readme.txt/.\""},
  };
  fs::path previous = fs::current_path();
  fs::current_path(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pack::CreateOptions options;
    options.archive = "bad.qbx";
    options.paths = c.paths;
    std::string error;
    std::vector<std::string> warnings;
    bool ok = pack::createArchive(options, error, warnings);
    // An empty expected error marks the ".." that stays inside the folder; it normalises away and
    // must succeed.
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << error;  // ".." inside that normalises away is fine
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(fs::exists("bad.qbx"));
    }
    fs::remove("bad.qbx");
  }
  // From inner, "../" leaves the current folder, so the path is refused and no archive is written.
  fs::create_directories("inner");
  fs::current_path("inner");
  pack::CreateOptions options;
  options.archive = "up.qbx";
  options.paths = {"../tree/readme.txt"};
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_FALSE(pack::createArchive(options, error, warnings));
  EXPECT_EQ(error, "cannot store \"../tree/readme.txt\": the path leaves the current folder");
  EXPECT_FALSE(fs::exists("up.qbx"));
  fs::current_path(previous);
}

// A module the installer could not find its archive behind, or anything
// that is not a module, is refused (module_identity_test.cpp has every
// reason).
TEST_F(PackTree, UnusableModules) {
  const Bytes& signature = pack::archiveSignature();
  // A module followed by the archive signature and more bytes must be recognised as an installer.
  const std::string installer = fixtureModule() + std::string(signature.begin(), signature.end()) + "rest";
  // The window of this build: 524,272 bytes in a release one.
  const size_t last = pack::kLastInstallerArchiveOffset;
  struct Case {
    std::string module;
    std::string error;
  } cases[] = {
      {fixtureModule(last), ""},
      {fixtureModule(last + 1), "the module \"module.bin\" is too large (" + std::to_string(last + 1) +
                                    " bytes): the archive must start within the first " + std::to_string(last) +
                                    " bytes"},
      {"root:x:0:0\n", "\"module.bin\" is not a qbxsfx module: it is a text file (starts with \"root:x:0:0\")"},
      {installer, "\"module.bin\" is an installer (qbxsfx 9.8.7 module for Linux x86-64, 328 bytes, followed by "
                  "an archive), not a module"},
  };
  fs::path previous = fs::current_path();
  fs::current_path(root);
  for (const Case& c : cases) {
    writeFile(fs::path(root) / "module.bin", c.module);
    pack::CreateOptions options;
    options.archive = "setup.exe";
    options.paths = {"tree/readme.txt"};
    options.sfxModule = "module.bin";
    std::string error;
    std::vector<std::string> warnings;
    bool ok = pack::createArchive(options, error, warnings);
    EXPECT_EQ(ok, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (ok) {
      uint32_t offset = 0;
      EXPECT_EQ(readEntries((fs::path(root) / "setup.exe").string(), &offset).size(), 1u);
      EXPECT_EQ(offset, last);
    }
    fs::remove("setup.exe");
  }
  fs::current_path(previous);
}

TEST(PackNames, StoredNameForms) {
  struct Case {
    std::string stored;
    pack::NameForm form;
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {"dir/a b.txt", pack::NameForm::Narrow, "dir\\a b.txt", u""},
      {"caf\xC3\xA9", pack::NameForm::NarrowPackedWide, "caf\x82", u"caf\u00e9"},
      {"\xE4\xB8\xAD/\xF0\x9F\x98\x80", pack::NameForm::NarrowPackedWide, "?\\??", u"\u4e2d\\\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    pack::EntrySpec desc;
    std::string error;
    ASSERT_TRUE(pack::setEntryName(c.stored, desc, error)) << error;
    EXPECT_EQ(desc.nameForm, c.form);
    EXPECT_EQ(desc.name, c.narrow);
    EXPECT_EQ(desc.wideName, c.wide);
  }
  pack::EntrySpec desc;
  std::string error;
  // A truncated UTF-8 sequence is refused; 1023 bytes is the longest name accepted.
  EXPECT_FALSE(pack::setEntryName("bad\xC3", desc, error));
  EXPECT_FALSE(pack::setEntryName(std::string(1024, 'a'), desc, error));
  EXPECT_TRUE(pack::setEntryName(std::string(1023, 'a'), desc, error));
}

TEST(PackNames, DosTimes) {
  // Times are clamped to the DOS range: anything before 1980 becomes 1980-01-01 00:00:00, anything
  // too late becomes 2107-12-31 23:59:58.
  EXPECT_EQ(pack::dosTimeOf(2024, 5, 17, 13, 45, 22), makeDosTime(2024, 5, 17, 13, 45, 22));
  EXPECT_EQ(pack::dosTimeOf(1970, 1, 1, 0, 0, 0), makeDosTime(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(pack::dosTimeOf(2200, 1, 1, 0, 0, 0), makeDosTime(2107, 12, 31, 23, 59, 58));
}

// ---- the program --------------------------------------------------------

std::string programPath() {
  const char* dir = std::getenv("QBX_BUILD_DIR");
  if (dir != nullptr && *dir != 0) return std::string(dir) + "/qbxpack";
  // The test programs live in <build>/tests.
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "qbxpack").string();
}

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Same steps as the other runner, except that the stderr file path is quoted so a folder with
// spaces or quotes still works.
ProgramRun run(const std::string& cwd, const std::vector<std::string>& args) {
  std::string errFile = cwd + "/stderr.txt";
  std::string command = "cd " + quote(cwd) + " && " + quote(programPath());
  for (const std::string& a : args) command += " " + quote(a);
  command += " 2>" + quote(errFile);
  ProgramRun result{};
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream err;
  err << in.rdbuf();
  result.err = err.str();
  fs::remove(errFile);
  return result;
}

class PackProgram : public PackTree {
 protected:
  // The tree is built first; the test then fails early if the program has not been built.
  void SetUp() override {
    PackTree::SetUp();
    ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
  }
};

TEST_F(PackProgram, InstallerWithScriptAndListing) {
  writeFile(fs::path(root) / "script.txt", "Title=Demo\r\nSilent=1\r\n");
  // The module is 3000 bytes, so the archive must start at offset 3000 and the script becomes the
  // archive comment.
  writeFile(fs::path(root) / "module.bin", fixtureModule(3000));
  ProgramRun created = run(root, {"create", "--method", "store", "--script=script.txt", "--sfx", "module.bin",
                                  "setup.exe", "tree/sub", "tree/readme.txt"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.err, "");
  uint32_t offset = 0;
  std::string comment;
  std::vector<Entry> entries = readEntries(root + "/setup.exe", &offset, &comment);
  EXPECT_EQ(offset, 3000u);
  EXPECT_EQ(comment, "Title=Demo\r\nSilent=1\r\n");
  ASSERT_EQ(entries.size(), 3u);

  ProgramRun listed = run(root, {"list", "setup.exe"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::istringstream lines(listed.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Four rows: the module line, then one per entry.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Module: qbxsfx 9.8.7 module for Linux x86-64, 3000 bytes");
  rows.erase(rows.begin());
  EXPECT_EQ(rows[0].substr(0, rows[0].find('\t')), "tree\\sub");
  EXPECT_NE(rows[0].find("\t0x00000010\t0x30\t0x10E0"), std::string::npos) << rows[0];
  // name, size, packed, time, attributes, method, flags
  EXPECT_EQ(rows[2], "tree\\readme.txt\t5\t5\t" + [] {
              time_t t = 1700000001;
              struct tm local;
              localtime_r(&t, &local);
              char text[64];
              std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.1234567", local.tm_year + 1900,
                            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
              return std::string(text);
            }() + "\t0x00000020\t0x30\t0x1000");
}

TEST_F(PackProgram, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string errContains;
  } cases[] = {
      {{}, 2, "no command given"},
      {{"pack"}, 2, "unknown command 'pack'"},
      {{"create"}, 2, "create needs an ARCHIVE name"},
      {{"create", "a.qbx"}, 2, "create needs at least one PATH"},
      {{"create", "--bogus", "a.qbx", "tree"}, 2, "unknown option '--bogus'"},
      {{"create", "a.qbx", "tree", "--script"}, 2, "option --script needs a value"},
      {{"create", "a.qbx", "missing"}, 1, "cannot find \"missing\""},
      {{"create", "--script", "none.txt", "a.qbx", "tree"}, 1, "cannot read the script \"none.txt\""},
      {{"create", "--icon", "app.ico", "a.qbx", "tree"}, 1, "they need --sfx"},
      {{"create", "--version-info", "Product=X", "a.qbx", "tree"}, 2, "unknown key 'Product'"},
      {{"create", "--version-info", "FileVersion=final", "a.qbx", "tree"}, 2, "must start with a version number"},
      {{"list"}, 2, "list needs exactly one ARCHIVE"},
      {{"list", "tree/readme.txt"}, 6, "The archive is either in unknown format or damaged"},
      {{"list", "nothing.qbx"}, 6, "Cannot open nothing.qbx"},
  };
  // Each case runs in root, and none may leave a.qbx behind.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ProgramRun r = run(root, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(root) / "a.qbx"));
  }
  ProgramRun help = run(root, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: qbxpack create"), std::string::npos);
  for (const char* option : {"--icon FILE.ico", "--logo FILE", "--version-info KEY=VALUE"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  ProgramRun version = run(root, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_NE(version.out.find("qbxpack"), std::string::npos);
}

// A stream and a descriptor are listed after their entry; --ntfs reads
// nothing on this system and says so.
TEST_F(PackProgram, NtfsSubBlocksInTheListing) {
  writeFile(fs::path(root) / "s.bin", "stream!");
  writeFile(fs::path(root) / "sd.bin", std::string(20, '\1'));
  // --stream and --acl attach data from files, so the sub blocks exist even though --ntfs reads
  // nothing here.
  ProgramRun created = run(root, {"create", "--ntfs", "--stream", "tree/readme.txt:info=s.bin", "--acl",
                                  "tree/sub=sd.bin", "x.qbx", "tree/readme.txt", "tree/sub"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_NE(created.err.find("warning: --ntfs reads NTFS streams and security descriptors on Windows only"),
            std::string::npos)
      << created.err;
  ProgramRun listed = run(root, {"list", "x.qbx"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::vector<std::string> names;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"tree\\readme.txt", "tree\\readme.txt:info", "tree\\sub",
                                             "tree\\sub (security descriptor)", "tree\\sub\\data.bin"}))
      << listed.out;
  EXPECT_NE(listed.out.find("tree\\readme.txt:info\t7\t7\t"), std::string::npos) << listed.out;
}

TEST_F(PackProgram, ListingADamagedArchive) {
  // The entry's checksum is damaged on purpose. The listing must still print the name on stdout,
  // report the corrupt header and exit with 1.
  Bytes bytes = buildArchive([](ArchiveWriter& w) {
    pack::EntrySpec desc = fileSpec("bad.txt");
    desc.damage.checksum = 1;
    w.writeEntry(desc, textBytes("x"));
  });
  writeFile(fs::path(root) / "bad.qbx", std::string(bytes.begin(), bytes.end()));
  ProgramRun r = run(root, {"list", "bad.qbx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("qbxpack: The file \"bad.txt\" header is corrupt"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), "bad.txt\t");
}

}  // namespace
}  // namespace qbx::test

namespace qbx::test {
namespace {

// The output of a command run by the shell in folder cwd.
std::string shellOutput(const std::string& cwd, const std::string& command) {
  std::string out;
  // stderr is merged into the output, and the exit status is ignored.
  std::FILE* pipe = popen(("cd " + quote(cwd) + " && " + command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The shipped translations go behind the real Linux module; the installer
// speaks the language of its user's locale, English to everybody else.
TEST_F(PackProgram, InstallersInTheUsersLanguage) {
  // The real Linux module is expected next to the built packer.
  const fs::path module = fs::path(programPath()).parent_path() / "qbxsfx";
  ASSERT_TRUE(fs::exists(module));
  ProgramRun created = run(root, {"create", "--language", "auto", "--sfx", module.string(), "setup", "tree/readme.txt"});
  ASSERT_EQ(created.code, 0) << created.err;
  ProgramRun german = run(root, {"create", "--language=de", "--sfx", module.string(), "setup-de", "tree/readme.txt"});
  ASSERT_EQ(german.code, 0) << german.err;
  struct Case {
    const char* installer;
    const char* environment;
    const char* summary;  // the last line of --list
  } cases[] = {
      {"setup", "LANG=de_DE.UTF-8", "1 Dateien, 5 Bytes, 0 Ordner"},
      {"setup", "LANG=C LANGUAGE=ja", "1 files, 5 bytes, 0 folders"},  // LANGUAGE needs a locale
      {"setup", "LANG=fr_FR.UTF-8 LANGUAGE=sv:ru:fr", "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xBE\xD0\xB2: 1"},  // Russian, the first offered
      {"setup", "LANG=en_US.UTF-8", "1 files, 5 bytes, 0 folders"},
      {"setup", "LANG=sv_SE.UTF-8", "1 files, 5 bytes, 0 folders"},
      {"setup-de", "LANG=en_US.UTF-8", "1 Dateien, 5 Bytes, 0 Ordner"},  // one language: always
  };
  for (const Case& c : cases) {
    // env -u removes the three locale variables first, so only the case's own settings choose the
    // language.
    const std::string out =
        shellOutput(root, std::string("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE ") + c.environment + " ./" +
                              c.installer + " --list");
    EXPECT_NE(out.find(c.summary), std::string::npos) << c.environment << "\n" << out;
  }
  // Everything the module shows itself comes through the same table: a
  // message of the string table, German in the German installer.
  EXPECT_NE(shellOutput(root, "LC_ALL=de_DE.UTF-8 ./setup --target").find("--target erwartet einen Ordner"),
            std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    int code;
    std::string error;
  } refused[] = {
      {{"create", "--language", "xx", "--sfx", module.string(), "a", "tree"}, 2, "--language takes auto or a shipped"},
      {{"create", "--translation", "notes.txt", "a", "tree"}, 2, "--translation takes LANG=FILE"},
      {{"create", "--language", "de", "a", "tree"}, 1, "translations go behind a module: give --sfx too"},
      {{"create", "--language", "de", "--sfx", "setup-de", "a", "tree"}, 1, "is an installer"},
      {{"create", "--translation", "de=none.txt", "--sfx", module.string(), "a", "tree"}, 1,
       "cannot read the translation \"none.txt\""},
  };
  for (const Refused& c : refused) {
    ProgramRun r = run(root, c.args);
    EXPECT_EQ(r.code, c.code) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(root) / "a"));
  }
}

}  // namespace
}  // namespace qbx::test
