// An icon file (.ico) taken apart into its images, and the resources that
// make it a program's icon: one RT_ICON per image and the RT_GROUP_ICON
// directory that lists them.
//
// Every image is checked against its directory entry: a PNG-compressed image
// must be a PNG of the size the entry gives, a bitmap image a DIB header of
// that width and twice that height (colour mask above transparency mask).
// Sizes run from 16 to 256 pixels (256 is written as 0 in the entry), and the
// file must hold a 16-pixel image: that is the size of the caption and the
// task bar at 100 % scaling, which Windows would otherwise shrink from a
// larger picture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

struct IconImage {
  uint32_t width = 0, height = 0;  // pixels, 16..256
  uint8_t colourCount = 0;         // as the entry gives it (0: 256 or more)
  uint16_t planes = 0, bitCount = 0;
  bool png = false;
  std::vector<uint8_t> data;  // the image as stored in the file
};

// Reads an icon file; false with a reason (for an author) when it is not one
// or breaks the rules above.
bool readIconFile(const uint8_t* data, size_t size, std::vector<IconImage>& images, std::string& error);

// The group directory (RT_GROUP_ICON data) of images whose RT_ICON
// resources get the ids firstId, firstId + 1, ...
std::vector<uint8_t> iconGroupData(const std::vector<IconImage>& images, uint16_t firstId);

}  // namespace qbx::pack
