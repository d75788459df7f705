// A small decoder of zlib streams (a two-byte header, deflate blocks, the
// Adler-32 of the output), enough to read the picture data of a PNG file.
// The packer takes pictures from installer authors, so the input is hostile:
// the output is capped by the caller (a picture's size is known before its
// data is read), and every code, length and distance is checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

// Decodes a zlib stream into out. False with a reason when the stream is
// damaged, ends early, fails its Adler-32 check or would give more than
// outputLimit bytes.
bool inflateZlib(const uint8_t* data, size_t size, size_t outputLimit, std::vector<uint8_t>& out,
                 std::string& error);

}  // namespace qbx::pack
