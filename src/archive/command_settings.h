// The extraction settings. Every reader and the extraction read them; the
// driver fills them before the run (extract everything into the current
// folder). A default-constructed record asks for nothing: no command, no
// masks, no archives, no password.
#pragma once
#include <cstdint>

#include "base/ui.h"
#include "platform/file_handle.h"
#include "platform/limits.h"
#include "platform/name_list.h"
#include "platform/secure_zero.h"

namespace qbx {

struct CommandSettings {
  // 'X': extract with the stored folder structure; 'T': test, every entry
  // is decoded and its CRC checked, nothing is created or written.
  char command = 0;
  NameList includeMasks;
  NameList archiveNames;
  // Zero-terminated, at most 127 bytes (ANSI code page).
  char password[kPasswordSize] = {};
  // Prefix of output names; empty: relative to the current folder.
  char destination[kPathSize] = {};
  wchar16 wideDestination[kPathSize] = {};
  // Apply "ACL" security sub-blocks to extracted entries.
  bool restoreSecurity = false;
  // Which stored times are set on extracted files.
  bool setModifiedTime = true;
  bool setCreatedTime = false;
  bool setAccessedTime = false;

  CommandSettings() = default;
  // The password (given, asked for headers, or handed on by the extraction
  // for encrypted sub-blocks) does not outlive the settings.
  ~CommandSettings() { secureZero(password, sizeof password); }
  CommandSettings(const CommandSettings&) = delete;
  CommandSettings& operator=(const CommandSettings&) = delete;
};

}  // namespace qbx
