// qbxpack --ntfs on Windows: a file's own streams and security descriptor
// as the reader hands them to the archive writer.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "qbxpack/ntfs_extras.h"

namespace qbx::test {
namespace {

using pack::Bytes;
using pack::FileExtras;

// Each test gets its own folder under the temp path, named with the process id so that separate
// test processes running at once do not share it.
class NtfsExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + L"qbx_ntfs_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  void TearDown() override {
    // Each name is passed to both DeleteFileW and RemoveDirectoryW because the list mixes files,
    // streams and a folder; the call that does not fit fails and its result is ignored. The folder
    // itself can only be removed once it is empty.
    for (const wchar_t* name : {L"\\a.txt:extra", L"\\a.txt:second", L"\\a.txt", L"\\sub"}) {
      DeleteFileW((folder + name).c_str());
      RemoveDirectoryW((folder + name).c_str());
    }
    RemoveDirectoryW(folder.c_str());
  }

  // CREATE_ALWAYS truncates an existing target. A path ending in ":name" addresses a named stream
  // of the file. ASSERT_NE inside this void helper returns only from the helper, not from the
  // test.
  static void write(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &done, nullptr);
    CloseHandle(file);
  }
  static std::string utf8(const std::wstring& wide) {
    // One UTF-16 unit never needs more than three UTF-8 bytes (a surrogate pair takes two units
    // for four bytes), so size * 3 is enough. The string is then cut to the count written, and a
    // failed conversion gives 0, which leaves it empty.
    std::string text(wide.size() * 3, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                                static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<size_t>(n));
    return text;
  }
  // Renders owner, group and DACL as SDDL so that two descriptors are compared by content rather
  // than by their byte layout. "(invalid)" keeps a failing comparison printable.
  static std::wstring sddlOf(const Bytes& descriptor) {
    LPWSTR text = nullptr;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(const_cast<uint8_t*>(descriptor.data()),
                                                              SDDL_REVISION_1, what, &text, nullptr))
      return L"(invalid)";
    std::wstring result(text);
    LocalFree(text);
    return result;
  }

  std::wstring folder;
};

// The descriptor read is the file's (and a folder's) own, set here; one
// given on the command line stays as given.
TEST_F(NtfsExtras, SecurityDescriptorOfFilesAndFolders) {
  write(folder + L"\\a.txt", "data");
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  // Only a.txt gets an explicit descriptor. The sub folder keeps the one it was created with, so
  // both an explicit case and an inherited case are compared.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"O:S-1-5-21-0-0-0-1000G:S-1-5-21-0-0-0-513D:P(A;;FA;;;S-1-5-21-0-0-0-1000)", SDDL_REVISION_1, &wanted,
      nullptr));
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  ASSERT_TRUE(SetFileSecurityW((folder + L"\\a.txt").c_str(), what, wanted));
  LocalFree(wanted);

  for (const wchar_t* name : {L"\\a.txt", L"\\sub"}) {
    SCOPED_TRACE(utf8(name));
    std::wstring path = folder + name;
    FileExtras extras;
    std::string error;
    // The second argument is true only for the folder entry, since name[1] is 's' only for
    // "\\sub".
    ASSERT_TRUE(pack::readNtfsExtras(utf8(path), name[1] == L's', extras, error)) << error;
    ASSERT_TRUE(extras.securityDescriptor.has_value());
    EXPECT_TRUE(IsValidSecurityDescriptor(extras.securityDescriptor->data()));
    // As the system answers for the file itself.
    DWORD needed = 0;
    // The first call, with no buffer, only reports the size needed. The second call fills a buffer
    // of that size.
    GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed);
    Bytes direct(needed);
    ASSERT_TRUE(GetFileSecurityW(path.c_str(), what, direct.data(), needed, &needed));
    EXPECT_EQ(sddlOf(*extras.securityDescriptor), sddlOf(direct));
    if (name[1] == L'a') {
      EXPECT_NE(sddlOf(direct).find(L"(A;;FA;;;S-1-5-21-0-0-0-1000)"), std::wstring::npos);
    }
  }

  FileExtras given;
  // A descriptor that is already filled in, even an invalid one, is left as given by
  // readNtfsExtras. The path here also uses a forward slash.
  given.securityDescriptor = Bytes{1, 2, 3};
  std::string error;
  ASSERT_TRUE(pack::readNtfsExtras(utf8(folder + L"/a.txt"), false, given, error)) << error;
  EXPECT_EQ(*given.securityDescriptor, (Bytes{1, 2, 3}));

  FileExtras missing;
  // A missing file makes the call fail, and the error text names the file.
  EXPECT_FALSE(pack::readNtfsExtras(utf8(folder + L"\\missing.txt"), false, missing, error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
}

// Every named stream with its content, the file's own data not among them;
// a stream given on the command line is not read a second time.
TEST_F(NtfsExtras, NamedStreams) {
  write(folder + L"\\a.txt", "file data");
  // The stream is longer than 65536 bytes and ends in a marker, so its content is checked well
  // past that size.
  write(folder + L"\\a.txt:extra", std::string(70000, 'x') + "end");
  // "second" is empty on disk but is given beforehand below, so its given content must survive.
  write(folder + L"\\a.txt:second", "");
  WIN32_FIND_STREAM_DATA data;
  // Listing streams fails on file systems without named streams. The test is then skipped rather
  // than failed.
  HANDLE find = FindFirstStreamW((folder + L"\\a.txt").c_str(), FindStreamInfoStandard, &data, 0);
  if (find == INVALID_HANDLE_VALUE)
    GTEST_SKIP() << "this system lists no named streams (error " << GetLastError() << ")";
  FindClose(find);

  FileExtras extras;
  extras.streams.push_back({u"second", Bytes{'g', 'i', 'v', 'e', 'n'}});
  std::string error;
  ASSERT_TRUE(pack::readNtfsExtras(utf8(folder + L"\\a.txt"), false, extras, error)) << error;
  // The result is the given "second" followed by the "extra" read from disk. The file's unnamed
  // data stream is not counted, so there are exactly two.
  ASSERT_EQ(extras.streams.size(), 2u);
  EXPECT_EQ(extras.streams[0].name, u"second");
  EXPECT_EQ(extras.streams[0].content, (Bytes{'g', 'i', 'v', 'e', 'n'}));
  EXPECT_EQ(extras.streams[1].name, u"extra");
  std::string expected = std::string(70000, 'x') + "end";
  EXPECT_EQ(extras.streams[1].content, Bytes(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace qbx::test
