// Names of the next volume, old style (name.qbx, name.q00 ...) and new style
// (name.part1.qbx ...), and names that fill the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volume_names.h"
#include "platform/limits.h"

namespace qbx {
namespace {

std::string advance(const std::string& name, bool oldStyle, int times = 1) {
  char buffer[kPathSize];
  std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
  buffer[sizeof buffer - 1] = 0;
  for (int i = 0; i < times; i++) advanceVolumeName(buffer, sizeof buffer, oldStyle);
  return buffer;
}

TEST(VolumeNames, OldStyle) {
  struct Case {
    const char* name;
    const char* next;
  } cases[] = {
      {"setup.exe", "setup.q00"},     {"SETUP.SFX", "SETUP.q00"},    {"arc.qbx", "arc.q00"},
      {"arc", "arc.q00"},             {"arc.", "arc.q00"},           {"arc.q00", "arc.q01"},
      {"arc.q09", "arc.q10"},         {"arc.q99", "arc.r00"},        {"arc.999", "arc.A00"},
      {"dir.v2\\arc", "dir.v2\\arc.q00"}, {"x\\arc.qbx", "x\\arc.q00"}, {"arc.q", "arc.q00"},
  };
  for (const Case& c : cases) EXPECT_EQ(advance(c.name, true), c.next) << c.name;
  EXPECT_EQ(advance("setup.exe", true, 2), "setup.q01");
}

TEST(VolumeNames, NewStyle) {
  struct Case {
    const char* name;
    const char* next;
  } cases[] = {
      {"name.part1.qbx", "name.part2.qbx"},
      {"name.part9.qbx", "name.part10.qbx"},
      {"name.part99.qbx", "name.part100.qbx"},
      {"name.part01of05.qbx", "name.part02of05.qbx"},  // the 01 is counted, not the 05
      {"name.part09.exe", "name.part10.qbx"},
      // No digit at all: a first volume renamed by hand; its set goes on as
      // the packer names the second part.
      {"setup.exe", "setup.part2.qbx"},
      {"setup", "setup.part2.qbx"},
      {"Setup.SFX", "Setup.part2.qbx"},
      {"setup.bin", "setup.part2.bin"},
      {"9.qbx", "10.qbx"},
      // Folder names are never counted.
      {"C:\\d1\\setup.exe", "C:\\d1\\setup.part2.qbx"},
      {"C:\\d1\\9.qbx", "C:\\d1\\10.qbx"},
      {"v2\\name.part9.qbx", "v2\\name.part10.qbx"},
  };
  for (const Case& c : cases) EXPECT_EQ(advance(c.name, false), c.next) << c.name;
}

// The other name of a new-style volume after one without digits: the first
// character counted up; none when the file name has a digit.
TEST(VolumeNames, FirstCharacterRule) {
  struct Case {
    const char* name;
    const char* next;  // null: no such name
  } cases[] = {
      {"setup.exe", "tetup.qbx"},
      {"setup", "tetup.qbx"},
      {"C:\\d1\\setup.exe", "C:\\d1\\tetup.qbx"},
      {"name.part1.qbx", nullptr},
      {"v2\\setup.exe", "v2\\tetup.qbx"},
  };
  for (const Case& c : cases) {
    char buffer[kPathSize];
    std::strcpy(buffer, c.name);
    EXPECT_EQ(advanceVolumeNameFirstChar(buffer, sizeof buffer), c.next != nullptr) << c.name;
    EXPECT_STREQ(buffer, c.next ? c.next : c.name);
  }
}

// Appending or inserting at a full buffer stays inside it.
TEST(VolumeNames, FullBufferStaysInside) {
  for (bool oldStyle : {true, false}) {
    for (const std::string& tail :
         {std::string(""), std::string(".part9"), std::string(".part9.qbx"), std::string(".exe")}) {
      std::string name = std::string(kPathSize - 1 - tail.size(), 'n') + tail;
      std::string next = advance(name, oldStyle, 3);
      EXPECT_LE(next.size(), kPathSize - 1) << tail;
    }
  }
}

}  // namespace
}  // namespace qbx
