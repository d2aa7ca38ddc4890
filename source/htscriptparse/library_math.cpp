// The Math and DateUtils groups of the global library.
#include <cmath>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/dateutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Offers number rounding, powers and calendar functions to scripts. Each small function fixes one
// C++ signature and hands the work to the rtl or the standard library, apart from SignOf, which
// compares by itself. The two Register functions pair them with script declarations through
// HtNative and are independent of each other, so either group can be added alone. None of the
// functions keeps state between calls.
int32_t CeilOf(double X) { return Ceil(X); }
int32_t FloorOf(double X) { return Floor(X); }
// Follows std::pow in its special cases: a negative base with a fractional exponent gives NaN, and
// an exponent of 0 gives 1.
long double PowerOf(long double Base, long double Exponent) { return std::pow(Base, Exponent); }
// Zero of either sign gives 0, and so does NaN, for which both comparisons are false.
int32_t SignOf(double AValue) { return AValue > 0 ? 1 : AValue < 0 ? -1 : 0; }
// ADigit is a power of ten: -2 turns 1234.567 into 1234.57, and 2 turns it into 1200. The value is
// narrowed to double first, so digits beyond that precision are gone before the rounding.
long double RoundToOf(long double AValue, int32_t ADigit) { return RoundTo(double(AValue), ADigit); }
long double SimpleRoundToOf(long double AValue, int32_t ADigit) { return SimpleRoundTo(double(AValue), ADigit); }

// The doubled Of is needed: a wrapper named YearOf in this namespace would hide the rtl function,
// and the call in its body would reach itself. The same holds for the wrappers below.
uint16_t YearOfOf(TDateTime V) { return YearOf(V); }
uint16_t MonthOfOf(TDateTime V) { return MonthOf(V); }
uint16_t WeekOfOf(TDateTime V) { return WeekOf(V); }
uint16_t DayOfOf(TDateTime V) { return DayOf(V); }
uint16_t HourOfOf(TDateTime V) { return HourOf(V); }
uint16_t MinuteOfOf(TDateTime V) { return MinuteOf(V); }
uint16_t SecondOfOf(TDateTime V) { return SecondOf(V); }
uint16_t MillisecondOfOf(TDateTime V) { return MillisecondOf(V); }
TDateTime StartOfTheYearOf(TDateTime V) { return StartOfTheYear(V); }
TDateTime EndOfTheYearOf(TDateTime V) { return EndOfTheYear(V); }
TDateTime StartOfTheMonthOf(TDateTime V) { return StartOfTheMonth(V); }
TDateTime EndOfTheMonthOf(TDateTime V) { return EndOfTheMonth(V); }
TDateTime StartOfTheWeekOf(TDateTime V) { return StartOfTheWeek(V); }
TDateTime EndOfTheWeekOf(TDateTime V) { return EndOfTheWeek(V); }
uint16_t DaysInYearOf(TDateTime V) { return DaysInYear(V); }
// Takes the year number itself, while DaysInYearOf takes a date within the year: 2024 gives 366.
uint16_t DaysInAYearOf(uint16_t AYear) { return DaysInAYear(AYear); }
uint16_t DaysInMonthOf(TDateTime V) { return DaysInMonth(V); }
// The cast brings the result to the declared Word; month lengths fit easily, such as 29 for 2024
// and 2. The month is passed on without a range check here.
uint16_t DaysInAMonthOf(uint16_t AYear, uint16_t AMonth) { return uint16_t(DaysInAMonth(AYear, AMonth)); }
int32_t MonthsBetweenOf(TDateTime ANow, TDateTime AThen) { return MonthsBetween(ANow, AThen); }

}  // namespace

namespace scriptparse {

// The types must agree on both sides: Extended stands for long double, integer for int32_t. The
// default ADigit of -2 exists only in the declaration, so a script's RoundTo(3.14159) rounds to
// 3.14.
void RegisterMathRoutines(THtScriptParser* Global) {
    RegisterLibraryRoutines(Global, {
        {u"Ceil(X: double): integer", HtNative(CeilOf)},
        {u"Floor(X: double): integer", HtNative(FloorOf)},
        {u"Power(Base, Exponent: Extended): Extended;", HtNative(PowerOf)},
        {u"Sign(AValue: double): integer;", HtNative(SignOf)},
        {u"RoundTo(const AValue: Extended; const ADigit: integer = -2): extended", HtNative(RoundToOf)},
        {u"SimpleRoundTo(const AValue: Extended; const ADigit: integer = -2): extended", HtNative(SimpleRoundToOf)},
    });
}

// Word in these declarations matches uint16_t in the wrappers. MonthsBetween is the one routine
// here with an Integer result, and its wrapper returns int32_t accordingly.
void RegisterDateUtilsRoutines(THtScriptParser* Global) {
    RegisterLibraryRoutines(Global, {
        {u"YearOf(AValue: TDateTime): Word", HtNative(YearOfOf)},
        {u"MonthOf(AValue: TDateTime): Word", HtNative(MonthOfOf)},
        {u"WeekOf(AValue: TDateTime): Word", HtNative(WeekOfOf)},
        {u"DayOf(AValue: TDateTime): Word", HtNative(DayOfOf)},
        {u"HourOf(AValue: TDateTime): Word", HtNative(HourOfOf)},
        {u"MinuteOf(AValue: TDateTime): Word", HtNative(MinuteOfOf)},
        {u"SecondOf(AValue: TDateTime): Word", HtNative(SecondOfOf)},
        {u"MillisecondOf(AValue: TDateTime): Word;", HtNative(MillisecondOfOf)},
        {u"StartOfTheYear(const AValue: TDateTime): TDateTime", HtNative(StartOfTheYearOf)},
        {u"EndOfTheYear(const AValue: TDateTime): TDateTime", HtNative(EndOfTheYearOf)},
        {u"StartOfTheMonth(const AValue: TDateTime): TDateTime", HtNative(StartOfTheMonthOf)},
        {u"EndOfTheMonth(const AValue: TDateTime): TDateTime", HtNative(EndOfTheMonthOf)},
        {u"StartOfTheWeek(const AValue: TDateTime): TDateTime", HtNative(StartOfTheWeekOf)},
        {u"EndOfTheWeek(const AValue: TDateTime): TDateTime", HtNative(EndOfTheWeekOf)},
        {u"DaysInYear(AValue: TDateTime): Word", HtNative(DaysInYearOf)},
        {u"DaysInAYear(AYear: Word): Word", HtNative(DaysInAYearOf)},
        {u"DaysInMonth(AValue: TDateTime): Word", HtNative(DaysInMonthOf)},
        {u"DaysInAMonth(AYear, AMonth: Word): Word", HtNative(DaysInAMonthOf)},
        {u"MonthsBetween(const ANow, AThen: TDateTime): Integer", HtNative(MonthsBetweenOf)},
    });
}

}  // namespace scriptparse

}  // namespace qmt
