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
      {"setup.exe", "tetup.qbx"},  // no digit at all: the first character
      {"9.qbx", "10.qbx"},
      // Folder names are never counted.
      {"C:\\d1\\setup.exe", "C:\\d1\\tetup.qbx"},
      {"C:\\d1\\9.qbx", "C:\\d1\\10.qbx"},
      {"v2\\name.part9.qbx", "v2\\name.part10.qbx"},
  };
  for (const Case& c : cases) EXPECT_EQ(advance(c.name, false), c.next) << c.name;
}

// Appending or inserting at a full buffer stays inside it.
TEST(VolumeNames, FullBufferStaysInside) {
  for (bool oldStyle : {true, false}) {
    for (const std::string& tail : {std::string(""), std::string(".part9"), std::string(".part9.qbx")}) {
      std::string name = std::string(kPathSize - 1 - tail.size(), 'n') + tail;
      std::string next = advance(name, oldStyle, 3);
      EXPECT_LE(next.size(), kPathSize - 1) << tail;
    }
  }
}

}  // namespace
}  // namespace qbx
