#include "archive/service_blocks.h"

#include "archive/archive_reader.h"
#include "archive/command_settings.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_security.h"
#include "platform/file_system.h"
#include "platform/grow_array.h"
#include "platform/text.h"
#include "policy/disk_file.h"
#include "policy/error_reports.h"

namespace qbx {

namespace {

// Has no text in the string table: the failure shows only in the exit code.
constexpr int32_t kMsgSecurityFailed = 996;
// A stream path must stay below this many units.
constexpr size_t kStreamPathLimit = 1026;

uint32_t read32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool isAsciiNoCase(const wchar16* units, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    wchar16 c = units[i];
    if (c >= 'a' && c <= 'z') c = static_cast<wchar16>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

}  // namespace

bool isSafeStreamName(const wchar16* units, size_t n) {
  // ":name" or ":name:$DATA"; the name itself holds no separator, no colon
  // and no control character, so that appended to a file name it can only
  // name a stream of that file.
  if (n < 2 || units[0] != ':') return false;
  size_t end = n;
  if (n > 7 && units[n - 6] == ':' && isAsciiNoCase(units + n - 5, "$DATA", 5)) end = n - 6;
  if (end < 2) return false;
  for (size_t i = 1; i < end; i++) {
    wchar16 c = units[i];
    if (c < 0x20 || c == ':' || c == '\\' || c == '/') return false;
  }
  return true;
}

bool isSelfContainedDescriptor(const uint8_t* data, size_t size) {
  // Revision, Sbz1, Control (SE_SELF_RELATIVE 0x8000), then the offsets of
  // owner, group, SACL and DACL.
  constexpr size_t kFixed = 20;
  if (size < kFixed || data[0] != 1 || (read16(data + 2) & 0x8000) == 0) return false;
  for (int part = 0; part < 4; part++) {
    uint32_t offset = read32(data + 4 + 4 * part);
    if (offset == 0) continue;
    if (offset < kFixed || offset > size) return false;
    size_t left = size - offset;
    if (part < 2) {  // a SID: 8 bytes, then 4 per sub-authority
      if (left < 8 || 8 + 4 * size_t{data[offset + 1]} > left) return false;
    } else {  // an ACL: its size at offset 2
      if (left < 8 || read16(data + offset + 2) < 8 || read16(data + offset + 2) > left) return false;
    }
  }
  return true;
}

void restoreServiceBlock(CommandSettings& settings, ArchiveReader& archive, const char* name,
                         const wchar16* wideName) {
  const char* block = archive.serviceHeader.name;
  if (sameText(block, "ACL")) {
    if (settings.restoreSecurity) restoreSecurity(archive, name, wideName);
  } else if (sameText(block, "STM")) {
    restoreStream(archive, name, wideName);
  }
}

void restoreSecurity(ArchiveReader& archive, const char* name, const wchar16* wideName) {
  if (!hasStreamsAndSecurity()) return;
  GrowArray<uint8_t> descriptor;
  if (!archive.readServiceData(&descriptor, nullptr)) return;  // reported there
  if (!isSelfContainedDescriptor(descriptor.data(), descriptor.count())) {
    errorState.recordCode(DataError);
    return;
  }
  bool withSacl = enableSecurityPrivileges();
  if (!setFileSecurity(name, wideName, descriptor.data(), descriptor.count(), withSacl)) {
    reportError(loadMessage(kMsgSecurityFailed), name);
    errorState.recordCode(Warning);
  }
}

void restoreStream(ArchiveReader& archive, const char* name, const wchar16* wideName) {
  if (!hasStreamsAndSecurity()) return;
  wchar16 path[kPathSize + 2] = {};
  // A one-letter file name gets ".\" in front: "a:s" would name drive A.
  wchar16 file[kPathSize] = {};
  if (wideName != nullptr && wideName[0] != 0)
    copyText(file, wideName, kPathSize);
  else
    ansiToWide(name, file, kPathSize);
  if (textLength(file) == 1) {
    path[0] = '.';
    path[1] = '\\';
  }
  appendText(path, file, kPathSize);

  const GrowArray<uint8_t>& stored = archive.serviceHeader.serviceData;
  const size_t units = stored.count() / 2;
  const size_t length = textLength(path);
  if (length + units >= kStreamPathLimit) {
    errorState.recordCode(DataError);
    return;
  }
  wchar16 streamName[kStreamPathLimit] = {};
  bytesToWide(stored.data(), streamName, units);
  streamName[units] = 0;
  if (textLength(streamName) != units || !isSafeStreamName(streamName, units)) {
    errorState.recordCode(DataError);
    return;
  }
  for (size_t i = 0; i <= units; i++) path[length + i] = streamName[i];
  char narrowPath[kPathSize];
  wideToAnsi(path, narrowPath, kPathSize);

  FoundFile found;
  const bool exists = findOne(name, wideName, found);
  const bool readOnly = exists && (found.attributes & kAttrReadOnly) != 0;
  if (readOnly) setAttributesByName(name, wideName, found.attributes & ~uint32_t{kAttrReadOnly});

  DiskFile stream;
  if (stream.createOrReport(narrowPath, path) && archive.readServiceData(nullptr, &stream)) stream.close();
  // Writing a stream changes the file's times: they are put back as found.
  DiskFile owner;
  if (exists && owner.openExisting(name, wideName, true, true))
    sysSetFileTimes(owner.handle, &found.rawCreated, &found.rawAccessed, &found.rawModified);
  owner.close();
  if (readOnly) setAttributesByName(name, wideName, found.attributes);
  // A stream still open here failed its data check: its destruction deletes it.
}

}  // namespace qbx
