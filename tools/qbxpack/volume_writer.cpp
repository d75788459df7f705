/*
 * Writes an archive as a series of volume files. open creates the first volume, and writeEntry
 * places each entry in the room left, either splitting it or moving it to a new volume. finish
 * writes the final End block. Each volume gets a fresh FileSink and ArchiveWriter, and nextVolume
 * pairs closeVolume with startVolume, taking the next name from the last entry in names_. Only the
 * first failure message is kept in error_.
 */
#include "qbxpack/volume_writer.h"

#include <cstdio>
#include <cstdlib>

#include "archive/volume_names.h"
#include "crypto/crc32.h"
#include "platform/limits.h"
#include "platform/text.h"

namespace qbx::pack {

namespace {

// An End block with NextVolume and a volume number, encrypted: salt plus
// one 16-byte block.
constexpr uint64_t kEndReserve = 8 + 16;
// A part smaller than this is not worth its header: the entry starts in the
// next volume instead.
constexpr uint64_t kSmallestPart = 64;

// Index where the file name begins, so that naming touches only the last path component; 0 when
// there is no slash.
size_t fileNameStart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string firstVolumeName(const std::string& archive, bool oldNames) {
  if (oldNames) return archive;
  size_t start = fileNameStart(archive);
  size_t dot = archive.find_last_of('.');
  // A dot before start belongs to a directory, so "d.v/arc" gives "d.v/arc.part1.qbx", while
  // "a/x.exe" gives "a/x.part1.exe".
  if (dot == std::string::npos || dot < start) return archive + ".part1.qbx";
  return archive.substr(0, dot) + ".part1" + archive.substr(dot);
}

std::string nextVolumeName(const std::string& current, bool oldNames) {
  size_t start = fileNameStart(current);
  char name[kPathSize];
  // Only the file name is advanced, inside a kPathSize buffer, and then the directory prefix is
  // put back.
  copyText(name, current.c_str() + start, kPathSize);
  advanceVolumeName(name, kPathSize, oldNames);
  return current.substr(0, start) + name;
}

uint64_t parseVolumeSize(const std::string& text) {
  // The leading digit check rejects signs, spaces and a leading dot, which strtod would accept.
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  std::string suffix(end);
  double scale = 1;
  if (suffix == "k" || suffix == "K") scale = 1024.0;
  else if (suffix == "m" || suffix == "M") scale = 1024.0 * 1024;
  else if (suffix == "g" || suffix == "G") scale = 1024.0 * 1024 * 1024;
  else if (!suffix.empty()) return 0;
  double bytes = value * scale;
  // The negated test also catches NaN. For example, "1.5m" gives 1.5 * 1048576 = 1572864 bytes.
  if (!(bytes >= 1) || bytes > 1e18) return 0;
  return static_cast<uint64_t>(bytes);
}

VolumeWriter::~VolumeWriter() {
  if (sink_) sink_->close();
}

bool VolumeWriter::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  return false;
}

bool VolumeWriter::open(const std::string& archive, const Bytes& module, const MainSpec& main,
                        HeaderEncryptor* encryptor) {
  main_ = main;
  if (volumeSize_ != 0) {
    main_.flags |= MainVolume;
    if (!oldNames_) main_.flags |= MainNewVolumeNaming;
  }
  encryptor_ = encryptor;
  return startVolume(volumeSize_ != 0 ? firstVolumeName(archive, oldNames_) : archive, module);
}

bool VolumeWriter::startVolume(const std::string& name, const Bytes& module) {
  sink_ = std::make_unique<FileSink>();
  writer_ = std::make_unique<ArchiveWriter>(*sink_);
  if (!sink_->open(name)) return fail("cannot create \"" + name + "\"");
  names_.push_back(name);
  if (!module.empty() && !writer_->writeRaw(module)) return fail("cannot write \"" + name + "\"");
  if (!writer_->writeSignature() || !writer_->writeMainHeader(main_))
    return fail("cannot write \"" + name + "\"");
  writer_->setHeaderEncryptor(encryptor_);
  dataStart_ = sink_->position();
  // Room is counted from the archive offset, so a module in front of the archive is not charged. A
  // size that cannot hold the headers, the End block and one smallest part fails here, instead of
  // writeEntry moving on to new volumes without end.
  if (volumeSize_ != 0 && dataStart_ - writer_->archiveOffset() + kEndReserve + kSmallestPart > volumeSize_)
    return fail("the volume size " + std::to_string(volumeSize_) + " leaves no room for data in \"" + name +
                "\"");
  return true;
}

bool VolumeWriter::closeVolume(bool last) {
  EndSpec end;
  if (!last) end.flags |= EndNextVolume;
  // startVolume has already pushed this volume's name, so the first volume gets number 0.
  if (volumeSize_ != 0) end.volumeNumber = static_cast<uint16_t>(names_.size() - 1);
  bool ok = writer_->writeEnd(end);
  if (!ok) fail("\"" + names_.back() + "\": " + writer_->error());
  // The sink is closed even when writeEnd failed; its own error is reported only if writeEnd
  // succeeded.
  if (!sink_->close() && ok) ok = fail("cannot write \"" + names_.back() + "\"");
  return ok;
}

bool VolumeWriter::nextVolume() {
  // Volume numbers are stored in 16 bits.
  if (names_.size() >= 0xFFFF) return fail("more than 65535 volumes: choose a larger volume size");
  if (!closeVolume(false)) return false;
  return startVolume(nextVolumeName(names_.back(), oldNames_), {});
}

bool VolumeWriter::finish() { return closeVolume(true); }

void VolumeWriter::abandon() {
  if (sink_) sink_->close();
  // This includes the volume still in progress. Clearing names_ makes a second call a no-op.
  for (const std::string& name : names_) std::remove(name.c_str());
  names_.clear();
}

uint64_t VolumeWriter::room() const {
  if (volumeSize_ == 0) return UINT64_MAX;
  uint64_t used = sink_->position() - writer_->archiveOffset() + kEndReserve;
  // kEndReserve counts as used, so any part that fits still leaves room for the End block.
  return used >= volumeSize_ ? 0 : volumeSize_ - used;
}

bool VolumeWriter::headerBytes(const EntrySpec& desc, uint64_t packedSize, uint64_t& size) {
  Bytes header;
  std::string message;
  if (!ArchiveWriter::buildEntryHeader(desc, packedSize, desc.unpackedSize.value_or(packedSize),
                                       desc.dataCrc.value_or(0), header, message))
    return fail(message);
  // An encrypted header takes an 8-byte salt plus its size rounded up to 16, so 37 bytes take 8 +
  // 48 = 56.
  size = encryptor_ != nullptr ? 8 + ((header.size() + 15) & ~size_t{15}) : header.size();
  return true;
}

bool VolumeWriter::writeEntry(const EntrySpec& desc, const Bytes& packed, bool splittable) {
  EntrySpec part = desc;
  if (!part.unpackedSize) part.unpackedSize = packed.size();
  if (!part.dataCrc) part.dataCrc = ~Crc32::update(0xFFFFFFFFu, packed.data(), packed.size());
  const uint32_t wholeCrc = *part.dataCrc;
  // Encrypted data is decrypted in 16-byte blocks: parts end on a block.
  const uint64_t granule = (desc.flags & Encrypted) != 0 ? 16 : 1;
  uint64_t offset = 0;
  for (;;) {
    uint64_t left = packed.size() - offset;
    uint64_t header = 0;
    // The header is measured with the remaining size as its packed size, as if the rest fits.
    if (!headerBytes(part, left, header)) return false;
    uint64_t space = room();
    if (header + left <= space) {
      part.flags &= static_cast<uint16_t>(~ContinuesInNext);
      part.packedSize = left;
      // The last part carries the CRC of the whole entry again, replacing the CRC of the previous
      // part.
      part.dataCrc = wholeCrc;
      if (!writer_->writeEntry(part, packed.data() + offset, left))
        return fail("\"" + names_.back() + "\": " + writer_->error());
      return true;
    }
    // Nothing has been written to this volume yet, so a new volume would not give more room.
    const bool freshVolume = sink_->position() == dataStart_;
    // Example: space 1000, header 60, encrypted gives (940 / 16) * 16 = 928 bytes in this part.
    uint64_t n = space > header ? (space - header) / granule * granule : 0;
    if (!splittable || n < kSmallestPart) {
      if (freshVolume)
        return fail("\"" + desc.name + "\" does not fit into a volume of " + std::to_string(volumeSize_) +
                    " bytes");
      if (!nextVolume()) return false;
      continue;
    }
    part.flags |= ContinuesInNext;
    part.packedSize = n;
    part.dataCrc = ~Crc32::update(0xFFFFFFFFu, packed.data() + offset, n);
    if (!writer_->writeEntry(part, packed.data() + offset, n))
      return fail("\"" + names_.back() + "\": " + writer_->error());
    offset += n;
    // Set only after the first part, so every later part carries it.
    part.flags |= ContinuedFromPrevious;
    if (!nextVolume()) return false;
  }
}

}  // namespace qbx::pack
