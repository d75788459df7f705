/*
 * Builds each block's bytes in a Bytes buffer and hands them to a ByteSink. The put helpers append
 * little-endian fields, putHead leaves the checksum and size as zero, and finishHeader fills them
 * in last, or with HeaderDamage values. writeHeader then writes the block, first salting and
 * encrypting it when an encryptor is set and the block lies far enough past the signature. A
 * streamed entry gets a provisional header from beginEntry, which finishEntry rebuilds and
 * overwrites in place once appendData has counted the packed bytes. The first error is kept in
 * error_, and every failing call returns false.
 */
#include "qbxpack/archive_writer.h"

#include <cstring>

#include "crypto/crc32.h"
#include "qbxpack/wide_name_encoder.h"

namespace qbx::pack {
namespace {

void put8(Bytes& out, uint8_t v) { out.push_back(v); }
// Little-endian: put16(out, 0x1234) appends 0x34 and then 0x12.
void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set16(Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Head with checksum and size left for finishHeader.
void putHead(Bytes& out, uint8_t type, uint16_t flags) {
  // Seven-byte head: checksum at offset 0, type at 2, flags at 3 and header size at 5. These are
  // the offsets finishHeader patches with set16.
  put16(out, 0);
  put8(out, type);
  put16(out, flags);
  put16(out, 0);
}

// Fills in size and checksum (over checkedSize bytes, the whole header when
// 0) and applies the damage asked for.
bool finishHeader(Bytes& header, size_t checkedSize, const HeaderDamage& damage, std::string& error) {
  // The header size field is 16 bits, so a longer header cannot be described.
  if (header.size() > 0xFFFF) {
    error = "header larger than 65535 bytes";
    return false;
  }
  // The size goes in before the checksum is computed, because the checksum covers offset 2 onward
  // and so includes the size at offset 5.
  set16(header, 5, damage.size ? *damage.size : static_cast<uint16_t>(header.size()));
  uint16_t checksum = headerChecksum(header.data(), checkedSize ? checkedSize : header.size());
  set16(header, 0, damage.checksum ? *damage.checksum : checksum);
  return true;
}

// Number of fraction bytes needed to keep the fraction exact.
int fractionBytesNeeded(uint32_t fraction) {
  // The fraction is stored high-order first, so only trailing zero bytes can be dropped. For
  // 0x123400 the low byte is zero and 0x3400 is not, giving 2 bytes (0x12, 0x34).
  if (fraction & 0xFF) return 3;
  if (fraction & 0xFF00) return 2;
  if (fraction & 0xFF0000) return 1;
  return 0;
}

void putTimes(Bytes& out, const ExtendedTimesSpec& times) {
  const TimeField* fields[4] = {&times.modified, &times.created, &times.accessed, &times.archived};
  uint16_t mask = 0;
  int counts[4] = {};
  for (int i = 0; i < 4; i++) {
    const TimeField& t = *fields[i];
    if (!t.present) continue;
    // An explicit count is capped at 3. With -1, the count is derived from the fraction's low 24
    // bits.
    int n = t.fractionBytes >= 0 ? (t.fractionBytes > 3 ? 3 : t.fractionBytes)
                                 : fractionBytesNeeded(t.fraction & 0xFFFFFF);
    counts[i] = n;
    // Each time gets four bits: 8 for present, 4 for addSecond, plus the byte count. Modified sits
    // in the top nibble, so a modified time with addSecond and 2 bytes gives 0xE000.
    uint16_t group = static_cast<uint16_t>(8 | (t.addSecond ? 4 : 0) | n);
    mask |= static_cast<uint16_t>(group << (12 - 4 * i));
  }
  put16(out, mask);
  for (int i = 0; i < 4; i++) {
    const TimeField& t = *fields[i];
    if (!t.present) continue;
    // Modified has no time of its own here; it uses the header's dosTime.
    if (i > 0) put32(out, t.dosTime);
    int n = counts[i];
    // The j-th byte stored is the fraction's byte at bit 8 * (j + 3 - n).
    for (int j = 0; j < n; j++) put8(out, static_cast<uint8_t>(t.fraction >> (8 * (j + 3 - n))));
  }
}

}  // namespace

const Bytes& archiveSignature() {
  static const Bytes signature = {0x51, 0x62, 0x78, 0x21, 0x1A, 0x07, 0x00};
  return signature;
}

uint16_t headerChecksum(const uint8_t* header, size_t size) {
  // Below 3 bytes there is nothing past offset 2 to cover, so the result is 0.
  if (size < 3) return 0;
  // The CRC is finished by inversion, and the cast keeps its low 16 bits.
  return static_cast<uint16_t>(~Crc32::update(0xFFFFFFFFu, header + 2, size - 2));
}

// ---- sinks -----------------------------------------------------------------

bool MemorySink::write(const uint8_t* data, size_t size) {
  bytes.insert(bytes.end(), data, data + size);
  return true;
}

bool MemorySink::overwrite(uint64_t offset, const uint8_t* data, size_t size) {
  // Only bytes already written can be replaced; the buffer never grows here.
  if (offset + size > bytes.size()) return false;
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

FileSink::~FileSink() { close(); }

bool FileSink::open(const std::string& path) {
  close();
  // "w+b" truncates any existing file and allows seeking back, which overwrite needs.
  file_ = std::fopen(path.c_str(), "w+b");
  position_ = 0;
  failed_ = file_ == nullptr;
  return file_ != nullptr;
}

bool FileSink::close() {
  // Closing an already closed sink still reports an earlier failure.
  if (file_ == nullptr) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool FileSink::write(const uint8_t* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  // failed_ is sticky: once a write fails, later writes return false without writing.
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  position_ += size;
  return !failed_;
}

bool FileSink::overwrite(uint64_t offset, const uint8_t* data, size_t size) {
  if (file_ == nullptr || failed_ || offset + size > position_) return false;
  // After patching, the file position returns to the end so the next write appends.
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(data, 1, size, file_) != size ||
      std::fseek(file_, 0, SEEK_END) != 0)
    failed_ = true;
  return !failed_;
}

// ---- helpers -----------------------------------------------------------------

EntrySpec commentSpec(bool utf16) {
  EntrySpec desc;
  desc.type = ServiceBlock;
  desc.name = "CMT";
  desc.neededVersion = 29;
  // The UTF-16 choice is carried in the attributes field.
  desc.attributes = utf16 ? kCommentIsUtf16 : 0;
  return desc;
}

Bytes utf16Bytes(const std::u16string& text) {
  Bytes out;
  // Each code unit becomes two little-endian bytes, with no terminator or byte-order mark.
  for (char16_t unit : text) put16(out, unit);
  return out;
}

// ---- the writer ----------------------------------------------------------------

bool ArchiveWriter::fail(const std::string& message) {
  // Only the first message is kept; later failures still return false.
  if (error_.empty()) error_ = message;
  return false;
}

bool ArchiveWriter::writeRaw(const uint8_t* data, size_t size) {
  if (!sink_.write(data, size)) return fail("write failed");
  return true;
}

bool ArchiveWriter::writeSignature() {
  // Bytes written raw before the signature (such as a module) are not part of the archive. The
  // encryption threshold in writeHeader is measured from this offset.
  archiveOffset_ = sink_.position();
  return writeRaw(archiveSignature());
}

bool ArchiveWriter::writeHeader(Bytes header) {
  lastHeaderOffset_ = sink_.position();
  // Only blocks starting kEncryptedBlocksStart bytes or more past the signature are encrypted, so
  // the signature itself stays plain.
  if (encryptor_ != nullptr && lastHeaderOffset_ >= archiveOffset_ + kEncryptedBlocksStart) {
    uint8_t salt[8];
    encryptor_->makeSalt(salt);
    // Pads with zeros up to a multiple of 16, for example 29 bytes to 32. The size field
    // finishHeader already set keeps the unpadded length.
    header.resize((header.size() + 15) & ~size_t{15}, 0);
    encryptor_->encrypt(salt, header.data(), header.size());
    // The 8-byte salt goes in front of the encrypted header.
    if (!writeRaw(salt, 8)) return false;
  }
  return writeRaw(header);
}

bool ArchiveWriter::writeMainHeader(const MainSpec& desc) {
  Bytes header;
  uint16_t flags = desc.flags;
  if (desc.encryptionVersion) flags |= MainHasEncryptionVersion;
  if (!desc.oldComment.empty()) flags |= MainOldComment;
  putHead(header, MainBlock, flags);
  put16(header, desc.reserved1);
  put32(header, desc.reserved2);
  if (desc.encryptionVersion) put8(header, *desc.encryptionVersion);
  size_t checked = 0;
  if (!desc.oldComment.empty()) {
    // The reader reads only the 13 fixed bytes of such a main header; the
    // checksum covers those.
    checked = kMainFixedSize;
    // The old comment is a complete nested block: its own head, unpacked size, version, method, a
    // 16-bit CRC of the text, and then the text.
    Bytes block;
    putHead(block, OldCommentBlock, 0);
    put16(block, static_cast<uint16_t>(desc.oldComment.size()));  // unpacked size
    put8(block, 15);                                               // version
    put8(block, kMethodStored);
    put16(block, static_cast<uint16_t>(~Crc32::update(0xFFFFFFFFu, desc.oldComment.data(),
                                                      desc.oldComment.size())));
    block.insert(block.end(), desc.oldComment.begin(), desc.oldComment.end());
    // The nested block is checksummed over the same fixed length as the main header and is never
    // damaged.
    if (!finishHeader(block, kMainFixedSize, HeaderDamage{}, error_)) return false;
    header.insert(header.end(), block.begin(), block.end());
  }
  if (!finishHeader(header, checked, desc.damage, error_)) return false;
  return writeHeader(std::move(header));
}

bool ArchiveWriter::buildEntryHeader(const EntrySpec& desc, uint64_t packedSize, uint64_t unpackedSize,
                                     uint32_t dataCrc, Bytes& header, std::string& error) {
  uint16_t flags = desc.flags;
  // High sizes are used when forced or when either size exceeds 32 bits. An unknown unpacked size
  // does not count toward this.
  bool high = desc.forceHighSizes || packedSize > 0xFFFFFFFFu ||
              (!desc.unknownSize && unpackedSize > 0xFFFFFFFFu);
  if (high) flags |= HighSizes;
  if (desc.salt) flags |= HasSalt;
  if (desc.times) flags |= ExtendedTimes;
  if (!desc.fileComment.empty()) flags |= HasComment;

  // The name field.
  Bytes name(desc.name.begin(), desc.name.end());
  switch (desc.nameForm) {
    case NameForm::Narrow:
    case NameForm::Raw:
      break;
    case NameForm::Utf8:
      flags |= WideName;
      break;
    case NameForm::NarrowPackedWide: {
      flags |= WideName;
      // A zero byte separates the narrow name from the packed wide form.
      name.push_back(0);
      Bytes packed = encodeWideName(desc.name, desc.wideName).bytes;
      name.insert(name.end(), packed.begin(), packed.end());
      break;
    }
  }
  if (name.size() > 0xFFFF) {
    error = "name field longer than 65535 bytes";
    return false;
  }

  header.clear();
  putHead(header, desc.type, flags);
  // Only the low 32 bits go here; the high halves follow the attributes when high is set.
  put32(header, static_cast<uint32_t>(packedSize));
  put32(header, desc.unknownSize && !high ? 0xFFFFFFFFu : static_cast<uint32_t>(unpackedSize));
  put8(header, desc.hostSystem);
  put32(header, dataCrc);
  put32(header, desc.dosTime);
  put8(header, desc.neededVersion);
  put8(header, desc.method);
  put16(header, static_cast<uint16_t>(name.size()));
  put32(header, desc.attributes);
  if (high) {
    put32(header, static_cast<uint32_t>(packedSize >> 32));
    put32(header, static_cast<uint32_t>(unpackedSize >> 32));
  }
  header.insert(header.end(), name.begin(), name.end());
  header.insert(header.end(), desc.serviceData.begin(), desc.serviceData.end());
  if (desc.salt) header.insert(header.end(), desc.salt->begin(), desc.salt->end());
  if (desc.times) putTimes(header, *desc.times);
  size_t checked = 0;
  if (!desc.fileComment.empty()) {
    // The checksum stops before the comment, so the comment bytes are never covered by it.
    checked = header.size();
    header.insert(header.end(), desc.fileComment.begin(), desc.fileComment.end());
  }
  return finishHeader(header, checked, desc.damage, error);
}

bool ArchiveWriter::writeEntry(const EntrySpec& desc, const uint8_t* data, size_t size) {
  if (streaming_) return fail("an entry is being streamed");
  // Overrides carry the sizes and CRC of a compressed entry; without them the entry is treated as
  // stored.
  uint64_t packed = desc.packedSize ? *desc.packedSize : size;
  uint64_t unpacked = desc.unpackedSize ? *desc.unpackedSize : size;
  uint32_t crc = desc.dataCrc ? *desc.dataCrc : ~Crc32::update(0xFFFFFFFFu, data, size);
  Bytes header;
  std::string error;
  if (!buildEntryHeader(desc, packed, unpacked, crc, header, error)) return fail(error);
  // If the header fails to write, the data is not written.
  return writeHeader(std::move(header)) && writeRaw(data, size);
}

bool ArchiveWriter::beginEntry(const EntrySpec& desc) {
  if (streaming_) return fail("an entry is being streamed");
  // finishEntry rewrites the header as plain bytes at its recorded offset, which a salted,
  // encrypted header could not take.
  if (encryptor_ != nullptr) return fail("streamed entries need plain headers");
  Bytes header;
  std::string error;
  // The reserved unpacked size decides now whether high sizes are present, and so fixes the
  // header's length.
  uint64_t unpacked = desc.unpackedSize ? *desc.unpackedSize : 0;
  if (!buildEntryHeader(desc, 0, unpacked, 0, header, error)) return fail(error);
  streamSpec_ = desc;
  // The offset is taken before writeHeader; with no encryptor, no salt comes before the header.
  streamHeaderOffset_ = sink_.position();
  streamPacked_ = 0;
  streaming_ = true;
  return writeHeader(std::move(header));
}

bool ArchiveWriter::appendData(const uint8_t* data, size_t size) {
  if (!streaming_) return fail("no entry is being streamed");
  streamPacked_ += size;
  return writeRaw(data, size);
}

bool ArchiveWriter::finishEntry(uint64_t unpackedSize, uint32_t dataCrc) {
  if (!streaming_) return fail("no entry is being streamed");
  // Cleared first, so a new entry can begin even if this finish fails.
  streaming_ = false;
  Bytes first, header;
  std::string error;
  uint64_t reserved = streamSpec_.unpackedSize ? *streamSpec_.unpackedSize : 0;
  // Rebuilding the provisional header shows its length. If the real sizes need high sizes that
  // were not reserved, the new header is 8 bytes longer and cannot overwrite it. For example,
  // reserving 0 and then streaming 5 GiB fails this way.
  if (!buildEntryHeader(streamSpec_, 0, reserved, 0, first, error) ||
      !buildEntryHeader(streamSpec_, streamPacked_, unpackedSize, dataCrc, header, error))
    return fail(error);
  if (header.size() != first.size())
    return fail("entry grew past 4 GiB without high sizes reserved");
  if (!sink_.overwrite(streamHeaderOffset_, header.data(), header.size()))
    return fail("cannot rewrite the entry header");
  return true;
}

bool ArchiveWriter::writeComment(const Bytes& text, bool utf16) {
  return writeEntry(commentSpec(utf16), text);
}

bool ArchiveWriter::writeGeneric(const GenericSpec& desc) {
  Bytes header;
  uint16_t flags = desc.flags;
  if (desc.withDataSize) flags |= HasDataSize;
  putHead(header, desc.type, flags);
  if (desc.withDataSize)
    put32(header, desc.dataSizeOverride ? *desc.dataSizeOverride : static_cast<uint32_t>(desc.data.size()));
  header.insert(header.end(), desc.body.begin(), desc.body.end());
  if (!finishHeader(header, 0, desc.damage, error_)) return false;
  return writeHeader(std::move(header)) && writeRaw(desc.data);
}

bool ArchiveWriter::writeEnd(const EndSpec& desc) {
  Bytes header;
  uint16_t flags = desc.flags;
  if (desc.dataCrc) flags |= EndHasDataCrc;
  if (desc.volumeNumber) flags |= EndHasVolumeNumber;
  putHead(header, EndBlock, flags);
  // The CRC precedes the volume number, each present only with its flag.
  if (desc.dataCrc) put32(header, *desc.dataCrc);
  if (desc.volumeNumber) put16(header, *desc.volumeNumber);
  if (!finishHeader(header, 0, desc.damage, error_)) return false;
  return writeHeader(std::move(header));
}

}  // namespace qbx::pack
