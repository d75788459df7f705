/*
 * Reads the headers, data directories and section table of a PE32 or PE32+ file into a PeImage,
 * then writes a copy of that file with new resource data. The calls must come in order: parse,
 * then planResources, then replaceResources. parse fills the offsets, alignments and sections that
 * the other two read. planResources picks the resource section, decides whether it can be
 * rewritten in place, and fixes the address the new resources must be built for. replaceResources
 * rebuilds the section bytes, appends the bytes that follow imageEnd_, patches the headers, and
 * finally recomputes the checksum with peChecksum.
 */
#include "qbxpack/pe_image.h"

#include <algorithm>
#include <cstring>

#include "qbxpack/little_endian.h"

namespace qbx::pack {
namespace {

// Section characteristic bit for initialized data; the emptied old resource section loses it in
// the out-of-place case.
constexpr uint32_t kInitializedData = 0x00000040;
// Each section table entry is 40 bytes: name at 0, virtual size at 8, address at 12, raw size at
// 16, raw offset at 20, characteristics at 36.
constexpr size_t kSectionHeaderSize = 40;

}  // namespace

// Resets every field first, so a failed parse leaves nothing from an earlier file. Every offset is
// checked against the file size before it is read.
bool PeImage::parse(const std::vector<uint8_t>& f, std::string& error) {
  *this = PeImage();
  const size_t size = f.size();
  // The 64-byte DOS header must be present so the offset at 0x3C, which locates the PE signature,
  // can be read.
  if (size < 0x40 || f[0] != 'M' || f[1] != 'Z') return error = "not a PE executable", false;
  peOffset_ = get32(f, 0x3C);
  // The 4-byte signature plus the 20-byte file header need 24 bytes. Testing size - peOffset_
  // rather than adding to peOffset_ cannot overflow.
  if (peOffset_ > size || size - peOffset_ < 24 || std::memcmp(&f[peOffset_], "PE\0\0", 4) != 0)
    return error = "not a PE executable", false;
  const size_t sectionCount = get16(f, peOffset_ + 6);
  optionalSize_ = get16(f, peOffset_ + 20);
  optionalOffset_ = peOffset_ + 24;
  if (get32(f, peOffset_ + 12) != 0) return error = "the executable carries a symbol table", false;
  // The 96-byte minimum covers the PE32 optional header up to its directory count, so every field
  // read below at an offset under 96 lies inside it.
  if (size - optionalOffset_ < optionalSize_ || optionalSize_ < 96) return error = "the PE headers are cut short", false;
  const uint32_t magic = get16(f, optionalOffset_);
  if (magic != 0x10B && magic != 0x20B) return error = "neither a PE32 nor a PE32+ executable", false;
  is64_ = magic == 0x20B;
  // The directory count sits at 92 in PE32 and at 108 in PE32+, because PE32+ widens the image
  // base and the stack and heap sizes to 8 bytes. The directory array starts 4 bytes after the
  // count.
  const size_t countAt = optionalOffset_ + (is64_ ? 108 : 92);
  directoriesOffset_ = optionalOffset_ + (is64_ ? 112 : 96);
  // This guarantees that the count and the start of the directory array both lie within the
  // declared optional header.
  if (directoriesOffset_ > optionalOffset_ + optionalSize_) return error = "the PE headers are cut short", false;
  // The count is capped at 16 and at the number of 8-byte entries that fit in the optional header.
  // For example, optionalSize_ 224 in PE32 leaves (224 - 96) / 8 = 16 entries.
  directoryCount_ = std::min<uint32_t>(get32(f, countAt), 16);
  directoryCount_ = std::min<uint32_t>(directoryCount_,
                                       static_cast<uint32_t>((optionalOffset_ + optionalSize_ - directoriesOffset_) / 8));
  for (uint32_t i = 0; i < directoryCount_; i++) {
    directoryRva_.push_back(get32(f, directoriesOffset_ + 8 * i));
    directorySize_.push_back(get32(f, directoriesOffset_ + 8 * i + 4));
  }
  sectionAlignment_ = get32(f, optionalOffset_ + 32);
  fileAlignment_ = get32(f, optionalOffset_ + 36);
  sizeOfHeaders_ = get32(f, optionalOffset_ + 60);
  auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  // The power-of-two test also rules out zero, which alignUp divides by. File alignment must be
  // 512 to 65536, and section alignment at least that and at most 16 MiB.
  if (!powerOfTwo(fileAlignment_) || !powerOfTwo(sectionAlignment_) || fileAlignment_ < 512 ||
      fileAlignment_ > 65536 || sectionAlignment_ < fileAlignment_ || sectionAlignment_ > (1u << 24))
    return error = "the PE headers give unusual alignments", false;
  // The section table starts right after the optional header, wherever its declared size puts it.
  sectionTableOffset_ = optionalOffset_ + optionalSize_;
  // Dividing instead of multiplying count by 40 avoids overflow; at most 96 sections are accepted.
  if (sectionCount == 0 || sectionCount > 96 || (size - sectionTableOffset_) / kSectionHeaderSize < sectionCount)
    return error = "the PE section table is cut short", false;
  // imageEnd_ starts at the end of the section table and grows to the furthest raw byte of any
  // section. Bytes beyond it are treated as overlay.
  imageEnd_ = sectionTableOffset_ + kSectionHeaderSize * sectionCount;
  for (size_t i = 0; i < sectionCount; i++) {
    const size_t s = sectionTableOffset_ + kSectionHeaderSize * i;
    PeSection section;
    // The ninth byte stays zero, so a full 8-character name with no terminator still yields a
    // proper string.
    char name[9] = {};
    std::memcpy(name, &f[s], 8);
    section.name = name;
    section.virtualSize = get32(f, s + 8);
    section.virtualAddress = get32(f, s + 12);
    section.rawSize = get32(f, s + 16);
    section.rawOffset = get32(f, s + 20);
    section.characteristics = get32(f, s + 36);
    // Sections with no file bytes are not range-checked and do not extend imageEnd_.
    if (section.rawSize != 0) {
      if (section.rawOffset > size || size - section.rawOffset < section.rawSize)
        return error = "the executable is cut short (section " + section.name + ")", false;
      imageEnd_ = std::max<size_t>(imageEnd_, size_t(section.rawOffset) + section.rawSize);
    }
    if (!sections_.empty()) {
      const PeSection& before = sections_.back();
      // Each section must start at or after the previous one's end, taken with the larger of its
      // virtual and raw size. For example, a section at 0x1000 with virtual size 0x800 and raw
      // size 0x1000 requires the next to start at 0x2000 or above. planResources relies on this
      // order when it takes the last section as the highest in memory.
      if (section.virtualAddress < before.virtualAddress + std::max(before.virtualSize, before.rawSize))
        return error = "the PE sections are not in address order", false;
    }
    sections_.push_back(section);
  }
  return true;
}

// An index at or beyond directoryCount_ reports (0, 0), the same as an unused entry.
void PeImage::directory(int index, uint32_t& rva, uint32_t& size) const {
  rva = size = 0;
  if (index < 0 || static_cast<uint32_t>(index) >= directoryCount_) return;
  rva = directoryRva_[size_t(index)];
  size = directorySize_[size_t(index)];
}

// Returns the first section whose file bytes hold the whole range; a range in the zero-filled tail
// beyond rawSize is not found. For example, rva 0x2010 with length 16, in a section at 0x2000 with
// raw offset 0x600 and raw size 0x200, gives offset 0x610.
bool PeImage::fileOffset(uint32_t rva, uint32_t length, size_t& offset) const {
  for (const PeSection& s : sections_) {
    if (rva < s.virtualAddress) continue;
    const uint32_t into = rva - s.virtualAddress;
    // Testing into >= rawSize first keeps rawSize - into from wrapping.
    if (into >= s.rawSize || s.rawSize - into < length) continue;
    offset = size_t(s.rawOffset) + into;
    return true;
  }
  return false;
}

// Must follow a successful parse. It fills resourceSection_, inPlace_ and plannedAddress_ for
// replaceResources. The resource section is the one whose virtual address equals the resource
// directory address exactly.
bool PeImage::planResources(std::string& error) {
  uint32_t certificate = 0, certificateSize = 0, rva = 0, size = 0;
  // Any certificate entry, even one with only an address or only a size, counts as signed.
  directory(PeCertificateDirectory, certificate, certificateSize);
  if (certificate != 0 || certificateSize != 0)
    return error = "the module is signed (sign the installer after it is made, never the module)", false;
  directory(PeResourceDirectory, rva, size);
  resourceSection_ = -1;
  for (size_t i = 0; i < sections_.size(); i++)
    if (rva != 0 && sections_[i].virtualAddress == rva) resourceSection_ = static_cast<int>(i);
  if (resourceSection_ < 0) return error = "the module has no resource section", false;
  // No other directory may point into the resource section: its bytes go.
  const PeSection& resources = sections_[size_t(resourceSection_)];
  // The section's memory range ends at the larger of its virtual and raw sizes.
  const uint32_t resourceEnd = resources.virtualAddress + std::max(resources.virtualSize, resources.rawSize);
  for (uint32_t i = 0; i < directoryCount_; i++) {
    // The resource directory itself is skipped; any other nonzero directory address inside the
    // resource range is refused.
    if (i == PeResourceDirectory || directoryRva_[i] == 0) continue;
    if (directoryRva_[i] >= resources.virtualAddress && directoryRva_[i] < resourceEnd)
      return error = "the module's resource section holds other data", false;
  }
  // In place when every section behind it (in memory and in the file) is
  // the base relocation table alone.
  uint32_t relocations = 0, relocationSize = 0;
  // In place is kept only while each section after the resources has the relocation directory's
  // address and the name ".reloc" and does not have file bytes before the resources.
  directory(PeRelocationDirectory, relocations, relocationSize);
  inPlace_ = true;
  for (size_t i = size_t(resourceSection_) + 1; i < sections_.size(); i++) {
    const PeSection& s = sections_[i];
    const bool onlyRelocations = relocations == s.virtualAddress && s.name == ".reloc";
    if (!onlyRelocations || (s.rawSize != 0 && s.rawOffset < resources.rawOffset)) inPlace_ = false;
  }
  // An earlier section whose file bytes lie after the resources also forces the new-section plan,
  // because the in-place copy keeps only the file bytes in front of the resource section.
  for (size_t i = 0; i < size_t(resourceSection_); i++)
    if (sections_[i].rawSize != 0 && sections_[i].rawOffset > resources.rawOffset) inPlace_ = false;
  if (inPlace_) {
    // In place, the resources keep their address.
    plannedAddress_ = resources.virtualAddress;
  } else {
    const PeSection& last = sections_.back();
    // The new section goes after the last section's end, rounded up to section alignment. For
    // example, a last section at 0x5000 with size 0x234 and alignment 0x1000 gives 0x6000.
    plannedAddress_ = alignUp(last.virtualAddress + std::max(last.virtualSize, last.rawSize), sectionAlignment_);
    // Room for one more section header in front of the first section's bytes.
    size_t firstRaw = sizeOfHeaders_;
    for (const PeSection& s : sections_)
      if (s.rawSize != 0) firstRaw = std::min<size_t>(firstRaw, s.rawOffset);
    // For example, a table at 0x178 with 4 sections needs 0x178 + 40 * 5 = 0x240 to be no more
    // than firstRaw.
    if (sectionTableOffset_ + kSectionHeaderSize * (sections_.size() + 1) > firstRaw)
      return error = "the module's headers have no room for another section", false;
  }
  return true;
}

// Needs planResources to have succeeded on this same parsed file. The result is built in out and
// swapped into file only at the end.
bool PeImage::replaceResources(std::vector<uint8_t>& file, const std::vector<uint8_t>& resourceData,
                               std::string& error) const {
  if (resourceSection_ < 0) return error = "the resources were not planned", false;
  // The 1 GiB cap keeps the 32-bit size and alignUp from overflowing.
  if (resourceData.size() > (1u << 30)) return error = "the resources are too large", false;
  std::vector<PeSection> sections = sections_;
  const uint32_t dataSize = static_cast<uint32_t>(resourceData.size());
  const uint32_t rawSize = alignUp(dataSize, fileAlignment_);
  // The overlay is copied out before the rebuild and appended after the new image.
  const std::vector<uint8_t> overlay(file.begin() + static_cast<std::ptrdiff_t>(imageEnd_), file.end());
  std::vector<uint8_t> out;
  uint32_t relocations = 0, relocationSize = 0;
  directory(PeRelocationDirectory, relocations, relocationSize);
  uint32_t newRelocations = relocations;
  int64_t initializedChange = 0;

  // The section bytes in file order, each at its new offset.
  auto copySection = [&](PeSection& s, const uint8_t* bytes, uint32_t count, uint32_t raw) {
    // Pads the output to file alignment and records the new raw offset, or 0 when raw is 0. It
    // then copies count bytes and zero-fills the rest up to raw.
    out.resize(alignUp(static_cast<uint32_t>(out.size()), fileAlignment_), 0);
    s.rawOffset = raw == 0 ? 0 : static_cast<uint32_t>(out.size());
    s.rawSize = raw;
    out.insert(out.end(), bytes, bytes + count);
    out.resize(out.size() + (raw - count), 0);
  };
  PeSection& old = sections[size_t(resourceSection_)];
  // SizeOfInitializedData changes by the difference between the new and old resource raw sizes.
  initializedChange -= old.rawSize;
  initializedChange += rawSize;
  if (inPlace_) {
    // Everything in front of the resource section's bytes stays as it is.
    out.assign(file.begin(), file.begin() + old.rawOffset);
    copySection(old, resourceData.data(), dataSize, rawSize);
    old.virtualSize = dataSize;
    // Each later section moves to the next aligned address after the one before it. For example,
    // resources at 0x8000 growing to 0x1500 bytes with 0x1000 alignment put the next section at
    // 0xA000.
    uint32_t nextAddress = alignUp(old.virtualAddress + dataSize, sectionAlignment_);
    for (size_t i = size_t(resourceSection_) + 1; i < sections.size(); i++) {
      PeSection& s = sections[i];
      const PeSection& was = sections_[i];
      // The relocation directory address follows its section to the section's new address.
      if (relocations == was.virtualAddress) newRelocations = nextAddress;
      s.virtualAddress = nextAddress;
      copySection(s, file.data() + was.rawOffset, was.rawSize, was.rawSize);
      nextAddress = alignUp(s.virtualAddress + std::max(s.virtualSize, s.rawSize), sectionAlignment_);
    }
  } else {
    // The old section keeps its addresses, zeros in memory, no bytes in the
    // file; a new last section holds the resources.
    std::vector<size_t> order;
    // Every section with file bytes, except the old resources, is recopied in file order, which
    // closes the gap left by the old resource bytes.
    for (size_t i = 0; i < sections.size(); i++)
      if (sections[i].rawSize != 0 && i != size_t(resourceSection_)) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sections_[a].rawOffset < sections_[b].rawOffset; });
    // Header bytes are kept up to the earliest section bytes, capped at SizeOfHeaders;
    // planResources checked that this range has room for the extra header.
    size_t headerEnd = sizeOfHeaders_;
    for (size_t i : order) headerEnd = std::min<size_t>(headerEnd, sections_[i].rawOffset);
    out.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    for (size_t i : order) copySection(sections[i], file.data() + sections_[i].rawOffset, sections_[i].rawSize,
                                       sections_[i].rawSize);
    PeSection added;
    added.name = ".rsrc";
    added.characteristics = old.characteristics;
    added.virtualAddress = plannedAddress_;
    added.virtualSize = dataSize;
    copySection(added, resourceData.data(), dataSize, rawSize);
    old.name = ".oldrsrc";
    // With no file bytes but its virtual size unchanged, the old range stays reserved in memory.
    old.rawOffset = 0;
    old.rawSize = 0;
    old.characteristics &= ~kInitializedData;
    old.characteristics |= 0x00000080;  // uninitialized data: zeros in memory
    sections.push_back(added);
  }
  // The overlay goes after the last section's bytes, as it did in the input.
  out.insert(out.end(), overlay.begin(), overlay.end());

  // Headers: the section table, the counts and sizes, the directories.
  put16(out, peOffset_ + 6, static_cast<uint32_t>(sections.size()));
  for (size_t i = 0; i < sections.size(); i++) {
    const size_t s = sectionTableOffset_ + kSectionHeaderSize * i;
    const PeSection& section = sections[i];
    // A slot past the old table is zeroed whole, so no stale bytes remain in the fields not
    // written below.
    if (i >= sections_.size()) std::memset(&out[s], 0, kSectionHeaderSize);
    std::memset(&out[s], 0, 8);
    std::memcpy(&out[s], section.name.data(), std::min<size_t>(section.name.size(), 8));
    put32(out, s + 8, section.virtualSize);
    put32(out, s + 12, section.virtualAddress);
    put32(out, s + 16, section.rawSize);
    put32(out, s + 20, section.rawOffset);
    put32(out, s + 36, section.characteristics);
  }
  const PeSection& last = sections.back();
  // SizeOfImage is the end of the highest section, rounded up to section alignment.
  put32(out, optionalOffset_ + 56,
        alignUp(last.virtualAddress + std::max(last.virtualSize, last.rawSize), sectionAlignment_));
  // The adjusted size is clamped at zero rather than allowed to wrap.
  const int64_t initialized = int64_t(get32(out, optionalOffset_ + 8)) + initializedChange;
  put32(out, optionalOffset_ + 8, static_cast<uint32_t>(std::max<int64_t>(initialized, 0)));
  // The resource directory gets plannedAddress_ and the unpadded data size.
  put32(out, directoriesOffset_ + 8 * PeResourceDirectory, plannedAddress_);
  put32(out, directoriesOffset_ + 8 * PeResourceDirectory + 4, dataSize);
  // The relocation entry is rewritten only when the module has one.
  if (relocations != 0) put32(out, directoriesOffset_ + 8 * PeRelocationDirectory, newRelocations);
  // The checksum is computed last, over the finished bytes, with its own field skipped.
  put32(out, optionalOffset_ + 64, peChecksum(out.data(), out.size(), optionalOffset_ + 64));
  file.swap(out);
  return true;
}

// Sums little-endian 16-bit words with the carry folded back in, folds once more, then adds the
// byte count. An odd last byte counts as a word with a zero high byte. For example, bytes FF FF 02
// 00 fold to 0x0002, plus size 4 gives 6.
uint32_t peChecksum(const uint8_t* file, size_t size, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = file[i] | (i + 1 < size ? uint32_t(file[i + 1]) << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + size);
}

}  // namespace qbx::pack
