// Archives crafted against the person who runs the installer: names that
// would drive the terminal, secrets that must not outlive the extraction,
// and filter programs that would keep the processor busy for minutes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "decode/lz_tables.h"
#include "e2e/e2e_support.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/lz_token_writer.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

// C0 controls but the line feed, DEL, C1 controls in UTF-8, and 0x9B (a
// control sequence introducer of its own to some terminals; none of the
// texts here holds a character that has it as a continuation byte).
bool hasControlBytes(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F || c == 0x9B) return true;
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return true;
  }
  return false;
}

// Escape sequences in an entry name and in the script's texts: every
// control character shows as '?', the file keeps its real name.
TEST(HostileArchive, ControlCharactersAreShownAsQuestionMarks) {
  Folder work;
  Folder target;
  const std::string name = "a\x1B]0;pwned\x07" "b\r\x7F.txt";
  // Title and Text go to the terminal as they are written in the script
  // (narrow, no code-page conversion): C1 controls and a lone 0x9B too.
  writeInstaller(
      work / "setup", [&](ArchiveWriter& w) { storeText(w, name, "data"); },
      "Title=T\x1B[2J\xC2\x9B" "1m\n"
      "Text=x\x9B" "2Ky\xC3\xA9\n");
  RunResult r = run(work / "setup", {}, target.path(), "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Extracting a?]0;pwned?b??.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "T?[2J?1m\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "x?2Ky\xC3\xA9")) << r.out;
  EXPECT_FALSE(hasControlBytes(r.out)) << r.out;
  EXPECT_FALSE(hasControlBytes(r.err)) << r.err;
  EXPECT_EQ(readFile(target / name), "data");
}

// What was found in the readable memory of a live process.
struct MemorySearch {
  uint64_t bytesRead = 0;
  std::vector<bool> found;  // one per needle
};

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build's module maps AddressSanitizer's shadow memory here
// (terabytes of address space, readable, nearly all never touched). It holds
// the state of the module's bytes, never copies of them: not searched.
bool isShadowMemory(uint64_t start, uint64_t end) { return start >= 0x7fff8000ull && end <= 0x10007fff8000ull; }
#else
bool isShadowMemory(uint64_t, uint64_t) { return false; }
#endif

// Searches every readable mapping of a live process for the needles, a
// piece at a time (a needle across two pieces is found too).
MemorySearch searchMemory(pid_t pid, const std::vector<std::string>& needles) {
  MemorySearch result;
  result.found.assign(needles.size(), false);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return result;
  size_t keep = 0;
  for (const std::string& needle : needles) keep = std::max(keep, needle.size());
  constexpr size_t kPiece = 1 << 20;
  std::string line;
  std::string window;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r') continue;
    size_t dash = range.find('-');
    uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (isShadowMemory(start, end)) continue;
    window.clear();
    for (uint64_t at = start; at < end; at += kPiece) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, end - at));
      size_t kept = window.size();
      window.resize(kept + want);
      ssize_t n = pread(mem, window.data() + kept, want, static_cast<off_t>(at));
      if (n <= 0) break;
      window.resize(kept + static_cast<size_t>(n));
      result.bytesRead += static_cast<uint64_t>(n);
      for (size_t i = 0; i < needles.size(); i++)
        if (window.find(needles[i]) != std::string::npos) result.found[i] = true;
      if (window.size() > keep) window.erase(0, window.size() - keep);
    }
  }
  ::close(mem);
  return result;
}

