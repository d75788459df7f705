// Calendar arithmetic on file times (proleptic Gregorian, 100-ns ticks since
// 1601-01-01), the MS-DOS time layout and time comparisons. The backends only
// move ticks between UTC and local time.
#include "platform/file_times.h"

#include "platform/local_time.h"

namespace qbx {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
const uint32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 1601-01-01 to the date (which must be valid).
uint64_t daysSince1601(uint32_t year, uint32_t month, uint32_t day) {
  uint64_t y = year - 1601;
  uint64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (uint32_t m = 1; m < month; m++) days += kDaysInMonth[m - 1];
  if (month > 2 && isLeapYear(year)) days++;
  return days + day - 1;
}

uint32_t dayOfYearOf(uint32_t year, uint32_t month, uint32_t day) {
  uint32_t days = day - 1;
  for (uint32_t m = 1; m < month && m <= 12; m++) days += kDaysInMonth[m - 1];
  if (month > 2 && isLeapYear(year)) days++;
  return days;
}

// Broken-down fields of local ticks; fraction is the sub-second remainder.
void ticksToRecord(uint64_t ticks, TimeRecord& r) {
  uint64_t days = ticks / kTicksPerDay;
  uint64_t inDay = ticks % kTicksPerDay;
  r.weekday = static_cast<uint32_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  // 400-year cycles of 146097 days, then centuries, 4-year groups, years.
  uint64_t cycles = days / 146097;
  uint64_t rest = days % 146097;
  uint64_t centuries = rest / 36524;
  if (centuries == 4) centuries = 3;
  rest -= centuries * 36524;
  uint64_t quads = rest / 1461;
  rest %= 1461;
  uint64_t years = rest / 365;
  if (years == 4) years = 3;
  rest -= years * 365;
  uint32_t year = static_cast<uint32_t>(1601 + cycles * 400 + centuries * 100 + quads * 4 + years);
  uint32_t month = 1;
  for (;; month++) {
    uint32_t length = kDaysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (rest < length) break;
    rest -= length;
  }
  r.year = year;
  r.month = month;
  r.day = static_cast<uint32_t>(rest) + 1;
  r.hour = static_cast<uint32_t>(inDay / (kTicksPerSecond * 3600));
  r.minute = static_cast<uint32_t>(inDay / (kTicksPerSecond * 60) % 60);
  r.second = static_cast<uint32_t>(inDay / kTicksPerSecond % 60);
  r.fraction = static_cast<uint32_t>(inDay % kTicksPerSecond);
  r.dayOfYear = dayOfYearOf(r.year, r.month, r.day);
}

// The ticks of the record's date and time with no fraction; false for a date
// the calendar rejects (as the platform's system-time conversion does).
bool recordToTicks(const TimeRecord& r, uint64_t& ticks) {
  if (r.year < 1601 || r.year > 30827 || r.month < 1 || r.month > 12 || r.day < 1) return false;
  uint32_t length = kDaysInMonth[r.month - 1] + (r.month == 2 && isLeapYear(r.year) ? 1 : 0);
  if (r.day > length || r.hour > 23 || r.minute > 59 || r.second > 59) return false;
  ticks = daysSince1601(r.year, r.month, r.day) * kTicksPerDay +
          (uint64_t{r.hour} * 3600 + r.minute * 60 + r.second) * kTicksPerSecond;
  return true;
}

}  // namespace

bool isLeapYear(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

void fileTimeToRecord(FileTime time, TimeRecord& record) {
  uint64_t local = 0;
  if (!utcToLocalTicks(time, local)) local = time;
  ticksToRecord(local, record);
}

bool recordToFileTime(const TimeRecord& record, FileTime& out) {
  out = 0;
  uint64_t local = 0;
  if (!recordToTicks(record, local)) return false;
  local += record.fraction;
  uint64_t utc = 0;
  if (!localToUtcTicks(local, utc)) return false;
  out = utc;
  return true;
}

uint64_t recordToFileTimeValue(const TimeRecord& record) {
  if (record.year == 0) return 0;
  FileTime value = 0;
  recordToFileTime(record, value);
  return value;
}

uint32_t recordToDosTime(const TimeRecord& r) {
  return (r.second >> 1) | r.minute << 5 | r.hour << 11 | r.day << 16 | r.month << 21 | (r.year - 1980) << 25;
}

void dosTimeToRecord(uint32_t t, TimeRecord& r) {
  r.second = (t & 0x1F) * 2;
  r.minute = (t >> 5) & 0x3F;
  r.hour = (t >> 11) & 0x1F;
  r.day = (t >> 16) & 0x1F;
  r.month = (t >> 21) & 0x0F;
  r.year = (t >> 25) + 1980;
  r.fraction = 0;
}

bool timesEqual(const TimeRecord& a, const TimeRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

bool isLater(const TimeRecord& a, const TimeRecord& b) {
  // High halves compared as signed, low halves as unsigned: one signed compare.
  return static_cast<int64_t>(recordToFileTimeValue(a)) > static_cast<int64_t>(recordToFileTimeValue(b));
}

bool isLaterOrEqual(const TimeRecord& a, const TimeRecord& b) { return isLater(a, b) || timesEqual(a, b); }

FileTime currentFileTime() { return currentUtcTicks(); }

}  // namespace qbx
