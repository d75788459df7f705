// Writing an archive as a set of volume files of a given size.
//
// The first volume holds the module (for an installer), the signature, the
// main header and the script; every further volume starts with the signature
// and a main header with the same flags. An entry that does not fit in the
// room left is split: each part has its own header with the entry's name,
// sizes of the whole entry and times; every part but the first carries
// ContinuedFromPrevious, every part but the last ContinuesInNext and, as
// dataCrc, the CRC-32 of the packed bytes of that part; the last part carries
// the CRC-32 of the whole unpacked data. A volume the set goes on from ends
// with an End block with NextVolume and its volume number (0 for the first).
//
// Names: new style "name.part1.exe", "name.part2.qbx" ... (the first volume
// keeps the archive's extension, the others get ".qbx"); old style
// "name.exe" or "name.qbx", then "name.q00", "name.q01" ... Both are made by
// the modules' own rule for the next volume, so that they find the set.
//
// The volume size counts the archive's bytes: the first volume of an
// installer is larger by the module in front of it.
//
// Without a volume size the writer writes one file, as an unsplit archive.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qbxpack/archive_writer.h"

namespace qbx::pack {

// The name of the first volume of a set made from the archive name.
std::string firstVolumeName(const std::string& archive, bool oldNames);
// The name of the volume after `current`.
std::string nextVolumeName(const std::string& current, bool oldNames);

// "100000", "64k", "1.5m", "2g" (k = 1024): the size in bytes, 0 when the
// text is not a size.
uint64_t parseVolumeSize(const std::string& text);

class VolumeWriter {
 public:
  // volumeSize 0: a single file named `archive`.
  VolumeWriter(uint64_t volumeSize, bool oldNames) : volumeSize_(volumeSize), oldNames_(oldNames) {}
  ~VolumeWriter();
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  // Creates the first volume: the module (may be empty), the signature and
  // the main header. MainVolume and, for new names, MainNewVolumeNaming are
  // added to the flags of a set. The encryptor (may be null) encrypts the
  // headers after the main header of every volume.
  bool open(const std::string& archive, const Bytes& module, const MainSpec& main,
            HeaderEncryptor* encryptor);
  // Writes an entry with all its packed data (desc holds the unpacked size
  // and the CRC of the unpacked data), split over volumes when splittable;
  // a block that may not be split starts a new volume when it does not fit.
  bool writeEntry(const EntrySpec& desc, const Bytes& packed, bool splittable = true);
  // The writer of the current volume (for streaming into an unsplit archive).
  ArchiveWriter& writer() { return *writer_; }
  // Ends the last volume and closes it.
  bool finish();
  // Removes every file written so far.
  void abandon();

  const std::vector<std::string>& names() const { return names_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& message);
  bool startVolume(const std::string& name, const Bytes& module);
  bool nextVolume();
  bool closeVolume(bool last);
  // Header bytes a part takes in the file (with the salt and padding of an
  // encrypted header).
  bool headerBytes(const EntrySpec& desc, uint64_t packedSize, uint64_t& size);
  // Bytes left in the current volume before its End block.
  uint64_t room() const;

  uint64_t volumeSize_;
  bool oldNames_;
  MainSpec main_;
  HeaderEncryptor* encryptor_ = nullptr;
  std::unique_ptr<FileSink> sink_;
  std::unique_ptr<ArchiveWriter> writer_;
  uint64_t dataStart_ = 0;  // where the current volume's first entry starts
  std::vector<std::string> names_;
  std::string error_;
};

}  // namespace qbx::pack
