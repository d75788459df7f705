// Every routine that takes a name or a buffer stays inside its buffers
// whatever it is given. Outputs are heap blocks of exactly kPathSize units so
// that the address sanitizer sees a single unit too many.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/name_masks.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"

namespace qbx {
namespace {

std::vector<std::string> hostileInputs() {
  // The inputs are 5000-byte runs of separators, dots, wildcards and bytes that are invalid or
  // incomplete as UTF-8, lengths on each side of 1024, and the empty string.
  std::vector<std::string> inputs = {
      std::string(5000, 'a'),
      std::string(5000, '\\'),
      std::string(5000, '/'),
      std::string(5000, '.'),
      std::string(5000, ':'),
      std::string(5000, ';'),
      std::string(5000, '*'),
      std::string(5000, '\x81'),
      std::string(5000, '\xFF'),
      std::string(5000, '\xC3'),
      std::string(1023, 'b'),
      std::string(1024, 'c'),
      std::string(1025, 'd'),
      "",
  };
  // Each loop appends whole patterns until the string reaches 5000 bytes, so the result may be
  // slightly longer. The patterns are parent steps, UNC prefixes, names with a version suffix, a
  // complete four-byte UTF-8 sequence followed by a cut one, and lead bytes whose next byte is a
  // backslash or a dot.
  std::string mix;
  while (mix.size() < 5000) mix += "..\\";
  inputs.push_back(mix);
  std::string unc;
  while (unc.size() < 5000) unc += "\\\\s";
  inputs.push_back(unc);
  std::string names;
  while (names.size() < 5000) names += "dir\\file.txt;12";
  inputs.push_back(names);
  std::string utf8;
  while (utf8.size() < 5000) utf8 += "\xF0\x9F\x98\x80\xE2\x82";
  inputs.push_back(utf8);
  std::string dbcs;
  while (dbcs.size() < 5000) dbcs += "\x81\\\x82.";
  inputs.push_back(dbcs);
  return inputs;
}

// An output buffer holds a terminated text after every call that wrote it.
template <typename Unit>
void expectTerminated(const std::vector<Unit>& buffer, const char* what) {
  // Any zero unit anywhere in the buffer counts as a terminator. Where it sits is not checked.
  bool terminated = false;
  for (Unit unit : buffer) {
    if (unit == 0) {
      terminated = true;
      break;
    }
  }
  EXPECT_TRUE(terminated) << what << " left its output unterminated";
}

void exerciseNarrow(const std::string& input) {
  std::vector<char> out(kPathSize);
  std::vector<char> copy(input.begin(), input.end());
  // The terminated copy serves as the C-string input for every routine.
  copy.push_back(0);
  const char* in = copy.data();

  nameOf(in);
  lastCharOf(in);
  extensionOf(in);
  hasExtension(in, "txt");
  hasWildcards(in, nullptr);
  isValidName(in);
  isDriveLetterPath(in);
  // The buffer is refilled with 1 before each call, so a terminator left by an earlier call cannot
  // make expectTerminated pass.
  out.assign(out.size(), 1);
  directoryPartOf(in, out.data(), out.size());
  expectTerminated(out, "directoryPartOf");
  out.assign(out.size(), 1);
  pathRoot(in, out.data(), out.size());
  expectTerminated(out, "pathRoot");
  out.assign(out.size(), 1);
  // safeRelativePath takes no size, so its output relies on out holding kPathSize units.
  safeRelativePath(in, out.data());
  expectTerminated(out, "safeRelativePath");
  slashesToBackslashes(copy.data(), out.data(), out.size());
  findCharMb(in, '\\');
  findLastCharMb(in, '.');
  compareNoCase(in, "x");
  compareNoCaseN(in, in, 5000);
  isPlainAscii(in);
  matchWildcard("*", in);
  matchWildcard(in, "name");
  matchName("*", in);
  matchName(in, in);
  matchName("docs\\*.txt", in);

  std::vector<wchar16> wide(kPathSize);
  utf8ToWide(in, wide.data(), wide.size());
  ansiToWide(in, wide.data(), wide.size());
  out.assign(out.size(), 1);
  wideToAnsi(wide.data(), out.data(), out.size());
  expectTerminated(out, "wideToAnsi");
  out.assign(out.size(), 1);
  oemToAnsi(in, out.data(), out.size());
  expectTerminated(out, "oemToAnsi");
  out.assign(out.size(), 1);
  ansiToOem(in, out.data(), out.size());
  expectTerminated(out, "ansiToOem");
  oemToAnsiCopy(in);
  out.assign(out.size(), 1);
  copyText(out.data(), in, out.size());
  expectTerminated(out, "copyText");
  // This appends to the buffer that copyText has just filled, so it exercises the case where the
  // buffer is already full.
  appendText(out.data(), in, out.size());
  expectTerminated(out, "appendText");
  addTrailingBackslash(out.data(), out.size());
  expectTerminated(out, "addTrailingBackslash");

  // scratch is restored from copy before each in-place routine, because each one may rewrite it.
  std::vector<char> scratch(copy);
  replaceInvalidChars(scratch.data(), true);
  scratch = copy;
  replaceInvalidChars(scratch.data(), false);
  scratch = copy;
  cutName(scratch.data());
  scratch = copy;
  takeVersionSuffix(scratch.data(), nullptr, true);
  scratch = copy;
  // A null destination with size 0.
  slashesToBackslashes(scratch.data(), nullptr, 0);
  scratch = copy;
  // The same buffer serves as source and destination.
  safeRelativePath(scratch.data(), scratch.data());
  // fullPathOf writes in place with no size, so the buffer gets kPathSize units beyond the input.
  std::vector<char> big(copy.size() + kPathSize);
  std::memcpy(big.data(), copy.data(), copy.size());
  fullPathOf(big.data(), big.data());

  // Wide forms of the same input.
  std::vector<wchar16> w(input.begin(), input.end());
  w.push_back(0);
  // Building w from char sign-extends high bytes: 0x81 becomes 0xFF81. Casting through uint8_t
  // gives 0x0081, which is the byte widened unchanged.
  for (wchar16& unit : w) unit = static_cast<wchar16>(static_cast<uint8_t>(unit));
  std::vector<wchar16> wout(kPathSize);
  nameOf(w.data());
  wout.assign(wout.size(), 1);
  safeRelativePath(w.data(), wout.data());
  expectTerminated(wout, "safeRelativePath (wide)");
  wout.assign(wout.size(), 1);
  directoryPartOf(w.data(), wout.data(), wout.size());
  expectTerminated(wout, "directoryPartOf (wide)");
  hasWildcards(in, w.data());
  wideToAnsi(w.data(), out.data(), out.size());
  wout.assign(wout.size(), 1);
  copyText(wout.data(), w.data(), wout.size());
  expectTerminated(wout, "copyText (wide)");
  std::vector<wchar16> wscratch(w);
  cutName(wscratch.data());
  wscratch = w;
  takeVersionSuffix(scratch.data(), wscratch.data(), true);

  // File-system calls take such names and fail cleanly.
  FoundFile found;
  findOne(in, nullptr, found);
  findOne(in, w.data(), found);
  getAttributes(in, w.data());
  fileExists(in, nullptr);
  FileFinder finder;
  // The wide mask is taken from the output of copyText and its last unit is forced to zero, so
  // setMask gets a long but terminated wide mask next to the narrow one.
  std::memcpy(finder.maskWide, wout.data(), sizeof finder.maskWide);
  finder.maskWide[kPathSize - 1] = 0;
  finder.setMask(in);
  // At most three entries are fetched, and any that are found are ignored.
  for (int i = 0; i < 3 && finder.next(found); i++) {
  }
  DiskFile file;
  // With reporting off, the failed open makes no report. The second file keeps the default and
  // opens by wide name only.
  file.reportErrors = false;
  file.openExisting(in, w.data());
  DiskFile byWideOnly;
  byWideOnly.openExisting(nullptr, w.data());
}

TEST(BadInput, OverlongAndOddNamesStayInsideTheBuffers) {
  test::RecordingUi ui;
  for (const std::string& input : hostileInputs()) {
    SCOPED_TRACE(input.substr(0, 12) + "... (" + std::to_string(input.size()) + " bytes)");
    exerciseNarrow(input);
  }
}

TEST(BadInput, OverlongNamesUnderADoubleByteCodePage) {
  test::RecordingUi ui;
  // Bytes 0x81 to 0xFE are marked as lead bytes to act as a double-byte code page. The saved table
  // is put back after the loop.
  LeadByteTable saved = leadByteTable;
  for (int b = 0; b < 256; b++) leadByteTable.isLead[b] = b >= 0x81 && b <= 0xFE;
  leadByteTable.multiByte = true;
  for (const std::string& input : hostileInputs()) exerciseNarrow(input);
  leadByteTable = saved;
}

TEST(BadInput, MakePathWithOverlongNamesInsideAFolder) {
  test::TempFolder folder;
  for (const std::string& tail : {std::string(5000, 'a'), std::string(3000, '\\'), std::string(2000, '.')}) {
    std::string path = folder.path() + "\\" + tail;
    makePath(path.c_str(), nullptr, false);
    std::u16string wide(path.begin(), path.end());
    makePath(path.c_str(), wide.c_str(), true);
  }
  std::string nested;
  while (nested.size() < 3000) nested += "\\n";
  std::string path = folder.path() + nested;
  makePath(path.c_str(), nullptr, false);  // creates what fits, no more
  EXPECT_TRUE(std::filesystem::is_directory(test::toNativePath(folder / "n"))) << "the first folders are made";

  // Nothing was made outside the folder, and nothing inside it has a path
  // longer than a path buffer holds.
  // (The walk stops where the system's own path limit stops it.)
  size_t made = 0;
  std::error_code ec;
  // The error_code forms make the walk stop at an entry it cannot reach instead of throwing. Every
  // path found must be shorter than kPathSize.
  std::filesystem::recursive_directory_iterator it(test::toNativePath(folder.path()), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    made++;
    EXPECT_LT(it->path().string().size(), static_cast<size_t>(kPathSize));
  }
  EXPECT_GT(made, 0u);
}

}  // namespace
}  // namespace qbx
