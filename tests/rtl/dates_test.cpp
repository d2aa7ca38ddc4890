/*
 * Tests date and time values held as a floating-point number of days, whose whole part picks the
 * day and whose fraction gives the time of day. The tests go from encoding and decoding through
 * calendar arithmetic to formatting and parsing, and the later ones build their expected values
 * with the encoders checked first. Values before day zero get special attention, because there the
 * fraction still counts forward from midnight although the number is negative. Failures are
 * checked in both styles, as a false result and as an exception with its exact message.
 */
#include "rtl/dates.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "rtl/exceptions.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {

// Signed 32-bit fields let the same type carry invalid input, such as year 0 or 10000, as well as
// decoded results.
struct Ymd {
    int32_t Year, Month, Day;
};

Ymd DecodedDate(TDateTime d) {
    uint16_t y, m, dd;
    DecodeDate(d, y, m, dd);
    return {y, m, dd};
}

// 4 March 2021, 21:05:07.008 (a Thursday).
const TDateTime kSample = EncodeDate(2021, 3, 4) + EncodeTime(21, 5, 7, 8);

}  // namespace

TEST(EncodeDate, CountsDaysFromThe30thOfDecember1899) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1899, 12, 31), 1);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    // 31 January 1900 is day 32 and 28 February is day 60, so 1 March is 61; a wrongly counted
    // leap day would make it 62.
    EXPECT_EQ(EncodeDate(1900, 3, 1), 61);  // 1900 is no leap year
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000);
    // Exactly 24:00 is accepted as one whole day, while a single millisecond more is refused in
    // the next test.
    EXPECT_EQ(EncodeTime(24, 0, 0, 0), 1.0);
}

TEST(EncodeDate, RejectsInvalidArgumentsWithTheMessage) {
    // Each row breaks one rule: February 29 in a common year, in 2100 (divisible by 100 but not by
    // 400), day 31 in a short month, and month, day and year just outside their ranges.
    const std::vector<Ymd> badDates = {{2021, 2, 29}, {2100, 2, 29}, {2021, 4, 31}, {2021, 13, 1},
                                       {2021, 0, 1},  {2021, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const Ymd& b : badDates) {
        // The value 123 is a marker: a failed attempt must leave the output as it was.
        TDateTime d = 123;
        EXPECT_FALSE(TryEncodeDate(b.Year, b.Month, b.Day, d)) << b.Year << "-" << b.Month << "-" << b.Day;
        EXPECT_EQ(d, 123);
        try {
            EncodeDate(b.Year, b.Month, b.Day);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
        }
    }
    struct Hms {
        int32_t H, M, S, Ms;
    };
    // Hour 24 is valid only with nothing after it; the other rows put one part outside its own
    // range.
    for (Hms t : {Hms{24, 0, 0, 1}, Hms{25, 0, 0, 0}, Hms{0, 60, 0, 0}, Hms{0, 0, 60, 0}, Hms{0, 0, 0, 1000},
                  Hms{-1, 0, 0, 0}}) {
        TDateTime v = 0;
        EXPECT_FALSE(TryEncodeTime(t.H, t.M, t.S, t.Ms, v));
        try {
            EncodeTime(t.H, t.M, t.S, t.Ms);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), u"Invalid argument to time encode");
        }
    }
}

TEST(DecodeDate, RoundTripsEveryDayOfFourCenturies) {
    for (int32_t y = 1800; y <= 2200; ++y)
        for (int32_t m = 1; m <= 12; ++m)
            for (int32_t d = 1; d <= DaysInAMonth(y, m); ++d) {
                TDateTime day = EncodeDate(y, m, d);
                // Before day zero the time is subtracted, since it is read from the size of the
                // fraction. For 29 December 1899, day -1, this gives -1.75; adding would give
                // -0.25, which is 6:00 on the 30th.
                TDateTime v = day >= 0 ? day + 0.75 : day - 0.75;  // 18:00 of that day
                Ymd r = DecodedDate(v);
                // An ASSERT ends the test at the first wrong day instead of reporting thousands of
                // them.
                ASSERT_TRUE(r.Year == y && r.Month == m && r.Day == d) << y << "-" << m << "-" << d;
            }
    // Checks both ends of the supported range; the upper one carries half a day, so the last date
    // must still decode after its midnight.
    Ymd first = DecodedDate(MinDateTime), last = DecodedDate(2958465.5);
    EXPECT_TRUE(first.Year == 1 && first.Month == 1 && first.Day == 1);
    EXPECT_TRUE(last.Year == 9999 && last.Month == 12 && last.Day == 31);
}

