// Parts, bounds and spans of dates and times. Weeks follow ISO 8601: they
// start on Monday, and week 1 holds the year's first Thursday.
#pragma once
#include <cstdint>
#include "dates.h"

namespace qmt::rtl {

uint16_t YearOf(TDateTime AValue);
uint16_t MonthOf(TDateTime AValue);
// 1..53.
uint16_t WeekOf(TDateTime AValue);
uint16_t DayOf(TDateTime AValue);
uint16_t HourOf(TDateTime AValue);
uint16_t MinuteOf(TDateTime AValue);
uint16_t SecondOf(TDateTime AValue);
uint16_t MillisecondOf(TDateTime AValue);

// The first moment (0:00) and the last millisecond (23:59:59.999) of the
// year, month or week that holds AValue.
TDateTime StartOfTheYear(TDateTime AValue);
TDateTime EndOfTheYear(TDateTime AValue);
TDateTime StartOfTheMonth(TDateTime AValue);
TDateTime EndOfTheMonth(TDateTime AValue);
TDateTime StartOfTheWeek(TDateTime AValue);
TDateTime EndOfTheWeek(TDateTime AValue);

uint16_t DaysInYear(TDateTime AValue);
uint16_t DaysInAYear(uint16_t AYear);
uint16_t DaysInMonth(TDateTime AValue);
// Whole months between the two moments, a month being 30.4375 days.
int32_t MonthsBetween(TDateTime ANow, TDateTime AThen);

}  // namespace qmt::rtl
