#include "dateutils.h"
#include <cmath>
#include "rtlmath.h"

namespace qmt::rtl {

namespace {

struct TParts {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

TParts Parts(TDateTime AValue) {
    TParts p;
    DecodeDateTime(AValue, p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec);
    return p;
}

// The day of AValue at 0:00 (the time of day of a date before 1899-12-30
// counts forward from its midnight too, so truncation finds the day).
TDateTime DayStart(TDateTime AValue) { return std::trunc(AValue); }

// Day D (a whole number) at the time of day T (0 <= T < 1).
TDateTime AtTime(TDateTime D, TDateTime T) { return D >= 0 ? D + T : D - T; }

// The last millisecond of a day.
constexpr TDateTime kLastMSec = double(MSecsPerDay - 1) / MSecsPerDay;

// Monday 1 .. Sunday 7.
int32_t IsoDayOfWeek(TDateTime AValue) { return (DayOfWeek(AValue) + 5) % 7 + 1; }

// Days as a number that grows evenly across 1899-12-30.
double Linear(TDateTime AValue) {
    const double day = std::trunc(AValue);
    return day + std::fabs(AValue - day);
}

}  // namespace

uint16_t YearOf(TDateTime AValue) { return Parts(AValue).Year; }
uint16_t MonthOf(TDateTime AValue) { return Parts(AValue).Month; }
uint16_t DayOf(TDateTime AValue) { return Parts(AValue).Day; }
uint16_t HourOf(TDateTime AValue) { return Parts(AValue).Hour; }
uint16_t MinuteOf(TDateTime AValue) { return Parts(AValue).Min; }
uint16_t SecondOf(TDateTime AValue) { return Parts(AValue).Sec; }
uint16_t MillisecondOf(TDateTime AValue) { return Parts(AValue).MSec; }

uint16_t WeekOf(TDateTime AValue) {
    // The week is the one of its Thursday, in the Thursday's year.
    const TDateTime thursday = DayStart(AValue) - IsoDayOfWeek(AValue) + 4;
    const uint16_t year = YearOf(thursday);
    if (year == 0) return 0;
    return static_cast<uint16_t>(int32_t(thursday - EncodeDate(year, 1, 1)) / 7 + 1);
}

TDateTime StartOfTheYear(TDateTime AValue) { return EncodeDate(YearOf(AValue), 1, 1); }
TDateTime EndOfTheYear(TDateTime AValue) { return AtTime(EncodeDate(YearOf(AValue), 12, 31), kLastMSec); }

TDateTime StartOfTheMonth(TDateTime AValue) {
    const TParts p = Parts(AValue);
    return EncodeDate(p.Year, p.Month, 1);
}

TDateTime EndOfTheMonth(TDateTime AValue) {
    const TParts p = Parts(AValue);
    return AtTime(EncodeDate(p.Year, p.Month, DaysInAMonth(p.Year, p.Month)), kLastMSec);
}

TDateTime StartOfTheWeek(TDateTime AValue) { return DayStart(AValue) - (IsoDayOfWeek(AValue) - 1); }
TDateTime EndOfTheWeek(TDateTime AValue) { return AtTime(DayStart(AValue) + (7 - IsoDayOfWeek(AValue)), kLastMSec); }

uint16_t DaysInYear(TDateTime AValue) { return DaysInAYear(YearOf(AValue)); }
uint16_t DaysInAYear(uint16_t AYear) { return IsLeapYear(AYear) ? 366 : 365; }

uint16_t DaysInMonth(TDateTime AValue) {
    const TParts p = Parts(AValue);
    return static_cast<uint16_t>(DaysInAMonth(p.Year, p.Month));
}

int32_t MonthsBetween(TDateTime ANow, TDateTime AThen) {
    return Trunc32(std::fabs(Linear(ANow) - Linear(AThen)) / 30.4375);
}

}  // namespace qmt::rtl
