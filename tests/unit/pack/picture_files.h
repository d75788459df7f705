// Pictures made in code for the branding tests: PNG files (zlib data in
// stored blocks, rows under every filter type), BMP files and icon files.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crc32.h"

namespace qbx::test {

// Appends v as 4 bytes, most significant first, as PNG fields need.
inline void putBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Appends the n low bytes of v, least significant first, as BMP and icon fields need.
inline void putLittle(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A zlib stream of stored blocks.
inline std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& data) {
  // 0x78 0x01 is a valid zlib header: 0x7801 = 30721 = 31 × 991, as the header check requires.
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // The loop is do-while, so empty data still gets one final stored block of length 0.
  do {
    // A stored block holds at most 65535 bytes. For 70000 bytes the blocks are 65535 and 4465
    // bytes, and only the last is marked final.
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    out.push_back(at + n == data.size() ? 1 : 0);
    putLittle(out, static_cast<uint32_t>(n), 2);
    // The stored length is followed by its ones' complement.
    putLittle(out, static_cast<uint32_t>(n ^ 0xFFFF), 2);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  // The Adler-32 checksum of the uncompressed data: both sums are taken modulo 65521 and written
  // big-endian with b in the high half.
  for (uint8_t byte : data) a = (a + byte) % 65521, b = (b + a) % 65521;
  putBig32(out, b << 16 | a);
  return out;
}

// The chunk length counts only the body. The CRC covers the type and the body; it starts from all
// ones and the result is inverted.
inline void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  putBig32(out, static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBig32(out, ~Crc32::update(0xFFFFFFFFu, typed.data(), typed.size()));
}

// A PNG of raw rows (each rowBytes long, unfiltered); row y is written with
// filter y % 5, so the reader must undo every filter type.
struct PngSource {
  uint32_t width, height;
  uint8_t depth, colourType;
  std::vector<uint8_t> rows;  // height * rowBytes
  std::vector<uint8_t> palette, transparency;
  uint8_t interlace = 0;
};

inline std::vector<uint8_t> pngFile(const PngSource& source) {
  // Channels per colour type: 2 has 3, 4 has 2, 6 has 4, and every other type (grey, palette) has
  // 1.
  const int channels = source.colourType == 2 ? 3 : source.colourType == 4 ? 2 : source.colourType == 6 ? 4 : 1;
  const size_t bitsPerPixel = size_t(channels) * source.depth;
  // rowBytes rounds the row's bits up to whole bytes. step is the byte distance to the previous
  // pixel, never below 1. Width 3 at 1-bit grey gives rowBytes 1 and step 1; RGBA at depth 8 gives
  // step 4.
  const size_t rowBytes = (source.width * bitsPerPixel + 7) / 8, step = (bitsPerPixel + 7) / 8;
  std::vector<uint8_t> filtered;
  for (uint32_t y = 0; y < source.height; y++) {
    const uint8_t* row = source.rows.data() + y * rowBytes;
    const uint8_t* up = y > 0 ? row - rowBytes : nullptr;
    const uint8_t filter = static_cast<uint8_t>(y % 5);
    filtered.push_back(filter);
    for (size_t i = 0; i < rowBytes; i++) {
      // a is the byte to the left, b the byte above, c the byte above-left. Each is 0 outside the
      // image, as on the first row.
      int a = i >= step ? row[i - step] : 0, b = up ? up[i] : 0, c = up && i >= step ? up[i - step] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Filters 1 to 4 predict from the left byte, the byte above, the average of the two, or the
      // Paeth choice (ties go to a, then b); filter 0 predicts 0.
      int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                    : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
      // The subtraction wraps modulo 256 through the uint8_t cast, which is how PNG filters store
      // negative differences.
      filtered.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  putBig32(header, source.width);
  putBig32(header, source.height);
  // Compression and filter method are both 0. Interlace is copied from the source, but the rows
  // are still written in one pass.
  header.insert(header.end(), {source.depth, source.colourType, 0, 0, source.interlace});
  pngChunk(out, "IHDR", header);
  if (!source.palette.empty()) pngChunk(out, "PLTE", source.palette);
  if (!source.transparency.empty()) pngChunk(out, "tRNS", source.transparency);
  std::vector<uint8_t> data = zlibStored(filtered);
  // Split over two IDAT chunks, as writers do.
  const size_t half = data.size() / 2;
  pngChunk(out, "IDAT", std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half)));
  pngChunk(out, "IDAT", std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(half), data.end()));
  pngChunk(out, "IEND", {});
  return out;
}

// An RGBA PNG whose pixel (x, y) is colour(x, y).
template <class Colour>
std::vector<uint8_t> rgbaPng(uint32_t width, uint32_t height, Colour colour) {
  // Depth 8 and colour type 6 give four bytes per pixel.
  PngSource source{width, height, 8, 6, {}, {}, {}};
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      uint32_t c = colour(x, y);  // 0xRRGGBBAA
      // The colour is written high byte first, so 0xRRGGBBAA becomes R, G, B, A.
      for (int i = 3; i >= 0; i--) source.rows.push_back(static_cast<uint8_t>(c >> (8 * i)));
    }
  return pngFile(source);
}

