// The packer's archive writer: writes the signature, the main header, file
// and service sub-block headers with their packed data, generic blocks and
// the end-of-archive block, byte for byte in the layout the reader decodes
// (src/archive/archive_records.h). Tests use it to build fixtures, including
// deliberately broken ones (HeaderDamage, writeRaw, MemorySink::truncate).
//
// Where bytes go is a ByteSink: memory for tests, a file for the CLI.
//
// Packed data: the writer does not compress or encrypt. A stored entry is
// written with writeEntry(desc, data) or streamed with beginEntry /
// appendData / finishEntry. An encoder (LZ, PPM) streams its output the same
// way and sets `method`, `neededVersion` and SolidEntry in the description itself;
// an encrypted entry sets Encrypted and the salt and appends data it has
// already encrypted. Headers are encrypted through setHeaderEncryptor: every
// block that starts 20 bytes or more after the signature is then written as
// an 8-byte salt and the header padded to whole 16-byte blocks.
//
// Volumes: one writer per volume file, each with the signature and a main
// header (MainVolume, and MainNewVolumeNaming for name.partN.qbx names). An
// entry split across volumes is one header per part: every part but the
// first has ContinuedFromPrevious, every part but the last ContinuesInNext
// and, as dataCrc, the CRC-32 of its own packed bytes; the last part carries
// the CRC-32 of the whole unpacked data. A volume that the archive goes on
// from ends with an End block with EndNextVolume.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_records.h"

namespace qbx::pack {

using Bytes = std::vector<uint8_t>;

// The 7 signature bytes (the packer may hold them in one piece; the modules
// may not).
const Bytes& archiveSignature();

// Low 16 bits of the standard CRC-32 of the header bytes from offset 2 on.
uint16_t headerChecksum(const uint8_t* header, size_t size);

// Where the writer's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const uint8_t* data, size_t size) = 0;
  virtual uint64_t position() const = 0;
  // Replaces bytes already written (the sizes of a streamed entry).
  virtual bool overwrite(uint64_t offset, const uint8_t* data, size_t size) = 0;
};

class MemorySink : public ByteSink {
 public:
  bool write(const uint8_t* data, size_t size) override;
  uint64_t position() const override { return bytes.size(); }
  bool overwrite(uint64_t offset, const uint8_t* data, size_t size) override;
  // Cuts the archive short (a truncated download).
  void truncate(size_t size) { if (size < bytes.size()) bytes.resize(size); }
  Bytes bytes;
};

class FileSink : public ByteSink {
 public:
  FileSink() = default;
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool open(const std::string& path);
  // Flushes and closes; false when a write or the close failed.
  bool close();
  bool write(const uint8_t* data, size_t size) override;
  uint64_t position() const override { return position_; }
  bool overwrite(uint64_t offset, const uint8_t* data, size_t size) override;

