// The side picture of the start and licence dialogs (bitmap 101) from an
// author's BMP or PNG file, in the form a bitmap resource has: a DIB without
// the file header, which the module loads as a bitmap and scales to the
// panel at every DPI.
//
// A BMP file is taken as it is (any form the system's bitmap loader reads:
// 1 to 32 bits per pixel, uncompressed, run-length coded or with bit fields);
// its pixels are moved next to its colour table when the file leaves a gap.
// A PNG file is decoded and written as an 8-bit bitmap (run-length coded
// when that is smaller) when it has at most 256 colours, else as a 24-bit
// one. Transparent pixels are blended onto the dialog's face colour (the
// panel is drawn on the dialog, not over it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

// The panel's size in pixels at 200 % scaling (twice its 96-DPI size): the
// picture size that looks best at every scaling.
constexpr uint32_t kPanelWidth = 184, kPanelHeight = 604;

// The largest picture taken, in pixels per side: a bitmap resource of that
// size would not fit in front of the archive anyway.
constexpr uint32_t kMaxPictureSide = 4096;

struct SidePicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> dib;  // the bitmap resource's data
  bool reducible = false;    // 24-bit from a PNG: could be made 16-bit
};

// reduced: a PNG of many colours becomes a 16-bit bitmap (5-6-5 bits of
// red, green, blue: two thirds of the 24-bit size) instead of a 24-bit one,
// for a module that would otherwise end past the archive's reach.
bool readSidePicture(const uint8_t* data, size_t size, SidePicture& picture, std::string& error,
                     bool reduced = false);

// A warning when the picture's shape differs from the panel's by more than a
// few per cent (it is stretched to fit); empty when it fits.
std::string sidePictureAdvice(const SidePicture& picture);

}  // namespace qbx::pack
