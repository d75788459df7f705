// Fixtures for the extraction tests: archives made by the packer's writer,
// saved to disk, and extracted by a real Extractor into a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "archive/command_settings.h"
#include "base/error_state.h"
#include "crypto/crc32.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "unit/archive/archive_test_util.h"

namespace qbx::test {

inline uint32_t crcOf(const std::string& data) {
  return ~Crc32::update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

inline pack::EntrySpec folderSpec(const std::string& name) {
  pack::EntrySpec desc = fileSpec(name);
  desc.flags = DirectoryBits;
  desc.attributes = AttributeDirectory;
  return desc;
}

// A distinct, recognisable content for an entry.
inline std::string contentOf(const std::string& name, size_t size = 0) {
  std::string text = "<" + name + ">";
  if (size == 0) return text;
  std::string out;
  while (out.size() < size) out += text + std::to_string(out.size());
  out.resize(size);
  return out;
}

// The extraction run of the module (command X, mask "*", security on), with
// the output below `destination` (a folder in the core's form) instead of the
// current folder. Returns the exit code the run left.
inline int32_t extractInto(const std::string& archivePath, const std::string& destination,
                           const char* password = nullptr) {
  errorState.reset();
  CommandSettings settings;
  settings.command = 'X';
  settings.includeMasks.add("*", nullptr);
  settings.archiveNames.add(archivePath.c_str(), nullptr);
  settings.restoreSecurity = true;
  std::string prefix = destination + "\\";
  copyText(settings.destination, prefix.c_str(), sizeof settings.destination);
  if (password) copyText(settings.password, password, sizeof settings.password);
  auto extractor = std::make_unique<Extractor>();
  extractor->run(settings);
  return errorState.exitCode;
}

// Every regular file below a folder (core form), by relative name with "/",
// with its content.
std::map<std::string, std::string> filesBelow(const std::string& corePath);

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }

  std::string out(const std::string& relative) const { return dest / relative; }
  std::string read(const std::string& relative) const {
    std::string content;
    EXPECT_TRUE(readWholeFile(out(relative), content)) << relative;
    return content;
  }

  RecordingUi ui;
  TempFolder dest;
};

}  // namespace qbx::test
