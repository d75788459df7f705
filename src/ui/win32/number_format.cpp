/*
 * Writes numbers and dates in the user's locale form through the Windows locale functions.
 * formatNumber writes the decimal digits itself and has GetNumberFormatA group them, using a
 * thousands separator read once and kept in file state. formatModified joins a message with the
 * locale's date and time, and dosStampToSystemTime unpacks the MS-DOS bit fields.
 */
#include "ui/win32/number_format.h"

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "platform/text.h"

namespace qbx::win32 {
namespace {

// One character and a terminator; filled from the locale on first use.
char thousandsSeparator[2] = "";

}  // namespace

void formatNumber(uint64_t value, char* output) {
  // The separator is read only while it is unset; a locale with no separator leaves it empty, and
  // the lookup then repeats on every call.
  if (thousandsSeparator[0] == 0) {
    char locale[100] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale);
    thousandsSeparator[0] = locale[0];
    thousandsSeparator[1] = 0;
  }
  char digits[32];
  // The digits are written backwards from the end, so 1234 becomes '4', '3', '2', '1' ending at
  // "1234". 32 bytes hold the 20 digits of the largest uint64_t.
  char* first = digits + sizeof digits - 1;
  *first = 0;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  copyText(digits, first, sizeof digits);
  // With NumDigits 0 no fraction is written, so this separator never appears.
  char decimal[] = ".";
  NUMBERFMTA format{};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // A grouping of 3 turns 1234567 into 1,234,567 when the separator is a comma; 0 leaves the
  // digits ungrouped.
  format.Grouping = thousandsSeparator[0] != 0 ? 3 : 0;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousandsSeparator;
  format.NegativeOrder = 0;
  // If formatting fails, for example because the result is longer than 32 bytes, the plain digits
  // are used.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, output, 32) == 0)
    std::strcpy(output, digits);
}

void formatModified(const SYSTEMTIME& time, char* output, int outputSize) {
  char date[50] = "";
  char clock[50] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  formatText(output, static_cast<size_t>(outputSize), "%s %s %s", loadMessage(MsgModifiedOn),
                date, clock);
}

SYSTEMTIME dosStampToSystemTime(uint32_t stamp) {
  const uint32_t date = stamp >> 16;
  const uint32_t time = stamp & 0xFFFF;
  SYSTEMTIME result{};
  result.wYear = static_cast<WORD>(1980 + (date >> 9));
  result.wMonth = static_cast<WORD>((date >> 5) & 15);
  result.wDay = static_cast<WORD>(date & 31);
  // Worked number: a time half of 0x7BEF gives hour 15, minute 31 and a seconds field of 15.
  // Seconds are stored in two-second steps, so this is 30 seconds, and only even seconds can
  // occur.
  result.wHour = static_cast<WORD>(time >> 11);
  result.wMinute = static_cast<WORD>((time >> 5) & 63);
  result.wSecond = static_cast<WORD>((time & 31) * 2);
  return result;
}

}  // namespace qbx::win32
