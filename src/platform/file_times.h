// Conversions between TimeRecord (local time), the platform file time (UTC,
// 100-ns ticks since 1601-01-01, on every platform) and MS-DOS times, and
// time comparisons.
#pragma once
#include <cstdint>

#include "platform/time_record.h"

namespace qbx {

// A UTC file time: 100-ns ticks since 1601-01-01 00:00.
using FileTime = uint64_t;

// The file time in local time, with dayOfYear, weekday and fraction.
void fileTimeToRecord(FileTime time, TimeRecord& record);
// The record (local time) as a UTC file time; false when the record is not a
// valid date (month 0, day 0 ...): out is then 0.
bool recordToFileTime(const TimeRecord& record, FileTime& out);
// 0 for an unset record (year 0) or one that does not convert.
uint64_t recordToFileTimeValue(const TimeRecord& record);
uint32_t recordToDosTime(const TimeRecord& record);
void dosTimeToRecord(uint32_t dosTime, TimeRecord& record);
bool timesEqual(const TimeRecord& a, const TimeRecord& b);
bool isLater(const TimeRecord& a, const TimeRecord& b);
bool isLaterOrEqual(const TimeRecord& a, const TimeRecord& b);
bool isLeapYear(uint32_t year);
inline void unsetTime(TimeRecord& record) { record.year = 0; }
// The current time as a UTC file time.
FileTime currentFileTime();

}  // namespace qbx
