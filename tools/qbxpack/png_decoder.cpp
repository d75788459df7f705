/*
 * Decodes a non-interlaced PNG into 8-bit RGBA. decodePng walks the chunks once, checking each
 * CRC, recording the header, palette and transparency, and gathering the compressed picture data.
 * It then inflates that data to the exact size the header implies, undoes each row's filter in
 * place, and expands every pixel to four bytes. isPng and pngSize read only the signature and the
 * header fields.
 */
#include "qbxpack/png_decoder.h"

#include <cstring>

#include "crypto/crc32.h"
#include "qbxpack/inflate.h"

namespace qbx::pack {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Channels per pixel of a colour type, 0 for an unknown type.
int channelsOf(uint8_t colourType) {
  switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey, alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

// The bit depths the PNG standard allows for each colour type.
bool depthAllowed(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Picks the neighbour (left, above or upper-left) closest to left + above - upper-left, preferring
// left and then above on ties. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so
// c.
uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

bool isPng(const uint8_t* data, size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

bool pngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  // 33 bytes cover the signature, length and type, the 13-byte header and its CRC. Width and
  // height are returned without the checks decodePng applies.
  if (!isPng(data, size) || size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  width = bigEndian32(data + 16);
  height = bigEndian32(data + 20);
  return true;
}

bool decodePng(const uint8_t* data, size_t size, size_t maxPixels, RgbaPicture& picture, std::string& error) {
  if (!isPng(data, size)) return error = "not a PNG file", false;
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colourType = 0, interlace = 0;
  bool header = false, ended = false;
  uint8_t palette[256][4];
  size_t paletteSize = 0;
  uint16_t transparentKey[3] = {};
  bool hasKey = false;
  // Palette entries default to opaque black, so a tRNS chunk only needs to give alpha for the
  // entries it lists.
  for (auto& entry : palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
  std::vector<uint8_t> packed;
  size_t at = sizeof kSignature;
  while (!ended) {
    // A chunk is length, type, body and CRC: 12 bytes plus the body. Comparing against size - at -
    // 12 keeps the sum from overflowing.
    if (size - at < 12) return error = "the PNG file ends early", false;
    const uint32_t length = bigEndian32(data + at);
    const uint8_t* type = data + at + 4;
    if (length > size - at - 12) return error = "the PNG file ends early", false;
    const uint8_t* body = data + at + 8;
    // The CRC covers the type and the body, starting from all ones and inverted at the end.
    if (~Crc32::update(0xFFFFFFFFu, type, length + 4) != bigEndian32(body + length))
      return error = "the PNG file is damaged (a chunk fails its CRC)", false;
    at += 12 + size_t(length);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header || length != 13) return error = "the PNG file has a bad header", false;
      width = bigEndian32(body);
      height = bigEndian32(body + 4);
      depth = body[8];
      colourType = body[9];
      interlace = body[12];
      if (width == 0 || height == 0 || !depthAllowed(colourType, depth) || body[10] != 0 || body[11] != 0 ||
          interlace > 1)
        return error = "the PNG file has a bad header", false;
      if (interlace != 0) return error = "the PNG file is interlaced (save it without interlacing)", false;
      // Each side is bounded and the product is kept at or below maxPixels without multiplying.
      // For example, maxPixels 1<<20 with width 2048 allows a height up to 512.
      if (width > maxPixels || height > maxPixels / width)
        return error = "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels)", false;
      header = true;
    } else if (!header) {
      return error = "the PNG file does not start with its header", false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      // The palette holds 1 to 256 RGB triples; a later PLTE overwrites earlier entries.
      if (length % 3 != 0 || length / 3 > 256 || length == 0) return error = "the PNG file has a bad palette", false;
      paletteSize = length / 3;
      for (size_t i = 0; i < paletteSize; i++) std::memcpy(palette[i], body + 3 * i, 3);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      if (colourType == 3) {
        // For a palette, tRNS gives an alpha per entry in index order. For grey and RGB it gives
        // one 16-bit key per channel, and a pixel that matches the key exactly becomes
        // transparent. Other lengths are ignored.
        for (size_t i = 0; i < length && i < 256; i++) palette[i][3] = body[i];
      } else if ((colourType == 0 && length == 2) || (colourType == 2 && length == 6)) {
        for (uint32_t i = 0; i < length / 2; i++) transparentKey[i] = static_cast<uint16_t>(body[2 * i] << 8 | body[2 * i + 1]);
        hasKey = true;
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // All IDAT bodies form one zlib stream, so they are concatenated before inflating.
      packed.insert(packed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if ((type[0] & 0x20) == 0) {
      // An unknown chunk that the reader must understand.
      return error = "the PNG file has a chunk this reader does not know (" + std::string(reinterpret_cast<const char*>(type), 4) + ")", false;
    }
  }
  if (colourType == 3 && paletteSize == 0) return error = "the PNG file has no palette", false;

  const int channels = channelsOf(colourType);
  const size_t bitsPerPixel = size_t(channels) * depth;
  // Rows are packed to whole bytes. For example, width 10 at 2 bits per pixel is 20 bits, so 3
  // bytes, and each row is also preceded by a filter byte.
  const size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
  const size_t pixelBytes = (bitsPerPixel + 7) / 8;  // the filters' step
  std::vector<uint8_t> raw;
  // The expected size is passed as the inflater's limit, and the result must match it exactly.
  if (!inflateZlib(packed.data(), packed.size(), (rowBytes + 1) * height, raw, error)) return false;
  if (raw.size() != (rowBytes + 1) * height) return error = "the PNG file's picture data is cut short", false;

  // Undo the row filters in place.
  for (uint32_t y = 0; y < height; y++) {
    uint8_t* row = raw.data() + size_t(y) * (rowBytes + 1);
    // The first row sees zeros above it, and bytes before the first pixel see zeros to their left.
    const uint8_t* above = y > 0 ? row - (rowBytes + 1) + 1 : nullptr;
    const uint8_t filter = row[0];
    uint8_t* p = row + 1;
    for (size_t i = 0; i < rowBytes; i++) {
      int left = i >= pixelBytes ? p[i - pixelBytes] : 0;
      int up = above != nullptr ? above[i] : 0;
      int corner = above != nullptr && i >= pixelBytes ? above[i - pixelBytes] : 0;
      switch (filter) {
        case 0: break;
        case 1: p[i] = static_cast<uint8_t>(p[i] + left); break;
        case 2: p[i] = static_cast<uint8_t>(p[i] + up); break;
        // The average is taken before truncation to a byte; for example, 200 and 100 give 150.
        case 3: p[i] = static_cast<uint8_t>(p[i] + (left + up) / 2); break;
        case 4: p[i] = static_cast<uint8_t>(p[i] + paeth(left, up, corner)); break;
        default: return error = "the PNG file's picture data is damaged (a bad row filter)", false;
      }
    }
  }

  // Samples to RGBA, 16-bit samples by their high byte.
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(size_t(width) * height * 4, 0);
  // maxSample is the largest value at the depth, for example 3 at 2 bits; it is used only for
  // depths below 16.
  const int maxSample = (1 << depth) - 1;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* row = raw.data() + size_t(y) * (rowBytes + 1) + 1;
    uint8_t* out = picture.pixels.data() + size_t(y) * width * 4;
    auto sample = [&](size_t index) -> unsigned {  // the index-th sample of the row, at its own depth
      if (depth == 16) return unsigned(row[2 * index]) << 8 | row[2 * index + 1];
      if (depth == 8) return row[index];
      const size_t bit = index * depth;
      // Sub-byte samples are packed from the high bit. For example, at depth 2, index 5 is bit 10,
      // so byte 1 shifted right by 8 - 2 - 2 = 4.
      return (row[bit / 8] >> (8 - depth - bit % 8)) & maxSample;
    };
    auto to8 = [&](unsigned value) -> uint8_t {
      if (depth == 16) return static_cast<uint8_t>(value >> 8);
      // Scales a sample to 0..255; for example, at depth 2 the value 2 gives 2 * 255 / 3 = 170.
      return static_cast<uint8_t>(value * 255 / maxSample);
    };
    for (uint32_t x = 0; x < width; x++, out += 4) {
      const size_t first = size_t(x) * channels;
      switch (colourType) {
        case 0: {
          unsigned g = sample(first);
          out[0] = out[1] = out[2] = to8(g);
          // The key is compared with the raw sample at its own depth, before scaling.
          out[3] = hasKey && g == transparentKey[0] ? 0 : 255;
          break;
        }
        case 2: {
          unsigned r = sample(first), g = sample(first + 1), b = sample(first + 2);
          out[0] = to8(r), out[1] = to8(g), out[2] = to8(b);
          out[3] = hasKey && r == transparentKey[0] && g == transparentKey[1] && b == transparentKey[2] ? 0 : 255;
          break;
        }
        case 3: {
          unsigned index = sample(first);
          // Indices beyond the PLTE entries are refused, even though the array holds 256.
          if (index >= paletteSize) return error = "the PNG file uses a colour its palette does not hold", false;
          std::memcpy(out, palette[index], 4);
          break;
        }
        case 4:
          out[0] = out[1] = out[2] = to8(sample(first));
          out[3] = to8(sample(first + 1));
          break;
        case 6:
          for (int c = 0; c < 4; c++) out[c] = to8(sample(first + c));
          break;
      }
    }
  }
  return true;
}

}  // namespace qbx::pack
