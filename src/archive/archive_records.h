// The decoded archive records: block heads, the main header, file and
// service sub-block headers, the end-of-archive header, and the constants of
// the on-disk layout they are decoded from.
//
// On disk every block starts with a 7-byte head: checksum (16), type (8),
// flags (16), size (16, the whole header including the head). File (0x74)
// and service (0x7A) headers share one layout:
//
//   0  head            7   11 unpackedLow  4   16 dataCrc      4
//   7  packedLow       4   15 hostSystem   1   20 dosTime      4
//   24 neededVersion   1   25 method       1   26 nameLength   2
//   28 attributes      4   [32 packedHigh 4, 36 unpackedHigh 4]  (HighSizes)
//   name field (nameLength), service data (service blocks), [salt 8],
//   [extended times]
//
// All integers are little-endian. The packer writes exactly this layout
// (tools/qbxpack/archive_writer.h); the reader decodes it.
#pragma once
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/grow_array.h"
#include "platform/limits.h"
#include "platform/time_record.h"

namespace qbx {

// Length of the signature that starts an archive.
constexpr int kSignatureSize = 7;
// Length of the head that starts every block.
constexpr int kBlockHeadSize = 7;
// The fixed part of a file or service header, head included.
constexpr int kEntryFixedSize = 32;
// The main header's fixed part (head, 2 + 4 uninterpreted bytes).
constexpr int kMainFixedSize = 13;
// Offset, from the signature, after which blocks are stored encrypted when
// the archive has encrypted headers (signature 7 + main header 13).
constexpr int kEncryptedBlocksStart = 20;
// A name field longer than this is cut here (the fields after it are read
// from where the cut name ends).
constexpr int kNameFieldLimit = 4095;
// Highest packing method and unpack version this reader understands.
constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;
constexpr uint8_t kNewestUnpackVersion = 36;
// Header encryption versions above this are not supported.
constexpr uint8_t kNewestEncryptionVersion = 36;

enum BlockType : uint8_t {
  MarkerBlock = 0x72,
  MainBlock = 0x73,
  FileBlock = 0x74,
  OldCommentBlock = 0x75,
  ServiceBlock = 0x7A,
  EndBlock = 0x7B,
};

// Flags of a generic block (any type but Main, File, Service and End).
enum GenericFlags : uint16_t {
  HasDataSize = 0x8000,  // a 32-bit data size follows the head
};

// Main header flags the reader uses.
enum MainFlags : uint16_t {
  MainVolume = 0x0001,  // the archive is one volume of a set (not interpreted)
  MainOldComment = 0x0002,
  MainSolidArchive = 0x0008,
  MainNewVolumeNaming = 0x0010,
  MainEncryptedHeaders = 0x0080,
  MainHasEncryptionVersion = 0x0200,
};

// Flags of file and service headers.
enum EntryFlags : uint16_t {
  ContinuedFromPrevious = 0x0001,
  ContinuesInNext = 0x0002,
  Encrypted = 0x0004,
  HasComment = 0x0008,
  SolidEntry = 0x0010,
  DirectoryBits = 0x00E0,
  HighSizes = 0x0100,
  WideName = 0x0200,
  HasSalt = 0x0400,
  HasVersion = 0x0800,
  ExtendedTimes = 0x1000,
};

// Flags of the end-of-archive block.
enum EndFlags : uint16_t {
  EndNextVolume = 0x0001,
  EndHasDataCrc = 0x0002,
  EndZeroTail = 0x0004,
  EndHasVolumeNumber = 0x0008,
};

// Attribute bits (MS-DOS / Windows) the archive layer looks at.
enum EntryAttributes : uint32_t {
  AttributeReadOnly = 0x01,
  AttributeVolumeLabel = 0x08,
  AttributeDirectory = 0x10,
  AttributeArchive = 0x20,
};

// Host systems whose attributes are MS-DOS / Windows bits are 0 to 2.
constexpr uint8_t kLastDosHost = 2;
// Above this host, the reader replaces attributes while decoding.
constexpr uint8_t kLastKnownHost = 5;
// Bit 0 of a "CMT" sub-block's attributes: the text is UTF-16 little-endian.
constexpr uint32_t kCommentIsUtf16 = 0x01;

struct BlockHead {
  uint16_t checksum = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
};

struct ArchiveHeader {
  BlockHead head{0, MainBlock, 0, kMainFixedSize};
  uint8_t encryptionVersion = 0;
};

// One decoded file or service sub-block header.
struct EntryHeader {
  BlockHead head;
  uint32_t packedLow = 0;
  uint32_t unpackedLow = 0;
  uint8_t hostSystem = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t neededVersion = 0;
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  uint32_t packedHigh = 0;
  uint32_t unpackedHigh = 0;
  char name[kPathSize] = {};          // OEM code page, zero-terminated
  wchar16 wideName[kPathSize] = {};   // empty when there is no wide name
  GrowArray<uint8_t> serviceData;     // service sub-blocks only
  uint8_t salt[8] = {};
  TimeRecord modified;
  TimeRecord created;
  TimeRecord accessed;
  TimeRecord archived;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;

  bool hasFlag(uint16_t flag) const { return (head.flags & flag) != 0; }
  bool isDirectory() const { return (head.flags & DirectoryBits) == DirectoryBits; }
};

struct EndHeader {
  BlockHead head;
  uint32_t dataCrc = 0;
  uint16_t volumeNumber = 0;
};

}  // namespace qbx
