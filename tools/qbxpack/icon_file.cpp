/*
 * Takes an .ico file apart into checked IconImage records and rebuilds the RT_GROUP_ICON directory
 * from them. readIconFile checks the file header and the entry count first. It then checks each
 * entry's offset and length, checks the image data as a PNG of the entry's size or as a DIB whose
 * two masks fit, fills in a missing plane count or bit count, and copies the image bytes. It
 * requires at least one 16 x 16 image. iconGroupData writes the same entry fields into 14-byte
 * entries whose last field is a resource id instead of a file offset.
 */
#include "qbxpack/icon_file.h"

#include "qbxpack/png_decoder.h"
#include "qbxpack/little_endian.h"

namespace qbx::pack {
namespace {

constexpr uint32_t kMinSize = 16, kMaxSize = 256;
constexpr size_t kMaxImages = 64;

}  // namespace

bool readIconFile(const uint8_t* data, size_t size, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  // The header holds reserved 0, type 1 (icon) and the image count. The form "return error = ...,
  // false" stores the message and returns false through the comma operator.
  if (size < 6 || get16(data) != 0 || get16(data + 2) != 1) return error = "not an icon file (.ico)", false;
  const size_t count = get16(data + 4);
  if (count == 0) return error = "the icon file holds no image", false;
  if (count > kMaxImages) return error = "the icon file holds more than 64 images", false;
  // Each entry is 16 bytes after the 6-byte header. Dividing instead of multiplying cannot
  // overflow: a 38-byte file holds room for 2 entries.
  if ((size - 6) / 16 < count) return error = "the icon file is cut short", false;
  bool small = false;
  for (size_t i = 0; i < count; i++) {
    const uint8_t* entry = data + 6 + 16 * i;
    IconImage image;
    // An entry byte of 0 stands for 256 pixels.
    image.width = entry[0] == 0 ? 256 : entry[0];
    image.height = entry[1] == 0 ? 256 : entry[1];
    image.colourCount = entry[2];
    image.planes = static_cast<uint16_t>(get16(entry + 4));
    image.bitCount = static_cast<uint16_t>(get16(entry + 6));
    const uint32_t length = get32(entry + 8), offset = get32(entry + 12);
    // This label is used in every message about this image, for example "image 2 (32 x 32)".
    const std::string which = "image " + std::to_string(i + 1) + " (" + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + ")";
    // The offset is tested first so that size - offset cannot wrap. The 40-byte minimum, the size
    // of a bitmap header, applies to PNG images too.
    if (offset > size || size - offset < length || length < 40)
      return error = "the icon file is cut short (" + which + ")", false;
    const uint8_t* bytes = data + offset;
    if (image.width < kMinSize || image.height < kMinSize)
      return error = "the icon's " + which + " is smaller than 16 pixels", false;
    if (isPng(bytes, length)) {
      uint32_t w = 0, h = 0;
      if (!pngSize(bytes, length, w, h) || w != image.width || h != image.height)
        return error = "the icon's " + which + " is a PNG image of another size", false;
      image.png = true;
      // When the entry gives no bit count, a PNG is recorded as 32 bits.
      if (image.bitCount == 0) image.bitCount = 32;
    } else {
      // A DIB: BITMAPINFOHEADER, the colour mask and the transparency mask.
      const uint32_t headerSize = get32(bytes), bits = get16(bytes + 14);
      const int32_t w = static_cast<int32_t>(get32(bytes + 4)), h = static_cast<int32_t>(get32(bytes + 8));
      // A DIB's height covers the colour mask and the transparency mask, so it must be twice the
      // entry's height.
      if (headerSize != 40 || w <= 0 || h <= 0 || static_cast<uint32_t>(w) != image.width ||
          static_cast<uint32_t>(h) != 2 * image.height)
        return error = "the icon's " + which + " is neither a PNG image nor a bitmap of its size", false;
      if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return error = "the icon's " + which + " has " + std::to_string(bits) + " bits per pixel", false;
      if (get32(bytes + 16) != 0) return error = "the icon's " + which + " is a compressed bitmap", false;
      // Both masks must be there: rows of 4-byte multiples.
      const uint64_t colourRow = (uint64_t(w) * bits + 31) / 32 * 4, maskRow = (uint64_t(w) + 31) / 32 * 4;
      // The palette has 4 bytes per colour, 2^bits colours by default. A nonzero colour count at
      // header offset 32 that is below that replaces it, so 8 bits with a count of 16 needs 64
      // bytes instead of 1024.
      uint64_t palette = bits <= 8 ? 4ull << bits : 0;
      if (bits <= 8 && get32(bytes + 32) != 0 && get32(bytes + 32) < (1u << bits)) palette = 4ull * get32(bytes + 32);
      // The sum uses 64-bit arithmetic, so a huge width cannot wrap it. A 16 x 16 image at 4 bits
      // needs 40 + 64 + (8 + 4) * 16 = 296 bytes.
      if (40 + palette + (colourRow + maskRow) * image.height > length)
        return error = "the icon's " + which + " is cut short", false;
      if (image.bitCount == 0) image.bitCount = static_cast<uint16_t>(bits);
    }
    // A plane count of 0 in the entry is stored as 1, and that value is what iconGroupData writes
    // back.
    if (image.planes == 0) image.planes = 1;
    if (image.width == 16 && image.height == 16) small = true;
    image.data.assign(bytes, bytes + length);
    images.push_back(std::move(image));
  }
  if (!small) return error = "the icon has no 16 x 16 image (the size of the caption and the task bar)", false;
  return true;
}

std::vector<uint8_t> iconGroupData(const std::vector<IconImage>& images, uint16_t firstId) {
  // The directory is a 6-byte header plus 14 bytes per image. The reserved fields and byte 3 of
  // each entry stay 0.
  std::vector<uint8_t> out(6 + 14 * images.size(), 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(2, 1);
  put16(4, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    const IconImage& image = images[i];
    const size_t e = 6 + 14 * i;
    // A size of 256 goes back to 0, the inverse of what readIconFile does.
    out[e] = static_cast<uint8_t>(image.width == 256 ? 0 : image.width);
    out[e + 1] = static_cast<uint8_t>(image.height == 256 ? 0 : image.height);
    out[e + 2] = image.colourCount;
    put16(e + 4, image.planes);
    put16(e + 6, image.bitCount);
    const uint32_t length = static_cast<uint32_t>(image.data.size());
    for (int b = 0; b < 4; b++) out[e + 8 + size_t(b)] = static_cast<uint8_t>(length >> (8 * b));
    // The resource id firstId + i is truncated to 16 bits.
    put16(e + 12, static_cast<uint32_t>(firstId + i));
  }
  return out;
}

}  // namespace qbx::pack
