// Loading the translated-message block from a program file on disk.
#include <gtest/gtest.h>

#include <string>

#include "driver/message_table.h"
#include "support/temp_folder.h"

namespace qbx {
namespace {

std::string translateClose(const MessageTable& table) {
  char out[256];
  table.translate("Close", out, sizeof out, nullptr, TranslationKind::StringTableText);
  return out;
}

TEST(MessageTableFile, LoadsFromTheProgramFileOrANameBesideIt) {
  test::TempFolder folder;
  // A module, the block, then an appended archive's bytes.
  const std::string program = std::string(20000, 'M') + "***messages**\r\n" +
                              "28968711=\"Sluiten\"\r\n" + std::string("Qbx!\x1a\x07\0", 7) +
                              std::string(100, 'A');
  ASSERT_TRUE(test::writeWholeFile(folder / "setup.exe", program));
  ASSERT_TRUE(test::writeWholeFile(folder / "other.lng", "***messages**\n28968711=\"Fermer\"\n"));

  MessageTable table;
  ASSERT_TRUE(table.load((folder / "setup.exe").c_str(), nullptr));
  EXPECT_EQ("Sluiten", translateClose(table));

  // A bare name is looked for in the program's folder.
  ASSERT_TRUE(table.load("other.lng", (folder / "setup.exe").c_str()));
  EXPECT_EQ("Fermer", translateClose(table));

  // No folder to take it from, or no such file: no block, English texts.
  EXPECT_FALSE(table.load("other.lng", "setup.exe"));
  EXPECT_FALSE(table.hasBlock());
  EXPECT_FALSE(table.load((folder / "missing.exe").c_str(), nullptr));
  EXPECT_EQ("Close", translateClose(table));
}

}  // namespace
}  // namespace qbx