// A 24-bit BMP file of the given size, pixel (x, y) = colour(x, y) as
// 0xRRGGBB; gap bytes between the header and the pixels.
template <class Colour>
std::vector<uint8_t> bmpFile(uint32_t width, uint32_t height, Colour colour, uint32_t gap = 0) {
  // Each row is padded to a multiple of 4 bytes (width 5 gives 15 bytes, rounded to 16). The
  // pixels start after the 14-byte file header, the 40-byte info header and the gap.
  const uint32_t stride = (width * 3 + 3) & ~3u, pixels = 54 + gap;
  std::vector<uint8_t> out = {'B', 'M'};
  putLittle(out, pixels + stride * height, 4);
  putLittle(out, 0, 4);
  putLittle(out, pixels, 4);
  putLittle(out, 40, 4);
  putLittle(out, width, 4);
  putLittle(out, height, 4);
  putLittle(out, 1, 2);
  putLittle(out, 24, 2);
  // The six remaining 4-byte info-header fields are left zero.
  for (int i = 0; i < 6; i++) putLittle(out, 0, 4);
  // The gap is filled with 0xEE, so a reader that ignores the pixel offset reads wrong colours.
  out.resize(pixels, 0xEE);
  for (uint32_t y = 0; y < height; y++) {
    // Rows are written bottom-up. Writing 0xRRGGBB little-endian puts the bytes in B, G, R order.
    for (uint32_t x = 0; x < width; x++) putLittle(out, colour(x, height - 1 - y), 3);
    out.resize(out.size() + (stride - width * 3), 0);
  }
  return out;
}

// An icon file of PNG images of the given sizes.
inline std::vector<uint8_t> iconFile(const std::vector<uint32_t>& sizes) {
  std::vector<std::vector<uint8_t>> images;
  // Each image is a gradient: red grows with x, green with y, blue is 0x80, alpha is 0xFF.
  for (uint32_t size : sizes) images.push_back(rgbaPng(size, size, [size](uint32_t x, uint32_t y) {
    return (x * 255 / size) << 24 | (y * 255 / size) << 16 | 0x80FF;
  }));
  std::vector<uint8_t> out;
  putLittle(out, 0, 2);
  putLittle(out, 1, 2);
  putLittle(out, static_cast<uint32_t>(sizes.size()), 2);
  // Image data starts after the 6-byte header and a 16-byte directory entry per image.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
  for (size_t i = 0; i < sizes.size(); i++) {
    // A size of 256 does not fit the one-byte width and height fields, so it is written as 0.
    out.push_back(static_cast<uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(static_cast<uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(0), out.push_back(0);
    putLittle(out, 1, 2);
    putLittle(out, 32, 2);
    putLittle(out, static_cast<uint32_t>(images[i].size()), 4);
    putLittle(out, offset, 4);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace qbx::test
