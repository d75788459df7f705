/*
 * Table tests for matchName and matchWildcard. "*" skips any component that begins with __qbx_, in
 * any case. A mask with no wildcards matches that name and everything under it. A mask with a
 * folder part matches below that folder at any depth. A trailing dot matches names without an
 * extension. Both slash kinds separate folders.
 */
#include "platform/name_masks.h"

#include <gtest/gtest.h>

namespace qbx {
namespace {

TEST(NameMasks, MatchNameTable) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "setup.exe", true},
      {"*", "docs\\readme.txt", true},
      {"*", "a\\b\\c.dat", true},
      {"*", "__qbx_setup.exe", false},
      {"*", "dir\\__QBX_x", false},
      {"*", "dir\\x__qbx_", true},
      {"*.txt", "readme.TXT", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "readme.txt.bak", false},
      {"*.", "README", true},
      {"*.", "README.", true},
      {"*.", "readme.txt", false},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"docs", "docs\\readme.txt", true},
      {"docs", "docs", true},
      {"docs", "docs2\\a", false},
      {"DOCS", "docs/readme.txt", true},
      {"docs\\*.txt", "docs\\sub\\a.txt", true},
      {"docs\\*.txt", "other\\a.txt", false},
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\readme.txt", "docs\\readme.txt", true},
      {"docs\\readme.txt", "other\\readme.txt", false},
      {"abc.", "abc", true},
      {"d?cs\\*.txt", "docs\\a.txt", true},
      {"d?cs\\*.txt", "dacs\\a.doc", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  // The message names the mask and name of a failing row.
  for (const Case& c : cases) EXPECT_EQ(matchName(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST(NameMasks, WildcardAgainstOneName) {
  EXPECT_TRUE(matchWildcard("*", ""));
  EXPECT_TRUE(matchWildcard("", ""));
  EXPECT_FALSE(matchWildcard("?", ""));
  EXPECT_TRUE(matchWildcard("A*Z", "abcz"));
  EXPECT_TRUE(matchWildcard("*.T?T", "x.y.txt"));
  EXPECT_FALSE(matchWildcard("*x", ""));
  // A long mask of stars against a long name stays correct.
  EXPECT_TRUE(matchWildcard("*a*a*a*a*", "baaaab"));
  EXPECT_FALSE(matchWildcard("*a*a*a*a*a", "baaaab"));
}

}  // namespace
}  // namespace qbx
