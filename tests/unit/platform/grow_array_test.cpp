/*
 * Tests GrowArray's capacity rule, that elements survive reallocation, and that an impossible
 * allocation ends the process. It also tests NameList, which stores names with optional wide forms
 * and reads them back in order.
 */
#include "platform/grow_array.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/name_list.h"

namespace qbx {
namespace {

// Capacity grows to old + old / 4 + 32, or to the requested count when that is larger. For
// example, 100 grows to 100 + 25 + 32 = 157.
TEST(GrowArray, GrowthRule) {
  GrowArray<uint8_t> bytes;
  EXPECT_EQ(bytes.capacity(), 0u);
  bytes.add(1);
  EXPECT_EQ(bytes.capacity(), 32u);  // 0 + 0 + 32
  bytes.setCount(100);
  EXPECT_EQ(bytes.capacity(), 100u);  // 32 + 8 + 32 = 72 is less than the count
  bytes.add(1);
  EXPECT_EQ(bytes.capacity(), 157u);  // 100 + 25 + 32
  EXPECT_EQ(bytes.count(), 101u);
  bytes.setCount(10);
  EXPECT_EQ(bytes.capacity(), 157u);  // shrinking keeps the storage
  bytes.clear();
  EXPECT_EQ(bytes.capacity(), 0u);
  EXPECT_EQ(bytes.count(), 0u);
}

TEST(GrowArray, KeepsElementsAcrossGrowth) {
  GrowArray<uint32_t> numbers;
  for (uint32_t i = 0; i < 5000; i++) numbers.push(i * 7);
  const uint32_t tail[] = {1, 2, 3};
  numbers.append(tail, 3);
  ASSERT_EQ(numbers.count(), 5003u);
  for (uint32_t i = 0; i < 5000; i++) ASSERT_EQ(numbers[i], i * 7);
  EXPECT_EQ(numbers[5002], 3u);
}

// An allocation that cannot be met exits with code 8. The death test runs it in a child process.
TEST(GrowArrayDeathTest, ImpossibleGrowthIsTheOutOfMemoryError) {
  EXPECT_EXIT(
      {
        GrowArray<uint64_t> huge;
        huge.add(SIZE_MAX / 4);
      },
      ::testing::ExitedWithCode(8), "");
}

TEST(NameList, ReadsNamesWithTheirWideFormsInOrder) {
  NameList list;
  EXPECT_EQ(list.add("a", u"wide-a"), 0u);
  EXPECT_EQ(list.add("b", nullptr), 2u);
  EXPECT_EQ(list.add("c", u"wide-c"), 4u);
  // After an empty wide form, next gives nullptr for that name, as for "b".
  list.add("d", u"");  // an empty wide form is not kept
  EXPECT_EQ(list.count(), 4u);

  const char* name;
  const wchar16* wide;
  for (int pass = 0; pass < 2; pass++) {
    list.rewind();
    ASSERT_TRUE(list.next(name, wide));
    EXPECT_STREQ(name, "a");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"wide-a");
    ASSERT_TRUE(list.next(name, wide));
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(wide, nullptr);
    ASSERT_TRUE(list.next(name, wide));
    EXPECT_STREQ(name, "c");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"wide-c");
    ASSERT_TRUE(list.next(name, wide));
    EXPECT_STREQ(name, "d");
    EXPECT_EQ(wide, nullptr);
    // Past the last name, next returns false and sets name to nullptr. A rewind restarts the same
    // sequence on the second pass.
    EXPECT_FALSE(list.next(name, wide));
    EXPECT_EQ(name, nullptr);
  }

  list.rewind();
  char buffer[4];
  wchar16 wideBuffer[8];
  // nextInto copies into caller buffers, and a name with no wide form yields an empty wide string.
  ASSERT_TRUE(list.nextInto(buffer, wideBuffer, 8));
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(std::u16string(wideBuffer), u"wide-a");
  ASSERT_TRUE(list.nextInto(buffer, wideBuffer, 8));
  EXPECT_EQ(std::u16string(wideBuffer), u"");

  list.clear();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_FALSE(list.next(name, wide));
}

}  // namespace
}  // namespace qbx