 private:
  std::FILE* file_ = nullptr;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// Values stored instead of the computed ones, to make broken archives.
struct HeaderDamage {
  std::optional<uint16_t> checksum;  // stored checksum
  std::optional<uint16_t> size;      // stored header size (e.g. below 7)
};

// One of the four extended times.
struct TimeField {
  bool present = false;
  uint32_t dosTime = 0;    // created / accessed / archived (modified uses the header's)
  bool addSecond = false;  // the time is one second after the (even) MS-DOS time
  uint32_t fraction = 0;   // 100-ns units beyond the second, below 2^24
  // Bytes of the fraction stored, high-order first (0 to 3); -1: as few as
  // keep it exact. Low-order bytes that are not stored are lost.
  int fractionBytes = -1;
};

struct ExtendedTimesSpec {
  TimeField modified, created, accessed, archived;
};

enum class NameForm {
  Narrow,            // `name` as OEM bytes
  Utf8,              // `name` as UTF-8 bytes (no zero byte), WideName set
  NarrowPackedWide,  // `name`, a zero byte, `wideName` packed; WideName set
  Raw,               // `name` is the whole field as given; flags as given
};

// A file header (type 0x74) or a service sub-block header (type 0x7A).
struct EntrySpec {
  uint8_t type = FileBlock;
  // Flags of the caller: ContinuedFromPrevious, ContinuesInNext, Encrypted,
  // SolidEntry, DirectoryBits, HasVersion ... The writer adds HighSizes,
  // WideName, HasSalt, ExtendedTimes and HasComment from the fields below.
  uint16_t flags = 0;
  uint8_t hostSystem = 2;
  uint32_t dosTime = 0;
  uint8_t neededVersion = 20;
  uint8_t method = kMethodStored;
  uint32_t attributes = AttributeArchive;
  NameForm nameForm = NameForm::Narrow;
  std::string name;
  std::u16string wideName;  // NarrowPackedWide only
  bool forceHighSizes = false;
  // Without HighSizes: unpackedLow is written as 0xFFFFFFFF (size unknown).
  bool unknownSize = false;
  std::optional<std::array<uint8_t, 8>> salt;
  Bytes serviceData;  // service sub-blocks: the bytes after the name
  std::optional<ExtendedTimesSpec> times;
  // Not empty: HasComment, and these bytes stand inside the header after the
  // decoded fields (not covered by the checksum).
  Bytes fileComment;
  // By default the packed size is the count of data bytes, the unpacked size
  // the same (stored) and the CRC that of the data; set these to override
  // (the unpacked size and CRC of a compressed entry, or broken values).
  std::optional<uint64_t> unpackedSize;
  std::optional<uint64_t> packedSize;
  std::optional<uint32_t> dataCrc;
  HeaderDamage damage;
};

struct MainSpec {
  // MainVolume, MainSolidArchive, MainNewVolumeNaming, MainEncryptedHeaders
  // ...; HasEncryptionVersion and OldComment are added from the fields below.
  uint16_t flags = 0;
  std::optional<uint8_t> encryptionVersion;
  // Not empty: an old-style comment block (type 0x75) with this text is
  // stored inside the main header.
  Bytes oldComment;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  HeaderDamage damage;
};

// Any other block type (OldComment 0x75 included).
struct GenericSpec {
  uint8_t type = 0x76;
  uint16_t flags = 0;          // HasDataSize is added when withDataSize
  bool withDataSize = false;   // a 32-bit data size after the head, `data` after the header
  std::optional<uint32_t> dataSizeOverride;
  Bytes body;                  // header bytes after the head (and the data size)
  Bytes data;                  // bytes after the header
  HeaderDamage damage;
};

struct EndSpec {
  uint16_t flags = 0;  // NextVolume, ZeroTail; the two below add their flags
  std::optional<uint32_t> dataCrc;
  std::optional<uint16_t> volumeNumber;
  HeaderDamage damage;
};

// Encrypts headers for archives with encrypted headers (AES-128 CBC with a
// key derived from the password and the salt, provided by the crypto side).
class HeaderEncryptor {
 public:
  virtual ~HeaderEncryptor() = default;
  virtual void makeSalt(uint8_t salt[8]) = 0;
  // Encrypts size bytes (a multiple of 16) in place, a fresh CBC chain.
  virtual void encrypt(const uint8_t salt[8], uint8_t* data, size_t size) = 0;
};

// The "CMT" sub-block holding an archive comment (stored).
EntrySpec commentSpec(bool utf16);
// The UTF-16 little-endian bytes of a text.
Bytes utf16Bytes(const std::u16string& text);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ByteSink& sink) : sink_(sink) {}

  // Any bytes, e.g. the module in front of the archive. The archive starts
  // at the next writeSignature.
  bool writeRaw(const uint8_t* data, size_t size);
  bool writeRaw(const Bytes& data) { return writeRaw(data.data(), data.size()); }
  bool writeSignature();
  bool writeMainHeader(const MainSpec& desc);
  // A header with all its packed data.
  bool writeEntry(const EntrySpec& desc, const uint8_t* data, size_t size);
  bool writeEntry(const EntrySpec& desc, const Bytes& data) { return writeEntry(desc, data.data(), data.size()); }
  // Streaming: the header is written with the sizes known now (reserve high
  // sizes in the description when they may exceed 32 bits) and patched by
  // finishEntry with the packed size (the bytes appended) and the given
  // unpacked size and CRC. Not with encrypted headers.
  bool beginEntry(const EntrySpec& desc);
  bool appendData(const uint8_t* data, size_t size);
  bool finishEntry(uint64_t unpackedSize, uint32_t dataCrc);
  // A stored "CMT" sub-block with the text (narrow bytes, or UTF-16 LE bytes).
  bool writeComment(const Bytes& text, bool utf16);
  bool writeGeneric(const GenericSpec& desc);
  bool writeEnd(const EndSpec& desc);

  void setHeaderEncryptor(HeaderEncryptor* encryptor) { encryptor_ = encryptor; }

  // Sink offset of the signature, of the last header written, and the first
  // error (empty when none).
  uint64_t archiveOffset() const { return archiveOffset_; }
  uint64_t lastHeaderOffset() const { return lastHeaderOffset_; }
  const std::string& error() const { return error_; }

  // The header bytes for a desc, as they would be written (tests).
  static bool buildEntryHeader(const EntrySpec& desc, uint64_t packedSize, uint64_t unpackedSize,
                               uint32_t dataCrc, Bytes& header, std::string& error);

 private:
  bool fail(const std::string& message);
  bool writeHeader(Bytes header);

  ByteSink& sink_;
  HeaderEncryptor* encryptor_ = nullptr;
  uint64_t archiveOffset_ = 0;
  uint64_t lastHeaderOffset_ = 0;
  std::string error_;
  // The entry being streamed.
  bool streaming_ = false;
  EntrySpec streamSpec_;
  uint64_t streamHeaderOffset_ = 0;
  uint64_t streamPacked_ = 0;
};

}  // namespace qbx::pack
