/*
 * Checks conversions between TimeRecord, the packed MS-DOS time and FileTime, including round
 * trips and the day of year and weekday filled in on the way back. It also covers invalid dates
 * that refuse to convert, ordering comparisons and the leap-year rule.
 */
#include "platform/file_times.h"

#include <gtest/gtest.h>

namespace qbx {
namespace {

TimeRecord makeRecord(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s, uint32_t f = 0) {
  TimeRecord r;
  r.year = y;
  r.month = mo;
  r.day = d;
  r.hour = h;
  r.minute = mi;
  r.second = s;
  r.fraction = f;
  return r;
}

TEST(FileTimes, DosTimeBothWays) {
  TimeRecord r = makeRecord(2002, 5, 17, 13, 45, 31);
  uint32_t dos = recordToDosTime(r);
  // The seconds field holds halves: 31 / 2 = 15, so reading it back gives 30.
  EXPECT_EQ(dos & 0x1F, 15u);  // odd seconds round down
  // The year is stored as an offset from 1980 in the top seven bits: 2002 - 1980 = 22.
  EXPECT_EQ(dos >> 25, 22u);
  EXPECT_EQ((dos >> 21) & 0x0F, 5u);
  EXPECT_EQ((dos >> 16) & 0x1F, 17u);
  EXPECT_EQ((dos >> 11) & 0x1F, 13u);
  EXPECT_EQ((dos >> 5) & 0x3F, 45u);
  TimeRecord back;
  back.fraction = 99;
  dosTimeToRecord(dos, back);
  EXPECT_TRUE(timesEqual(back, makeRecord(2002, 5, 17, 13, 45, 30)));
}

TEST(FileTimes, RecordFileTimeRoundTripAndDayOfYear) {
  // dayOfYear counts from 0 and weekday 0 is Sunday. For example, 1 March 2004 gives 31 + 29 = 60,
  // and in 2003 it gives 59.
  struct Case {
    TimeRecord record;
    uint32_t dayOfYear;
    uint32_t weekday;
  } cases[] = {
      {makeRecord(2004, 3, 1, 12, 0, 0), 60, 1},            // leap year, a Monday
      {makeRecord(2003, 3, 1, 12, 0, 0), 59, 6},            // a Saturday
      {makeRecord(2000, 12, 31, 23, 59, 59, 9999999), 365, 0},
      {makeRecord(1980, 1, 1, 0, 0, 2, 1234567), 0, 2},
      {makeRecord(2100, 2, 28, 6, 30, 0), 58, 0},
      {makeRecord(2038, 1, 19, 10, 14, 8, 5), 18, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.year);
    FileTime utc = 0;
    ASSERT_TRUE(recordToFileTime(c.record, utc));
    TimeRecord back;
    fileTimeToRecord(utc, back);
    EXPECT_TRUE(timesEqual(back, c.record)) << back.year << "-" << back.month << "-" << back.day << " "
                                            << back.hour << ":" << back.minute << ":" << back.second;
    EXPECT_EQ(back.dayOfYear, c.dayOfYear);
    EXPECT_EQ(back.weekday, c.weekday);
  }
}

TEST(FileTimes, InvalidRecordsDoNotConvert) {
  FileTime out = 123;
  // A failed conversion still resets the output to 0.
  EXPECT_FALSE(recordToFileTime(makeRecord(1980, 0, 0, 0, 0, 0), out));  // MS-DOS time 0
  EXPECT_EQ(out, 0u);
  EXPECT_FALSE(recordToFileTime(makeRecord(2003, 2, 29, 0, 0, 0), out));
  EXPECT_FALSE(recordToFileTime(makeRecord(2003, 1, 1, 24, 0, 0), out));
  // The value form reports an invalid record as 0.
  EXPECT_EQ(recordToFileTimeValue(makeRecord(2003, 13, 1, 0, 0, 0)), 0u);
}

TEST(FileTimes, Comparisons) {
  TimeRecord a = makeRecord(2010, 6, 1, 12, 0, 0, 5);
  TimeRecord b = makeRecord(2010, 6, 1, 12, 0, 0, 4);
  // The two records differ only in fraction, so isLater compares down to fractions.
  EXPECT_TRUE(isLater(a, b));
  EXPECT_FALSE(isLater(b, a));
  EXPECT_FALSE(isLater(a, a));
  EXPECT_TRUE(isLaterOrEqual(a, a));
  TimeRecord unset;
  // A default record converts to 0, so any set time is later than it.
  EXPECT_EQ(recordToFileTimeValue(unset), 0u);
  EXPECT_TRUE(isLater(b, unset));
  unsetTime(a);
  EXPECT_EQ(a.year, 0u);
  EXPECT_TRUE(isLeapYear(2000));
  // Centuries are leap years only when divisible by 400.
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_TRUE(isLeapYear(2004));
  EXPECT_FALSE(isLeapYear(2003));
}

TEST(FileTimes, CurrentTimeIsPlausible) {
  TimeRecord now;
  fileTimeToRecord(currentFileTime(), now);
  EXPECT_GE(now.year, 2020u);
  EXPECT_LT(now.year, 2200u);
}

}  // namespace
}  // namespace qbx