TEST(DecodeDate, ReadsNegativeValuesAsDayPlusForwardFraction) {
    // -1.25 is 29 December 1899 at 6:00, not 18:00 of the 28th.
    uint16_t y, m, d, h, n, s, ms;
    DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
    EXPECT_TRUE(y == 1899 && m == 12 && d == 29 && h == 6 && n == 0) << y << "-" << m << "-" << d << " " << h;
    // The whole part is 0 and the fraction's size is 0.75, so this is 18:00 on 30 December, the
    // same moment as +0.75.
    DecodeDateTime(-0.75, y, m, d, h, n, s, ms);
    EXPECT_TRUE(y == 1899 && m == 12 && d == 30 && h == 18) << d << " " << h;
    // The fraction is binary and rarely holds a millisecond exactly, so decoding has to round;
    // cutting off could turn 8 into 7.
    DecodeTime(kSample, h, n, s, ms);
    EXPECT_TRUE(h == 21 && n == 5 && s == 7 && ms == 8);
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
    EXPECT_TRUE(h == 23 && n == 59 && s == 59 && ms == 999);
}

TEST(DecodeDate, GivesZerosOutsideTheCalendarInsteadOfGarbage) {
    // The first two values lie just beyond the calendar on either side. The others do not fit an
    // integer day number at all, so the range must be checked before any conversion, and NaN fails
    // every ordered comparison.
    for (double v : {-700000.0, 3e6, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        Ymd r = DecodedDate(v);
        EXPECT_TRUE(r.Year == 0 && r.Month == 0 && r.Day == 0) << v;
        // At most one character, such as the blank of the pattern, may remain: day and month names
        // must not be looked up with a zero index.
        EXPECT_FALSE(FormatDateTime(u"dddd mmmm", v).size() > 1) << v;
    }
}

TEST(Calendar, LeapYearsMonthLengthsAndWeekdays) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2023, 4), 30);
    // A month outside 1 to 12 gives 0 days instead of raising an error.
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
    // Days are numbered from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DayOfWeek(0), 7);                        // 30 December 1899 was a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2021, 3, 4)), 5);   // Thursday
    EXPECT_EQ(DayOfWeek(EncodeDate(2023, 1, 1)), 1);   // Sunday
    // The day comes from cutting -1.25 to -1; rounding down to -2 would give Thursday.
    EXPECT_EQ(DayOfWeek(-1.25), 6);                    // Friday 29 December 1899
}

// A day missing from the target month becomes that month's last day: 31 January 2020 plus one
// month is 29 February. The month count may be negative and may cross years, as with 31 March 2020
// minus 13, which lands on 28 February 2019.
TEST(Calendar, IncMonthClampsTheDayAndKeepsTheTime) {
    struct Case {
        Ymd From;
        int32_t Months;
        Ymd To;
    } cases[] = {{{2020, 1, 31}, 1, {2020, 2, 29}},  {{2021, 1, 31}, 1, {2021, 2, 28}},
                 {{2021, 3, 31}, -1, {2021, 2, 28}}, {{2021, 1, 15}, -1, {2020, 12, 15}},
                 {{2021, 12, 1}, 1, {2022, 1, 1}},   {{2020, 3, 31}, -13, {2019, 2, 28}},
                 {{2021, 5, 10}, 24, {2023, 5, 10}}, {{2021, 5, 10}, 0, {2021, 5, 10}}};
    for (const Case& c : cases) {
        // Half a day is added so that the check below can tell whether the time survived the move.
        TDateTime r = IncMonth(EncodeDate(c.From.Year, c.From.Month, c.From.Day) + 0.5, c.Months);
        Ymd got = DecodedDate(r);
        EXPECT_TRUE(got.Year == c.To.Year && got.Month == c.To.Month && got.Day == c.To.Day)
            << c.From.Year << "-" << c.From.Month << "-" << c.From.Day << " + " << c.Months;
        EXPECT_DOUBLE_EQ(r - std::trunc(r), 0.5);
    }
    // The move crosses day zero, so the fraction has to change sign: 29 January 1900 is day 30 and
    // the result 30.25. Adding 31 days to -1.25 would give 29.75, the wrong time of day.
    EXPECT_DOUBLE_EQ(IncMonth(-1.25, 1), EncodeDate(1900, 1, 29) + 0.25);
    // The result would fall in January of year 10000, beyond the last supported date.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(Clock, NowDateAndTimeAgree) {
    // Every reading lies between before and after, also across midnight.
    TDateTime before = Now();
    TDateTime today = Date(), t = Time();
    const int year = CurrentYear();
    TDateTime after = Now();
    EXPECT_LE(before, after);
    // Midnight may pass between the readings, so the date may match either of the two outer ones.
    EXPECT_TRUE(today == std::trunc(before) || today == std::trunc(after));
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 1);
    EXPECT_GT(before, EncodeDate(2020, 1, 1));
    EXPECT_TRUE(year == DecodedDate(before).Year || year == DecodedDate(after).Year) << year;
}

