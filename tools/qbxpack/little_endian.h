// Little-endian fields of the Windows file formats the packer reads and
// rewrites (PE images, resources, icons, bitmaps). Callers check bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::pack {

inline uint32_t get16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
inline uint32_t get32(const uint8_t* p) {
  return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t get16(const std::vector<uint8_t>& f, size_t at) { return get16(f.data() + at); }
inline uint32_t get32(const std::vector<uint8_t>& f, size_t at) { return get32(f.data() + at); }
inline void put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qbx::pack
