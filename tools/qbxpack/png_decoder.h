// Reads a PNG file into 8-bit RGBA pixels (top row first). Every colour type
// and bit depth of the PNG standard is read; interlaced files are refused
// (saved without interlacing they read the same). Text, colour-profile and
// other ancillary chunks are passed over; the transparency chunk (tRNS) is
// honoured. A picture larger than maxPixels pixels is refused before its data
// is decoded, which bounds what a hostile file can make us allocate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

struct RgbaPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4: red, green, blue, alpha
};

// True when the bytes start with the PNG signature.
bool isPng(const uint8_t* data, size_t size);

// The size from the header chunk alone; false when it is not a PNG file.
bool pngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);

bool decodePng(const uint8_t* data, size_t size, size_t maxPixels, RgbaPicture& picture, std::string& error);

}  // namespace qbx::pack
