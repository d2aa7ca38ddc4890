// Delphi's date and time: TDateTime counts days since 1899-12-30, the time of
// day being the fraction. Before that day the value is negative and its
// fraction still counts forward from midnight (-1.25 is 1899-12-29 6:00).
// Formatting and parsing take names, separators and patterns from
// TFormatSettings, never from the C locale.
#pragma once
#include <cstdint>
#include "format.h"
#include "ustring.h"

namespace qmt::rtl {

using TDateTime = double;

constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t MSecsPerDay = 86400000;
// 0001-01-01 and the last millisecond of 9999-12-31.
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958465.99999999;

bool IsLeapYear(int32_t year);
// Days of the month (28..31); 0 for a month outside 1..12.
int32_t DaysInAMonth(int32_t year, int32_t month);

// Year 1..9999, a real day of the month; raise EConvertError
// "Invalid argument to date encode" / "Invalid argument to time encode".
// A time of 24:00:00.000 is accepted and gives 1.0.
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date);
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time);
TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec);

// Days before 0001-01-01 or after 9999-12-31 decode as 0/0/0, NaN and infinities also as 0:00:00.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec);

// Local date and time of the system clock, to the millisecond.
TDateTime Now();
TDateTime Date();  // today at 0:00
TDateTime Time();  // the time of day of Now
int32_t CurrentYear();

// 1 = Sunday ... 7 = Saturday.
int32_t DayOfWeek(TDateTime date);
// The same day numberOfMonths later (clamped to the end of a shorter month),
// keeping the time of day.
TDateTime IncMonth(TDateTime date, int32_t numberOfMonths = 1);

// Delphi patterns: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm a/p ampm / : and text in '...' or "..."; an m
// right after an h (letters between them aside) means minutes. An empty
// pattern is "c".
UString FormatDateTime(UStringView format, TDateTime value);
UString FormatDateTime(UStringView format, TDateTime value, const TFormatSettings& settings);
UString DateToStr(TDateTime date);  // ShortDateFormat
UString DateToStr(TDateTime date, const TFormatSettings& settings);
UString TimeToStr(TDateTime time);  // LongTimeFormat
UString TimeToStr(TDateTime time, const TFormatSettings& settings);
UString DateTimeToStr(TDateTime value);  // "c"
UString DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Dates are read as numbers split by DateSeparator in the order of
// ShortDateFormat (two numbers: the current year); two-digit years go by
// TwoDigitYearCenturyWindow. Times are hour[:min[:sec[.msec]]] with an
// optional AM/PM before or after. Errors raise EConvertError
// "'<s>' is not a valid date" / "... time" / "... date and time".
bool TryStrToDate(UStringView s, TDateTime& value);
bool TryStrToDate(UStringView s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(UStringView s);
TDateTime StrToDate(UStringView s, const TFormatSettings& settings);
TDateTime StrToDateDef(UStringView s, TDateTime def);
TDateTime StrToDateDef(UStringView s, TDateTime def, const TFormatSettings& settings);
bool TryStrToTime(UStringView s, TDateTime& value);
bool TryStrToTime(UStringView s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTime(UStringView s);
TDateTime StrToTime(UStringView s, const TFormatSettings& settings);
TDateTime StrToTimeDef(UStringView s, TDateTime def);
TDateTime StrToTimeDef(UStringView s, TDateTime def, const TFormatSettings& settings);
bool TryStrToDateTime(UStringView s, TDateTime& value);
bool TryStrToDateTime(UStringView s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTime(UStringView s);
TDateTime StrToDateTime(UStringView s, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(UStringView s, TDateTime def);
TDateTime StrToDateTimeDef(UStringView s, TDateTime def, const TFormatSettings& settings);

}  // namespace qmt::rtl
