// A helper of the Wine installer tests for security descriptors:
//   security_probe make SDDL OUTFILE   writes the self-relative descriptor
//                                      of an SDDL string (for qbxpack --acl)
//   security_probe show FILE           prints the file's owner, group and
//                                      DACL as SDDL
//   security_probe set SDDL FILE       gives FILE the owner, group and DACL
//                                      of an SDDL string
// Exit code 0 on success, 1 on failure.
#include <windows.h>
#include <sddl.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && lstrcmpW(argv[1], L"make") == 0) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[2], SDDL_REVISION_1, &sd, &size)) return 1;
    FILE* out = _wfopen(argv[3], L"wb");
    if (out == nullptr) return 1;
    bool ok = fwrite(sd, 1, size, out) == size;
    fclose(out);
    LocalFree(sd);
    return ok ? 0 : 1;
  }
  if (argc == 4 && lstrcmpW(argv[1], L"set") == 0) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[2], SDDL_REVISION_1, &sd, nullptr)) return 1;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    bool ok = SetFileSecurityW(argv[3], what, sd) != 0;
    LocalFree(sd);
    return ok ? 0 : 1;
  }
  if (argc == 3 && lstrcmpW(argv[1], L"show") == 0) {
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(argv[2], what, nullptr, 0, &needed);
    if (needed == 0) return 1;
    auto* sd = static_cast<PSECURITY_DESCRIPTOR>(LocalAlloc(LPTR, needed));
    if (!GetFileSecurityW(argv[2], what, sd, needed, &needed)) return 1;
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr)) return 1;
    std::printf("%ls\n", text);
    LocalFree(text);
    LocalFree(sd);
    return 0;
  }
  return 1;
}
