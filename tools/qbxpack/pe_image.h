// The layout of a PE32 or PE32+ executable as the packer needs it to give a
// module copy new resources: the headers, the section table, the data
// directories, and the one change it makes: the resource data put in place
// of the old, with every size, address and the checksum kept consistent.
//
// Where the new resources go: the resource section keeps its address and
// grows or shrinks in place when nothing the program's code refers to lies
// behind it (only the base relocations may: they are moved along, which
// changes nothing but their own address). Otherwise the old resource section
// keeps its address range with no bytes in the file (the loader maps zeros
// there) and the new resources become a new last section. Bytes behind the
// image (a translated-message block) stay behind it. A signed executable is
// refused: any change voids its signature, and the certificate table would
// no longer be where it says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::pack {

struct PeSection {
  std::string name;  // up to 8 characters
  uint32_t virtualAddress = 0, virtualSize = 0;
  uint32_t rawOffset = 0, rawSize = 0;
  uint32_t characteristics = 0;
};

enum PeDirectory { PeResourceDirectory = 2, PeCertificateDirectory = 4, PeRelocationDirectory = 5 };

class PeImage {
 public:
  // Reads the headers and the section table of file; false with a reason
  // when it is not a PE32 or PE32+ executable whose headers and sections lie
  // within the bytes.
  bool parse(const std::vector<uint8_t>& file, std::string& error);

  const std::vector<PeSection>& sections() const { return sections_; }
  bool is64() const { return is64_; }
  // A data directory's address and size (0, 0 when the image has none).
  void directory(int index, uint32_t& rva, uint32_t& size) const;
  // The file offset of the bytes at rva, false unless [rva, rva + length)
  // lies in one section's bytes in the file.
  bool fileOffset(uint32_t rva, uint32_t length, size_t& offset) const;
  // The file bytes the headers and sections span (what follows is not the
  // image's: a translated-message block, an archive).
  size_t imageEnd() const { return imageEnd_; }

  // The address the new resources will have; call before building them (a
  // resource tree holds the addresses of its data).
  bool planResources(std::string& error);
  uint32_t resourceAddress() const { return plannedAddress_; }
  // Puts resourceData (built for resourceAddress()) in place of the old
  // resources in file, the bytes parse() read, and fixes sizes, addresses,
  // the directory and the checksum.
  bool replaceResources(std::vector<uint8_t>& file, const std::vector<uint8_t>& resourceData,
                        std::string& error) const;

 private:
  uint32_t alignUp(uint32_t value, uint32_t alignment) const {
    return (value + alignment - 1) / alignment * alignment;
  }

  bool is64_ = false;
  size_t peOffset_ = 0, optionalOffset_ = 0, optionalSize_ = 0, sectionTableOffset_ = 0;
  uint32_t sectionAlignment_ = 0, fileAlignment_ = 0, sizeOfHeaders_ = 0;
  uint32_t directoryCount_ = 0;
  size_t directoriesOffset_ = 0;
  std::vector<PeSection> sections_;
  std::vector<uint32_t> directoryRva_, directorySize_;
  size_t imageEnd_ = 0;
  // From planResources.
  int resourceSection_ = -1;
  bool inPlace_ = false;
  uint32_t plannedAddress_ = 0;
};

// The PE checksum of file, whose 32-bit checksum field is at checksumOffset
// (that field counts as zero).
uint32_t peChecksum(const uint8_t* file, size_t size, size_t checksumOffset);

}  // namespace qbx::pack
