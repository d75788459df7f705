// NTFS data stored with a file or folder: its alternate data streams and its
// security descriptor, each in a service sub-block right after the entry's
// last part. The modules apply them to the entry they have just extracted:
// "STM" writes one stream (its data is the stream's content, the bytes after
// the sub-block's name hold the stream name ":name" in UTF-16 LE), "ACL"
// sets the security descriptor (its data is a self-relative descriptor as
// SetFileSecurity takes it).
//
// The packer on Linux takes them from options (--stream, --acl); on Windows
// a reader of the file's own streams and descriptor fills the same
// FileExtras. Either way they are written by addServiceBlocks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qbxpack/archive_writer.h"

namespace qbx::pack {

class PasswordKey;
class VolumeWriter;

struct StreamData {
  std::u16string name;  // without the leading ":" ("Zone.Identifier", "s")
  Bytes content;
};

struct FileExtras {
  std::vector<StreamData> streams;
  std::optional<Bytes> securityDescriptor;
  bool empty() const { return streams.empty() && !securityDescriptor; }
};

// A stream name that the modules accept: not empty, at most 255 units, no
// ":", "\", "/" or control character.
bool isValidStreamName(const std::u16string& name);

// The sub-block descriptions (stored data; neededVersion 20, host 2, the
// entry's MS-DOS time). The unpacked size and CRC are set from the data.
EntrySpec streamSubBlock(const std::u16string& name, const Bytes& content, uint32_t dosTime);
EntrySpec securitySubBlock(const Bytes& descriptor, uint32_t dosTime);

// Writes the sub-blocks of one entry (streams first, then the security
// descriptor). With a key their data is encrypted like file data (fresh
// salt, unpack version `format`). Sub-blocks are never split over volumes.
bool addServiceBlocks(VolumeWriter& volumes, const FileExtras& extras, uint32_t dosTime,
                      const PasswordKey* key, int format, std::string& error);

}  // namespace qbx::pack