// All rows format the same moment, whose day, month, hour and minute differ, so that mixed-up
// fields show. An empty pattern acts like "c", and unknown characters such as "x!" are copied as
// they are.
TEST(FormatDateTime, WritesDelphiPatterns) {
    struct Case {
        const char16_t* Pattern;
        const char16_t* Want;
    } cases[] = {
        {u"c", u"3/4/2021 9:05:07 PM"},
        {u"", u"3/4/2021 9:05:07 PM"},
        {u"d/m/yy", u"4/3/21"},
        {u"dd/mm/yyyy", u"04/03/2021"},
        {u"ddd, dddd", u"Thu, Thursday"},
        {u"ddddd", u"3/4/2021"},
        {u"dddddd", u"Thursday, March 4, 2021"},
        {u"m mm mmm mmmm", u"3 03 Mar March"},
        {u"yy yyyy", u"21 2021"},
        {u"h:n:s.z", u"21:5:7.8"},
        {u"hh:nn:ss.zzz", u"21:05:07.008"},
        {u"hh:mm", u"21:05"},        // m after h is minutes
        {u"h mm", u"21 05"},
        {u"mm hh", u"03 21"},        // but not before it
        {u"h:mm am/pm", u"9:05 pm"},
        {u"h:mm AM/PM", u"9:05 PM"},
        {u"hh:mm a/p", u"09:05 p"},
        {u"h:mm ampm", u"9:05 PM"},
        {u"t", u"9:05 PM"},
        {u"tt", u"9:05:07 PM"},
        {u"yyyy-mm-dd'T'hh:nn:ss", u"2021-03-04T21:05:07"},
        {u"\"day\" d 'of' mmmm", u"day 4 of March"},
        {u"'unterminated d", u"unterminated d"},
        {u"aaa aaaa", u"Thu Thursday"},
        {u"x!", u"x!"},
    };
    // A twelve-hour marker changes an hour written before it: "h:mm am/pm" gives 9 where a plain
    // "h" gives 21, so the whole pattern matters before the hour is written. Quoted text is copied
    // without its quotes, and an unclosed quote runs to the end.
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.Pattern, kSample), c.Want) << ::testing::PrintToString(UString(c.Pattern));
}

TEST(FormatDateTime, TwelveHourClockAndEmptyTime) {
    TDateTime midnight = EncodeDate(2021, 3, 4), noon = midnight + 0.5;
    // On the twelve-hour clock hour 0 is written as 12 am and hour 12 as 12 pm.
    EXPECT_EQ(FormatDateTime(u"h:nn am/pm", midnight), u"12:00 am");
    EXPECT_EQ(FormatDateTime(u"h:nn am/pm", noon), u"12:00 pm");
    EXPECT_EQ(FormatDateTime(u"h:nn", midnight + EncodeTime(13, 0, 0, 0)), u"13:00");
    EXPECT_EQ(FormatDateTime(u"c", midnight), u"3/4/2021");  // no time at midnight
    // One millisecond is enough to bring the time back, although the text shows zero seconds: what
    // counts is the value, not its visible digits.
    EXPECT_EQ(DateTimeToStr(midnight + EncodeTime(0, 0, 0, 1)), u"3/4/2021 12:00:00 AM");
    EXPECT_EQ(DateToStr(kSample), u"3/4/2021");
    EXPECT_EQ(TimeToStr(kSample), u"9:05:07 PM");
    EXPECT_EQ(DateTimeToStr(-1.25), u"12/29/1899 6:00:00 AM");
}

