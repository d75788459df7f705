/*
 * Turns a BMP or PNG file into a packed DIB for the side picture: the info header, then the colour
 * table or masks, then the pixels, without the 14-byte file header, plus the picture's width and
 * height. A BMP file is checked against the forms Windows shows and copied almost as it is. A PNG
 * file is decoded, blended onto the dialog face colour and re-encoded as 8-bit palette pixels
 * (run-length coded when that is shorter), 16-bit 5-6-5 pixels or 24-bit pixels. sidePictureAdvice
 * then compares the picture's shape with the panel's.
 */
#include "qbxpack/side_picture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "qbxpack/png_decoder.h"
#include "qbxpack/little_endian.h"

namespace qbx::pack {
namespace {

// The dialog face colour of current Windows versions, onto which
// transparent pixels are blended.
constexpr uint8_t kFace[3] = {0xF0, 0xF0, 0xF0};

// The BMP compression codes for uncompressed, 8-bit run-length, 4-bit run-length and bit-field
// pixels.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

bool readBmp(const uint8_t* data, size_t size, SidePicture& picture, std::string& error) {
  // 14 bytes of file header plus the smallest info header this reader takes, 40 bytes. Each error
  // path uses the comma operator to set the message and return false.
  if (size < 14 + 40) return error = "the BMP file is cut short", false;
  const uint32_t pixelsAt = get32(data + 10);
  const uint8_t* dib = data + 14;
  const size_t dibSize = size - 14;
  const uint32_t headerSize = get32(dib);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    return error = "the BMP file has a header this packer does not take (" + std::to_string(headerSize) + " bytes)", false;
  if (headerSize > dibSize) return error = "the BMP file is cut short", false;
  const int32_t width = static_cast<int32_t>(get32(dib + 4)), height = static_cast<int32_t>(get32(dib + 8));
  const uint32_t bits = get16(dib + 14), compression = get32(dib + 16), colours = get32(dib + 32);
  // A negative height marks a top-down bitmap; widening to 64 bits before negating keeps INT32_MIN
  // from overflowing.
  const uint32_t rows = height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
  if (width <= 0 || height == 0 || static_cast<uint32_t>(width) > kMaxPictureSide || rows > kMaxPictureSide)
    return error = "the BMP picture's size is not between 1 and 4096 pixels a side", false;
  const bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const bool formOk = compression == kRgb || (compression == kRle8 && bits == 8) ||
                      (compression == kRle4 && bits == 4) || (compression == kBitFields && (bits == 16 || bits == 32));
  // The plane count at offset 12 must be 1.
  if (!bitsOk || !formOk || get16(dib + 12) != 1)
    return error = "the BMP file's form (" + std::to_string(bits) + " bits per pixel, compression " +
                   std::to_string(compression) + ") is not one Windows shows as a dialog bitmap", false;
  if (height < 0 && compression != kRgb && compression != kBitFields)
    return error = "the BMP file is damaged (a top-down run-length bitmap)", false;
  if (bits <= 8 && colours > (1u << bits)) return error = "the BMP file's colour table is too long", false;
  // A 40-byte header with bit fields is followed by 12 bytes of masks. With no colour count, up to
  // 8 bits means a full table: 8 bits gives 256 × 4 = 1024 bytes.
  const size_t tableBytes = (compression == kBitFields && headerSize == 40 ? 12 : 0) +
                            4 * size_t(colours != 0 ? colours : bits <= 8 ? 1u << bits : 0);
  if (dibSize - headerSize < tableBytes) return error = "the BMP file is cut short", false;
  // The pixel offset must lie past the header and table and inside the file.
  if (pixelsAt < 14 + headerSize + tableBytes || pixelsAt > size) return error = "the BMP file is damaged (pixel offset)", false;
  size_t pixelBytes = size - pixelsAt;
  if (compression == kRgb || compression == kBitFields) {
    // Rows are padded to 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 × 4 = 16 bytes a row.
    // Any bytes past these rows are dropped.
    const size_t needed = (size_t(width) * bits + 31) / 32 * 4 * rows;
    if (pixelBytes < needed) return error = "the BMP file is cut short", false;
    pixelBytes = needed;
  } else if (get32(dib + 20) != 0) {
    if (get32(dib + 20) > pixelBytes) return error = "the BMP file is cut short", false;
    pixelBytes = get32(dib + 20);
  }
  picture.width = static_cast<uint32_t>(width);
  picture.height = rows;
  // Any gap between the table and the pixel offset is left out, so the pixels follow the table
  // directly.
  picture.dib.assign(dib, dib + headerSize + tableBytes);
  picture.dib.insert(picture.dib.end(), data + pixelsAt, data + pixelsAt + pixelBytes);
  return true;
}

// An 8-bit row as runs of equal indices (count, index), ending with 0, 0.
void rle8Row(const uint8_t* row, uint32_t width, std::vector<uint8_t>& out) {
  for (uint32_t x = 0; x < width;) {
    uint32_t run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) run++;
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(row[x]);
    x += run;
  }
  out.push_back(0), out.push_back(0);
}

// The DIB header for a bottom-up bitmap of the picture's size.
std::vector<uint8_t> dibHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t compression,
                               uint32_t imageSize, uint32_t colours) {
  // A positive height makes the bitmap bottom-up, as the callers fill their rows.
  std::vector<uint8_t> h(40, 0);
  put32(h, 0, 40);
  put32(h, 4, width);
  put32(h, 8, height);
  put16(h, 12, 1);
  put16(h, 14, bits);
  put32(h, 16, compression);
  put32(h, 20, imageSize);
  put32(h, 24, 3780);  // 96 DPI, in pixels per metre
  put32(h, 28, 3780);
  put32(h, 32, colours);
  return h;
}