// The password, typed on standard input for an encrypted entry, is gone
// from the module's memory while the Setup program runs (TempMode waits for
// it): neither the text nor its UTF-16 form is found anywhere.
TEST(HostileArchive, PasswordIsWipedBeforeSetupRuns) {
  Folder work;
  Folder target;
  const std::string password = "Qx7-hostile-pw-31";
  const std::u16string widePassword = u"Qx7-hostile-pw-31";
  // The probe tells its parent's id, then waits until the test is done.
  const std::string probe = "echo $PPID > " + (work / "pid.tmp") + " && mv " + (work / "pid.tmp") + " " +
                            (work / "pid") + "\nwhile [ ! -e " + (work / "done") +
                            " ]; do sleep 0.05; done\n";
  writeInstaller(
      work / "setup",
      [&](ArchiveWriter& w) {
        storeEncrypted(w, "secret.txt", "the secret", widePassword, {1, 2, 3, 4, 5, 6, 7, 8});
        storeText(w, "probe.sh", probe);
      },
      "TempMode\nSilent=1\nSetup=probe.sh\n");

  RunResult result;
  std::thread installer([&] {
    result = run(work / "setup", {}, target.path(), password + "\n", {"TMPDIR=" + work.path()});
  });
  std::string utf16;
  for (char16_t c : widePassword) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  MemorySearch memory;
  for (int i = 0; i < 600 && !exists(work / "pid"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (exists(work / "pid")) memory = searchMemory(std::stoi(readFile(work / "pid")), {password, utf16});
  writeFile(work / "done", "");
  installer.join();

  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_GT(memory.bytesRead, 100000u) << "the module's memory could not be read";
  EXPECT_FALSE(memory.found[0]) << "the password";
  EXPECT_FALSE(memory.found[1]) << "the password in UTF-16";
}


// A filter program that needs 20 million instructions, over a one-byte
// block, in each of 100 tiny entries. Cut into entries this way, a run
// could buy that much again per entry; the budget is the run's, so only the
// first entry's program runs to its end. Every later entry's block goes out
// unfiltered at once and fails its CRC: the run ends with a data error.
TEST(HostileArchive, FilterProgramsCannotMultiplyTheirBudgetOverEntries) {
  const pack::Bytes program = pack::assembleVmOrDie(R"(
        mov r1, 10000000
loop:   dec r1
        jnz loop
        mov.b [0], 0x2A
        ret
)");
  // Every symbol of every table has a code.
  pack::Bytes lengths(kTableLengths, 5);
  for (size_t i = 0; i < kMainSymbols; i++) lengths[i] = 9;
  for (size_t i = kMainSymbols; i < kMainSymbols + kDistSymbols; i++) lengths[i] = 6;
  pack::FilterRecordFields fields;
  fields.slotNumber = 1;
  fields.program = &program;
  fields.blockStart = 0;
  fields.blockLength = 1;
  const pack::Bytes record = pack::makeFilterRecord(fields);
  ASSERT_FALSE(record.empty());
  const std::string filtered = "a*";  // the block is the second byte
  constexpr int kEntries = 100;

  Folder work;
  Folder target;
  writeInstaller(work / "setup", [&](ArchiveWriter& w) {
    for (int i = 0; i < kEntries; i++) {
      LzTokenWriter tokens;
      tokens.writeBlockHeader(lengths.data(), false);
      tokens.writeLiteral('a');
      tokens.writeFilterRecordBytes(record.data(), record.size());
      tokens.writeLiteral('.');
      tokens.writeEndOfBlock(false, false);
      pack::EntrySpec desc = fileEntry("f" + std::to_string(i));
      desc.method = 0x33;
      desc.neededVersion = 29;
      desc.unpackedSize = filtered.size();
      desc.dataCrc = crcOf(filtered);
      EXPECT_TRUE(w.writeEntry(desc, tokens.takeBytes()));
    }
  });
  RunResult r = run(work / "setup", {"-s"}, target.path());
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(readFile(target / "f0"), filtered);
  EXPECT_FALSE(exists(target / "f1"));
  EXPECT_FALSE(exists(target / ("f" + std::to_string(kEntries - 1))));
  EXPECT_TRUE(contains(r.err, "CRC failed in f" + std::to_string(kEntries - 1))) << r.err;
}

}  // namespace
}  // namespace qbx::e2e