TEST(FormatDateTime, UsesExplicitSettings) {
    TFormatSettings fs = TFormatSettings::Create();
    fs.ShortDateFormat = u"dd/mm/yyyy";
    fs.LongTimeFormat = u"hh:nn:ss";
    // The slash and colon in the patterns stand for these separators, which is why "dd/mm/yyyy"
    // comes out with dots.
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u'-';
    // Month and weekday numbers serve directly as indexes: 3 is March, and 5 is Thursday as
    // DayOfWeek counts.
    fs.LongMonthNames[3] = u"M\u00E4rz";
    fs.ShortDayNames[5] = u"Do";
    EXPECT_EQ(DateTimeToStr(kSample, fs), u"04.03.2021 21-05-07");
    EXPECT_EQ(FormatDateTime(u"ddd d. mmmm", kSample, fs), u"Do 4. M\u00E4rz");
    // A pattern reached from another pattern does not expand patterns again.
    fs.ShortDateFormat = u"c|d";
    // The outer "c" expands to "c|d". There the inner "c" yields nothing, the bar is copied and
    // "d" gives 4. Expanding it again would never end, because the short date contains "c" itself.
    EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2021, 3, 4), fs), u"|4");
}

TEST(StrToDate, ReadsDatesInTheOrderOfShortDateFormat) {
    EXPECT_EQ(StrToDate(u"3/4/2021"), EncodeDate(2021, 3, 4));
    EXPECT_EQ(StrToDate(u" 3 / 4 / 2021 "), EncodeDate(2021, 3, 4));
    // A missing year is filled in with the current one.
    EXPECT_EQ(StrToDate(u"3/4"), EncodeDate(CurrentYear(), 3, 4));
    TFormatSettings dmy = TFormatSettings::Create();
    dmy.ShortDateFormat = u"dd.mm.yyyy";
    dmy.DateSeparator = u'.';
    EXPECT_EQ(StrToDate(u"04.03.2021", dmy), EncodeDate(2021, 3, 4));
    TFormatSettings ymd = TFormatSettings::Create();
    // The order of the letters in the pattern decides which number is the year, month or day; the
    // separator has to match too.
    ymd.ShortDateFormat = u"yyyy-mm-dd";
    ymd.DateSeparator = u'-';
    EXPECT_EQ(StrToDate(u"2021-03-04", ymd), EncodeDate(2021, 3, 4));
    // Two-digit years fall into the window before and after the current year.
    int32_t year = CurrentYear();
    // Taking 2021 as the current year, these are 31 and 61. The first must become 2031. The second
    // must become 2061, 40 years ahead, rather than 1961, which lies 60 years back and outside the
    // window.
    int32_t soon = (year + 10) % 100, past = (year - 60 + 100) % 100;
    EXPECT_EQ(DecodedDate(StrToDate(u"1/1/" + IntToStr(soon))).Year, year + 10);
    EXPECT_EQ(DecodedDate(StrToDate(u"1/1/" + IntToStr(past))).Year, year + 40);
    TFormatSettings century = TFormatSettings::Create();
    // A window of 0 turns the sliding range off, so the two digits are simply added to the current
    // century.
    century.TwoDigitYearCenturyWindow = 0;
    EXPECT_EQ(DecodedDate(StrToDate(u"1/1/05", century)).Year, year / 100 * 100 + 5);
}

