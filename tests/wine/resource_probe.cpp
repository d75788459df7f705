// Reads a program's icon, side picture and file properties back the way
// Windows does (the version API, LoadImage on the file loaded as data), for
// the branding tests: one "name=value" line each.
//   resource_probe FILE
//     FileDescription=...  (and the other strings of the first table, UTF-8)
//     FileVersionNumbers=a.b.c.d  ProductVersionNumbers=a.b.c.d
//     icon16=R,G,B  icon32=R,G,B  icon48=R,G,B  (the middle pixel of icon 100
//       loaded at that size; "none" when it does not load)
//     bitmap101=WIDTHxHEIGHT
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <vector>

namespace {

// Converts into a fixed 4096-byte buffer, and when the conversion fails (a value too long for the
// buffer, for one) it prints the key with an empty value, so each found key still gives exactly
// one line.
void printUtf8(const char* name, const wchar_t* value) {
  char text[4096];
  if (WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, nullptr, nullptr) == 0) text[0] = 0;
  std::printf("%s=%s\n", name, text);
}

void versionStrings(const wchar_t* file) {
  DWORD ignored = 0;
  // A size of zero means there is no readable version resource; this is reported once as
  // version=none, and no string or number lines follow.
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) {
    std::puts("version=none");
    return;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) return;
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT length = 0;
  // Only the first language and code page pair is used. The length check makes sure at least one
  // whole pair is there before it is read.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation))
    return;
  static const char* const keys[] = {"ProductName", "CompanyName", "FileDescription", "FileVersion",
                                     "ProductVersion", "LegalCopyright", "OriginalFilename"};
  for (const char* key : keys) {
    wchar_t query[128];
    // The two 16-bit fields become eight hex digits. For example, language 0x0409 with code page
    // 0x04b0 queries \StringFileInfo\040904b0\ProductName; %hs takes the narrow key name.
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%hs", translations->language, translations->codePage, key);
    wchar_t* value = nullptr;
    // A key missing from the table is skipped without a line.
    if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && value != nullptr)
      printUtf8(key, value);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
    // Each DWORD holds two 16-bit parts, with the high part first. For example, MS 0x00010002 and
    // LS 0x00030004 print 1.2.3.4.
    std::printf("FileVersionNumbers=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    std::printf("ProductVersionNumbers=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
                fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  }
}

void iconPixel(HMODULE module, int size) {
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(100), IMAGE_ICON, size, size, 0));
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) {
    std::printf("icon%d=none\n", size);
    return;
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = size;
  // A negative height asks GetDIBits for top-down rows, so row size/2 of the buffer is the visual
  // middle row.
  bmi.bmiHeader.biHeight = -size;
  bmi.bmiHeader.biPlanes = 1;
  // At 32 bits each pixel takes four bytes in blue, green, red order, which is why the print below
  // reverses p[0..2].
  bmi.bmiHeader.biBitCount = 32;
  std::vector<unsigned char> pixels(size_t(size) * size * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &bmi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // This is the byte offset of pixel (size/2, size/2). For size 16 it is (8*16+8)*4 = 544.
  const unsigned char* p = &pixels[(size_t(size / 2) * size + size / 2) * 4];
  std::printf("icon%d=%u,%u,%u\n", size, p[2], p[1], p[0]);
  // GetIconInfo hands back bitmaps that the caller owns, so both are deleted along with the icon.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

}  // namespace

int main() {
  int count = 0;
  // The entry point is main, so the wide arguments are taken from the command line; args[1] is
  // FILE.
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) {
    std::fputs("usage: resource_probe FILE\n", stderr);
    return 2;
  }
  // Version data is read by path before the load, so these lines print even when the load below
  // fails.
  versionStrings(args[1]);
  // The file is loaded as data and image resources only, without running its code; LoadImageW then
  // reads resources from this handle.
  HMODULE module = LoadLibraryExW(args[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    std::puts("load=failed");
    return 1;
  }
  for (int size : {16, 32, 48}) iconPixel(module, size);
  // Width and height 0 with no flags keep the bitmap at its stored size, which is what bitmap101
  // reports.
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_BITMAP, 0, 0, 0));
  BITMAP shape{};
  if (bitmap != nullptr && GetObjectW(bitmap, sizeof shape, &shape) != 0)
    std::printf("bitmap101=%ldx%ld\n", shape.bmWidth, shape.bmHeight);
  else
    std::puts("bitmap101=none");
  FreeLibrary(module);
  return 0;
}
