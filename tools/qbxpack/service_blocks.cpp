/*
 * Builds the alternate-stream and security sub-blocks of one entry and writes them through
 * VolumeWriter. subBlock fills the fields the two kinds share, and the public builders add the
 * name and stream name. addServiceBlocks checks each stream name, then passes each description
 * with its data to writeSubBlock, which seals it when a key is given. The first failure stops the
 * writing and leaves its message in error.
 */
#include "qbxpack/service_blocks.h"

#include "crypto/crc32.h"
#include "qbxpack/entry_encryption.h"
#include "qbxpack/volume_writer.h"

namespace qbx::pack {

namespace {

// unpackedSize and dataCrc are taken from the plain data passed in, before writeSubBlock may seal
// it; the CRC starts from all ones and its result is inverted.
EntrySpec subBlock(const char* name, const Bytes& data, uint32_t dosTime) {
  EntrySpec desc;
  desc.type = ServiceBlock;
  desc.name = name;
  desc.hostSystem = 2;
  desc.neededVersion = 20;
  desc.method = kMethodStored;
  desc.attributes = 0;
  desc.dosTime = dosTime;
  desc.unpackedSize = data.size();
  desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, data.data(), data.size());
  return desc;
}

// desc and data are taken by value, so sealing changes only these copies and never the caller's.
bool writeSubBlock(VolumeWriter& volumes, EntrySpec desc, Bytes data, const PasswordKey* key, int format,
                   std::string& error) {
  if (key != nullptr) sealEntry(*key, format, desc, data);
  if (!volumes.writeEntry(desc, data, false)) {
    error = volumes.error();
    return false;
  }
  return true;
}

}  // namespace

bool isValidStreamName(const std::u16string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t unit : name)
    if (unit < 0x20 || unit == u':' || unit == u'\\' || unit == u'/') return false;
  return true;
}

EntrySpec streamSubBlock(const std::u16string& name, const Bytes& content, uint32_t dosTime) {
  EntrySpec desc = subBlock("STM", content, dosTime);
  desc.serviceData = utf16Bytes(u":" + name);
  return desc;
}

EntrySpec securitySubBlock(const Bytes& descriptor, uint32_t dosTime) {
  return subBlock("ACL", descriptor, dosTime);
}

bool addServiceBlocks(VolumeWriter& volumes, const FileExtras& extras, uint32_t dosTime, const PasswordKey* key,
                      int format, std::string& error) {
  for (const StreamData& stream : extras.streams) {
    if (!isValidStreamName(stream.name)) {
      error = "a stream name may not be empty or hold \":\", \"\\\", \"/\" or control characters";
      return false;
    }
    if (!writeSubBlock(volumes, streamSubBlock(stream.name, stream.content, dosTime), stream.content, key, format,
                       error))
      return false;
  }
  // The descriptor is written after every stream; when it is absent nothing more is written.
  if (extras.securityDescriptor &&
      !writeSubBlock(volumes, securitySubBlock(*extras.securityDescriptor, dosTime), *extras.securityDescriptor,
                     key, format, error))
    return false;
  return true;
}

}  // namespace qbx::pack