TEST(StrToDate, RaisesDelphiMessagesOnBadText) {
    struct Bad {
        const char16_t* Text;
        int Kind;  // 0 date, 1 time, 2 date and time
        const char16_t* Message;
    } bad[] = {
        {u"2/30/2021", 0, u"'2/30/2021' is not a valid date"},
        {u"13/1/2021", 0, u"'13/1/2021' is not a valid date"},
        {u"x", 0, u"'x' is not a valid date"},
        {u"3/4/2021 x", 0, u"'3/4/2021 x' is not a valid date"},
        {u"", 0, u"'' is not a valid date"},
        {u"25:00", 1, u"'25:00' is not a valid time"},
        {u"13:00 PM", 1, u"'13:00 PM' is not a valid time"},
        {u"10:", 1, u"'10:' is not a valid time"},
        {u"3/4/2021 10:00 junk", 2, u"'3/4/2021 10:00 junk' is not a valid date and time"},
    };
    // The whole text must be used up: a valid date or time followed by other characters fails, and
    // so does a colon with nothing after it. "13:00 PM" fails because a marker limits the hour to
    // the twelve-hour clock.
    for (const Bad& b : bad) {
        try {
            // Kind selects exactly one of the three parsers, each of which puts its own wording
            // and the unchanged input into the message.
            if (b.Kind == 0) StrToDate(b.Text);
            if (b.Kind == 1) StrToTime(b.Text);
            if (b.Kind == 2) StrToDateTime(b.Text);
            ADD_FAILURE() << "no exception for " << ::testing::PrintToString(UString(b.Text));
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), b.Message);
        }
    }
    // The Def variants return the given default for the same bad text instead of raising an
    // exception.
    EXPECT_EQ(StrToDateDef(u"x", -5), -5);
    EXPECT_EQ(StrToTimeDef(u"x", -5), -5);
    EXPECT_EQ(StrToDateTimeDef(u"x", -5), -5);
}

// PM adds 12 to the hour except at 12, and 12 AM becomes 0; the marker may stand before or after
// the time. Digits after the point are a count of milliseconds, so ".8" means 8, not 800.
TEST(StrToTime, ReadsClockTimesWithAmPm) {
    struct Case {
        const char16_t* Text;
        int32_t H, M, S, Ms;
    } cases[] = {{u"10:30", 10, 30, 0, 0},     {u"10:30 pm", 22, 30, 0, 0}, {u"PM 10:30", 22, 30, 0, 0},
                 {u"12:00 AM", 0, 0, 0, 0},    {u"12:15 PM", 12, 15, 0, 0}, {u"9", 9, 0, 0, 0},
                 {u"9:05:07.8", 9, 5, 7, 8},   {u" 23:59:59 ", 23, 59, 59, 0}};
    for (const Case& c : cases) {
        // Starting from -1 shows that the parser really writes its result, even for "12:00 AM",
        // where that result is 0.
        TDateTime t = -1;
        EXPECT_TRUE(TryStrToTime(c.Text, t)) << ::testing::PrintToString(UString(c.Text));
        EXPECT_DOUBLE_EQ(t, EncodeTime(c.H, c.M, c.S, c.Ms)) << ::testing::PrintToString(UString(c.Text));
    }
}

TEST(StrToDateTime, CombinesDateAndTimeAndRoundTripsDateTimeToStr) {
    EXPECT_DOUBLE_EQ(StrToDateTime(u"3/4/2021 9:05:07 PM"), EncodeDate(2021, 3, 4) + EncodeTime(21, 5, 7, 0));
    EXPECT_EQ(StrToDateTime(u"3/4/2021"), EncodeDate(2021, 3, 4));
    // Text without a date leaves the day at 0, so the result is just the fraction.
    EXPECT_DOUBLE_EQ(StrToDateTime(u"10:30 pm"), EncodeTime(22, 30, 0, 0));
    // Before 1899 the time of day still counts forward.
    EXPECT_DOUBLE_EQ(StrToDateTime(u"12/29/1899 6:00 AM"), -1.25);
    // The text holds whole seconds, so just such times can come back unchanged. Adding 0.75 to the
    // negative day of 1 July 1850 gives 6:00 on 2 July, a morning time before day zero. The last
    // value is a midnight, whose text has no time part at all.
    for (TDateTime v : {EncodeDate(2021, 3, 4) + EncodeTime(21, 5, 7, 0), EncodeDate(1850, 7, 1) + 0.75,
                        EncodeDate(2000, 2, 29)}) {
        UString text = DateTimeToStr(v);
        EXPECT_DOUBLE_EQ(StrToDateTime(text), v) << ::testing::PrintToString(text);
    }
    TFormatSettings fs = TFormatSettings::Create();
    fs.ShortDateFormat = u"dd.mm.yyyy";
    fs.DateSeparator = u'.';
    fs.LongTimeFormat = u"hh:nn:ss";
    TDateTime v = EncodeDate(2021, 3, 4) + EncodeTime(9, 5, 0, 0);
    EXPECT_EQ(DateTimeToStr(v, fs), u"04.03.2021 09:05:00");
    // The same settings have to be passed for reading, since they fix the field order and the
    // separator of the text.
    EXPECT_DOUBLE_EQ(StrToDateTime(u"04.03.2021 09:05:00", fs), v);
}
