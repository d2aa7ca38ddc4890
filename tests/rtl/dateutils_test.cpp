/*
 * Checks the date helpers by building moments from calendar parts and comparing parts, week
 * numbers, period bounds and spans with literal results. Dates before 1899-12-30, where the day
 * number turns negative, run through most of the tests. Period bounds are compared as text down to
 * the millisecond, so a last moment such as 23:59:59.999 can be checked exactly.
 */
#include "rtl/dateutils.h"
#include <gtest/gtest.h>
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

TDateTime At(int32_t Y, int32_t M, int32_t D, int32_t H = 0, int32_t N = 0, int32_t S = 0, int32_t MS = 0) {
    const TDateTime d = EncodeDate(Y, M, D), t = EncodeTime(H, N, S, MS);
    // A negative day number carries its time as a fraction counted away from zero, so the time is
    // subtracted there. Adding it to 1850-06-01 18:30 would land on another day and hour.
    return d >= 0 ? d + t : d - t;
}

UString Text(TDateTime V) { return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", V); }

TEST(DateUtils, PartsOfAMoment) {
    const TDateTime v = At(2024, 2, 29, 13, 5, 7, 250);
    EXPECT_EQ(YearOf(v), 2024);
    EXPECT_EQ(MonthOf(v), 2);
    EXPECT_EQ(DayOf(v), 29);
    EXPECT_EQ(HourOf(v), 13);
    EXPECT_EQ(MinuteOf(v), 5);
    EXPECT_EQ(SecondOf(v), 7);
    EXPECT_EQ(MillisecondOf(v), 250);
    // Before 1899-12-30 the time of day still counts forward.
    const TDateTime old = At(1850, 6, 1, 18, 30);
    EXPECT_EQ(DayOf(old), 1);
    EXPECT_EQ(HourOf(old), 18);
}

TEST(DateUtils, IsoWeeks) {
    // ISO weeks belong to the year of their Thursday: Sunday 2021-01-03 still falls in week 53 of
    // 2020, and Monday 2024-12-30 opens week 1 of 2025.
    const struct {
        int32_t Y, M, D;
        uint16_t Week;
    } cases[] = {
        {2024, 2, 29, 9}, {2021, 1, 3, 53}, {2021, 1, 4, 1}, {2020, 12, 31, 53},
        {2024, 12, 30, 1}, {2026, 1, 1, 1}, {2027, 1, 1, 53}, {1850, 6, 1, 22},
    };
    for (const auto& c : cases) EXPECT_EQ(WeekOf(At(c.Y, c.M, c.D, 12)), c.Week) << c.Y << "-" << c.M << "-" << c.D;
}

TEST(DateUtils, StartsAndEnds) {
    const TDateTime v = At(2024, 2, 29, 13, 5);
    const struct {
        TDateTime Got;
        const char16_t* Expected;
    } cases[] = {
        {StartOfTheYear(v), u"2024-01-01 00:00:00.000"},  {EndOfTheYear(v), u"2024-12-31 23:59:59.999"},
        {StartOfTheMonth(v), u"2024-02-01 00:00:00.000"}, {EndOfTheMonth(v), u"2024-02-29 23:59:59.999"},
        {StartOfTheWeek(v), u"2024-02-26 00:00:00.000"},  {EndOfTheWeek(v), u"2024-03-03 23:59:59.999"},
        {StartOfTheWeek(At(2024, 3, 3, 23)), u"2024-02-26 00:00:00.000"},
        {EndOfTheWeek(At(1850, 6, 1, 6)), u"1850-06-02 23:59:59.999"},
        {EndOfTheMonth(At(1850, 6, 1, 6)), u"1850-06-30 23:59:59.999"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.Got), c.Expected);
}

TEST(DateUtils, DayCountsAndMonthSpans) {
    EXPECT_EQ(DaysInYear(At(2024, 5, 1)), 366);
    EXPECT_EQ(DaysInAYear(1900), 365);
    EXPECT_EQ(DaysInAYear(2000), 366);
    EXPECT_EQ(DaysInMonth(At(2023, 2, 10)), 28);
    // These 90 days hold two whole months in either argument order.
    EXPECT_EQ(MonthsBetween(At(2024, 3, 31), At(2024, 1, 1)), 2);
    EXPECT_EQ(MonthsBetween(At(2024, 1, 1), At(2024, 3, 31)), 2);
    EXPECT_EQ(MonthsBetween(At(2024, 1, 1), At(2024, 1, 31)), 0);
    // Across 1899-12-30 the span counts days as they pass.
    EXPECT_EQ(MonthsBetween(At(1899, 12, 1), At(1900, 1, 31)), 2);
}

}  // namespace
