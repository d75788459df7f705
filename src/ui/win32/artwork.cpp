#include "ui/win32/artwork.h"

#include <cstdint>
#include <memory>
#include <new>

#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"

namespace qbx::win32 {
namespace {

constexpr UINT kStandardDpi = 96;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// One pass of a separable tent filter along one axis. Every line of `lines`
// has srcLength pixels `srcStep` bytes apart (lines `srcLine` bytes apart)
// and gives dstLength pixels. The tent spans one source pixel on each side
// when enlarging and one output pixel's footprint when reducing, so a
// reduction averages every source pixel it covers (no dropped rows, no
// aliasing of the motif's edges).
void resampleAxis(const uint8_t* src, int srcLength, int srcStep, int srcLine, int lines,
                  uint8_t* dst, int dstLength, int dstStep, int dstLine) {
  const float scale = static_cast<float>(srcLength) / static_cast<float>(dstLength);
  const float radius = scale > 1.0f ? scale : 1.0f;
  for (int i = 0; i < dstLength; i++) {
    const float centre = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
    int first = static_cast<int>(centre - radius);
    int last = static_cast<int>(centre + radius) + 1;
    for (int line = 0; line < lines; line++) {
      float sum[3] = {0, 0, 0};
      float total = 0;
      for (int j = first; j <= last; j++) {
        float distance = static_cast<float>(j) - centre;
        if (distance < 0) distance = -distance;
        const float weight = 1.0f - distance / radius;
        if (weight <= 0) continue;
        const int k = j < 0 ? 0 : (j >= srcLength ? srcLength - 1 : j);
        const uint8_t* pixel = src + line * srcLine + k * srcStep;
        for (int c = 0; c < 3; c++) sum[c] += weight * pixel[c];
        total += weight;
      }
      uint8_t* out = dst + line * dstLine + i * dstStep;
      for (int c = 0; c < 3; c++) out[c] = static_cast<uint8_t>(sum[c] / total + 0.5f);
    }
  }
}

BITMAPINFO topDownInfo(int width, int height, WORD bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A new icon, the caller's to destroy, or null.
HICON loadModuleIcon(int size) {
  return static_cast<HICON>(
      LoadImageA(frontEnd.instance, MAKEINTRESOURCEA(IDI_MODULE_ICON), IMAGE_ICON, size, size, 0));
}

}  // namespace

UINT windowDpi(HWND window) {
  static GetDpiForWindowFn getDpiForWindow = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    if (HMODULE user = GetModuleHandleA("user32.dll"))
      getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
  }
  UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
  if (dpi == 0) dpi = static_cast<UINT>(GetDeviceCaps(ScreenDc().get(), LOGPIXELSY));
  return dpi != 0 ? dpi : kStandardDpi;
}

HBITMAP resampleBitmap(HBITMAP source, int width, int height) {
  BITMAP shape;
  if (source == nullptr || width <= 0 || height <= 0 ||
      GetObjectA(source, sizeof shape, &shape) == 0 || shape.bmWidth <= 0 || shape.bmHeight <= 0)
    return nullptr;
  const int srcWidth = shape.bmWidth;
  const int srcHeight = shape.bmHeight;
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(srcWidth) * srcHeight * 4]);
  std::unique_ptr<uint8_t[]> across(new (std::nothrow) uint8_t[size_t(width) * srcHeight * 4]);
  if (!pixels || !across) return nullptr;

  void* bits = nullptr;
  UniqueBitmap result;
  {
    ScreenDc screen;
    BITMAPINFO sourceInfo = topDownInfo(srcWidth, srcHeight, 32);
    const int rows = GetDIBits(screen.get(), source, 0, static_cast<UINT>(srcHeight),
                               pixels.get(), &sourceInfo, DIB_RGB_COLORS);
    BITMAPINFO info = topDownInfo(width, height, 24);
    if (rows == srcHeight)
      result.reset(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  }
  if (bits == nullptr) return nullptr;
  // Across the rows first, then down the columns into the 24-bit rows of
  // the section (each padded to four bytes).
  resampleAxis(pixels.get(), srcWidth, 4, srcWidth * 4, srcHeight, across.get(), width, 4,
               width * 4);
  const int stride = (width * 3 + 3) & ~3;
  resampleAxis(across.get(), srcHeight, width * 4, 4, width, static_cast<uint8_t*>(bits), height,
               stride, 3);
  GdiFlush();
  return result.release();
}

void DialogArtwork::apply(HWND dialog, int holderId, bool withIcons) {
  const int dpi = static_cast<int>(windowDpi(dialog));
  if (withIcons) {
    // The caption, task-bar and Alt+Tab icons at the sizes of this DPI; the
    // icon set has them drawn, larger ones are scaled from 256 pixels.
    // The dialog shows the new ones before the old ones are destroyed.
    if (HICON icon = loadModuleIcon(MulDiv(32, dpi, kStandardDpi))) {
      SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      large_.reset(icon);
    }
    if (HICON icon = loadModuleIcon(MulDiv(16, dpi, kStandardDpi))) {
      SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      small_.reset(icon);
    }
  }
  HWND holder = GetDlgItem(dialog, holderId);
  if (holder == nullptr || !frontEnd.bitmap) return;
  RECT area;
  GetClientRect(holder, &area);
  // The holder takes the size of the image it is given, which is its own.
  HBITMAP panel = resampleBitmap(frontEnd.bitmap.get(), area.right, area.bottom);
  if (panel == nullptr) return;
  SendMessageA(holder, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(panel));
  panel_.reset(panel);
}

}  // namespace qbx::win32