bool readPngPicture(const uint8_t* data, size_t size, SidePicture& picture, std::string& error, bool reduced) {
  uint32_t w = 0, h = 0;
  // The size from the PNG header is checked first, so an oversized picture is refused before
  // decoding; decodePng is still capped at 4096 × 4096 pixels.
  if (pngSize(data, size, w, h) && (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide))
    return error = "the PNG picture's size is not between 1 and 4096 pixels a side", false;
  RgbaPicture rgba;
  if (!decodePng(data, size, size_t(kMaxPictureSide) * kMaxPictureSide, rgba, error)) return false;
  const uint32_t width = rgba.width, height = rgba.height;
  // Blend onto the face colour: blue, green, red per pixel, top row first.
  std::vector<uint8_t> bgr(size_t(width) * height * 3);
  for (size_t i = 0; i < size_t(width) * height; i++) {
    const uint8_t* p = &rgba.pixels[4 * i];
    for (int c = 0; c < 3; c++)
      bgr[3 * i + size_t(2 - c)] = static_cast<uint8_t>((p[c] * p[3] + kFace[c] * (255 - p[3]) + 127) / 255);
  }
  // At most 256 colours: a palette.
  std::map<uint32_t, uint8_t> palette;
  // Collecting stops once 257 colours are found, which is enough to know a palette will not do.
  for (size_t i = 0; i < size_t(width) * height && palette.size() <= 256; i++) {
    const uint32_t colour = uint32_t(bgr[3 * i]) | uint32_t(bgr[3 * i + 1]) << 8 | uint32_t(bgr[3 * i + 2]) << 16;
    if (palette.count(colour) == 0 && palette.size() < 257) palette.emplace(colour, 0);
  }
  picture.width = width;
  picture.height = height;
  if (palette.size() <= 256) {
    std::vector<uint8_t> table;
    uint8_t next = 0;
    for (auto& [colour, index] : palette) {
      index = next++;
      // Colours are packed as blue | green << 8 | red << 16, so their low three bytes plus a zero
      // make a BMP colour table entry. The map is sorted, so indices follow the packed value.
      for (int b = 0; b < 4; b++) table.push_back(static_cast<uint8_t>(b < 3 ? colour >> (8 * b) : 0));
    }
    const size_t stride = (size_t(width) + 3) & ~size_t(3);
    std::vector<uint8_t> plain(stride * height, 0), runs;
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; y < height; y++) {
      const uint32_t source = height - 1 - y;  // bottom-up
      for (uint32_t x = 0; x < width; x++) {
        const uint8_t* p = &bgr[(size_t(source) * width + x) * 3];
        row[x] = palette[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16];
      }
      std::copy(row.begin(), row.end(), plain.begin() + static_cast<std::ptrdiff_t>(stride * y));
      rle8Row(row.data(), width, runs);
    }
    // Each row ends with 0, 0 from rle8Row; turning the last 0 into 1 marks the end of the bitmap.
    runs.back() = 1;  // the last row's end is the bitmap's end (0, 1)
    // Run-length coding is kept only when it is strictly shorter: a 4-pixel row of one colour
    // gives 4 bytes either way, so plain pixels are stored.
    const bool coded = runs.size() < plain.size();
    const std::vector<uint8_t>& pixels = coded ? runs : plain;
    picture.dib = dibHeader(width, height, 8, coded ? kRle8 : kRgb, static_cast<uint32_t>(pixels.size()),
                            static_cast<uint32_t>(palette.size()));
    picture.dib.insert(picture.dib.end(), table.begin(), table.end());
    picture.dib.insert(picture.dib.end(), pixels.begin(), pixels.end());
    return true;
  }
  if (reduced) {
    // 5-6-5 bits, rounded, in 16-bit little-endian pixels; the three masks
    // follow the header.
    const size_t stride = (size_t(width) * 2 + 3) & ~size_t(3);
    picture.dib = dibHeader(width, height, 16, kBitFields, static_cast<uint32_t>(stride * height), 0);
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
      for (int b = 0; b < 4; b++) picture.dib.push_back(static_cast<uint8_t>(mask >> (8 * b)));
    const size_t start = picture.dib.size();
    picture.dib.resize(start + stride * height, 0);
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        const uint8_t* p = &bgr[(size_t(height - 1 - y) * width + x) * 3];
        // Each channel is scaled and rounded: red 128 gives (128 × 31 + 127) / 255 = 16.
        const uint32_t pixel = uint32_t((p[2] * 31 + 127) / 255) << 11 | uint32_t((p[1] * 63 + 127) / 255) << 5 |
                               uint32_t((p[0] * 31 + 127) / 255);
        put16(picture.dib, start + stride * y + 2 * x, pixel);
      }
    return true;
  }
  // Set only on this path, where the picture has more than 256 colours and 16-bit pixels were not
  // asked for.
  picture.reducible = true;
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  picture.dib = dibHeader(width, height, 24, kRgb, static_cast<uint32_t>(stride * height), 0);
  const size_t start = picture.dib.size();
  picture.dib.resize(start + stride * height, 0);
  for (uint32_t y = 0; y < height; y++)
    std::copy_n(&bgr[size_t(height - 1 - y) * width * 3], size_t(width) * 3, &picture.dib[start + stride * y]);
  return true;
}

}  // namespace

bool readSidePicture(const uint8_t* data, size_t size, SidePicture& picture, std::string& error, bool reduced) {
  picture = SidePicture();
  // BMP files start with the bytes "BM".
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return readBmp(data, size, picture, error);
  if (isPng(data, size)) return readPngPicture(data, size, picture, error, reduced);
  return error = "not a BMP or PNG file", false;
}

std::string sidePictureAdvice(const SidePicture& picture) {
  const double panel = double(kPanelWidth) / kPanelHeight;
  const double shape = double(picture.width) / picture.height;
  // A picture within 3% of the panel's width-to-height ratio gets no advice, for example a ratio
  // 1.02 times the panel's.
  if (std::fabs(shape / panel - 1.0) <= 0.03) return "";
  return "the side picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
         " pixels; the panel's shape is " + std::to_string(kPanelWidth) + " x " + std::to_string(kPanelHeight) +
         ", so the picture is stretched to fit it";
}

}  // namespace qbx::pack
