/*
 * Converts between TDateTime values (days from 1899-12-30 plus a fraction of a day), calendar
 * fields and text. Decoding rounds to whole milliseconds in DateTimeToTimeStamp and then splits
 * day and time. TDateFormatter decodes a value once and walks a pattern, while TDateScanner moves
 * a cursor through text and leaves range checks to TryEncodeDate and TryEncodeTime. Below zero the
 * fraction still counts forward within the day, so IncMonth and TryStrToDateTime subtract the time
 * from a negative date. Overloads without settings pass on DefaultFormatSettings.
 */
#include "dates.h"
#include <cmath>
#include <ctime>
#include "exceptions.h"
#include "rtlmath.h"

namespace qmt::rtl {

namespace {

// Days from 0001-01-01 to 1899-12-30, plus one.
constexpr int64_t DateDelta = 693594;
// Day numbers (as in TTimeStamp) of 0001-01-01 and 9999-12-31.
constexpr int64_t FirstDay = 1;
// 9999-12-31 is the TDateTime 2958465, and 2958465 + 693594 = 3652059.
constexpr int64_t LastDay = 3652059;

// Day number (days since 0001-01-01, plus one) and milliseconds of the day.
struct TTimeStamp {
    int64_t Date = 0;
    int64_t Time = 0;
};

// For -1.25 the value is -108000000 ms: the quotient -1 gives day 693593 (1899-12-29) and the
// rest, made positive, 21600000 ms or 06:00. Rounding comes before the split, so a value a hair
// below midnight carries into the next day instead of showing 24:00. The value must be finite;
// DecodeDate and DecodeTime check that first.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    int64_t ms = Round(value * MSecsPerDay);
    TTimeStamp ts;
    ts.Date = DateDelta + ms / MSecsPerDay;  // truncates towards zero: the fraction counts forward
    int64_t rest = ms % MSecsPerDay;
    ts.Time = rest < 0 ? -rest : rest;
    return ts;
}

const int32_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A month outside 1..12 gives 0 instead of reading beyond the table; the leap year test picks the
// row.
int32_t DaysInAMonth(int32_t year, int32_t month) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year)][month - 1];
}

// Leaves date untouched when it returns false. For 2000-03-01, d is 1 + 31 + 29 = 61 and y is
// 1999; 729635 + 499 - 19 + 4 + 61 = 730180, less 693594 gives 36586.
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    int64_t d = day;
    for (int32_t m = 1; m < month; ++m) d += DaysInAMonth(year, m);
    // Whole years before this one: 365 days for each, plus the leap days that fell in them.
    int64_t y = year - 1;
    date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + d - DateDelta);
    return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d)) throw EConvertError(u"Invalid argument to date encode");
    return d;
}

// Accepts 24:00:00.000 as well, which gives 1.0, the end of the day. Leaves time untouched when it
// returns false.
bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time) {
    bool inDay = hour >= 0 && hour < HoursPerDay && min >= 0 && min < MinsPerHour && sec >= 0 && sec < SecsPerMin &&
                 msec >= 0 && msec < MSecsPerSec;
    bool midnight = hour == HoursPerDay && min == 0 && sec == 0 && msec == 0;
    if (!inDay && !midnight) return false;
    // Summed as whole milliseconds so that a single division brings in the rounding: 06:00 is
    // 21600000 / 86400000 = 0.25.
    time = static_cast<double>(((int64_t(hour) * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec) /
           MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec) {
    TDateTime t = 0;
    if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(u"Invalid argument to time encode");
    return t;
}

// Gives year, month and day 0 for infinities, NaN and days outside years 1 to 9999; IncMonth and
// TDateFormatter test the year for that.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
    year = month = day = 0;
    if (!std::isfinite(date)) return;
    int64_t t = DateTimeToTimeStamp(date).Date;
    if (t < FirstDay || t > LastDay) return;
    constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    // From here t is a zero-based day count, split into periods of 400, 100, 4 and 1 years. For
    // 2000-12-31, t is 730484: four 400-year periods leave 146096 days, counted from 1601.
    --t;
    int64_t y = 1 + t / D400 * 400;
    t %= D400;
    int64_t i = t / D100, d = t % D100;
    // A 400-year period is one day longer than four centuries, so its last day would fall into a
    // fifth. In the example i is 4 and d is 0; they become 3 and 36524, and the year reaches 1901.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    y += d / D4 * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    // The same for the last day of a leap year. The example goes on with 24 four-year blocks
    // (1997) and 1460 days left: i is 4 and becomes 3, d becomes 365, and the year is 2000.
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    // d is now the zero-based day of the year. For 365 in a leap year, eleven months take 335 days
    // and leave 30, which is December 31.
    int32_t m = 1;
    while (m < 12 && d >= DaysInAMonth(static_cast<int32_t>(y), m)) d -= DaysInAMonth(static_cast<int32_t>(y), m++);
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(d + 1);
}

// Ignores the date part and the sign, so 1.25 and -1.25 both give 06:00. A time of 45296789 ms
// splits into 12:34:56.789.
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
    hour = min = sec = msec = 0;
    if (!std::isfinite(time)) return;
    int64_t t = DateTimeToTimeStamp(time).Time;
    hour = static_cast<uint16_t>(t / 3600000);
    min = static_cast<uint16_t>(t / 60000 % 60);
    sec = static_cast<uint16_t>(t / 1000 % 60);
    msec = static_cast<uint16_t>(t % 1000);
}

// Both calls round the same value in the same way, so a time that rounds up to midnight goes with
// the following day.
void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

// Local time. The struct counts years from 1900 and months from 0; nanoseconds are cut, not
// rounded, so the milliseconds stay at 999 or below.
TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    TDateTime d = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // A leap second (tm_sec 60) counts as the last second of its minute.
    return d + EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), static_cast<int32_t>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

// Reads the clock once, so the whole and the fraction belong to the same moment.
TDateTime Time() {
    TDateTime n = Now();
    return n - std::trunc(n);
}

int32_t CurrentYear() {
    uint16_t y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

// 1 is Sunday and 7 Saturday: day number 1, a Monday, gives 1 % 7 + 1 = 2. Days before year 1 can
// leave a negative remainder, which is brought back into 0..6.
int32_t DayOfWeek(TDateTime date) {
    int64_t d = DateTimeToTimeStamp(date).Date % 7;
    return static_cast<int32_t>(d < 0 ? d + 7 : d) + 1;
}

// Keeps the time of day and shortens the day to fit the new month: January 31, 2023 plus one month
// is February 28. Raises EConvertError when the start or the result lies outside years 1 to 9999.
TDateTime IncMonth(TDateTime date, int32_t numberOfMonths) {
    uint16_t y16, m16, d16;
    DecodeDate(date, y16, m16, d16);
    if (y16 == 0) throw EConvertError(u"Invalid argument to date encode");
    int64_t year = y16, month = m16, day = d16;
    int64_t sign = numberOfMonths >= 0 ? 1 : -1;
    year += numberOfMonths / 12;
    month += numberOfMonths % 12;
    // The remainder is within -11..11, so one correction by a year is enough. January 2024 less 14
    // months gives year 2023 and month -1, then November 2022.
    if (month < 1 || month > 12) {
        year += sign;
        month -= 12 * sign;
    }
    if (year < 1 || year > 9999) throw EConvertError(u"Invalid argument to date encode");
    day = std::min<int64_t>(day, DaysInAMonth(static_cast<int32_t>(year), static_cast<int32_t>(month)));
    TDateTime result = EncodeDate(static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day));
    double timeOfDay = std::fabs(date - std::trunc(date));
    // The fraction takes the sign of the new date, which may lie on the other side of 1899-12-30
    // from the old one.
    return result >= 0 ? result + timeOfDay : result - timeOfDay;
}

// --- FormatDateTime

namespace {

// Pads but does not cut: 7 in two digits gives 07, 123 in two digits stays 123.
UString Padded(int64_t n, int32_t digits) {
    UString s = UIntToStr(static_cast<uint64_t>(n < 0 ? 0 : n));
    if (static_cast<int32_t>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), u'0');
    return s;
}

// pos must not lie beyond the end of s, or the unsigned subtraction wraps round.
bool StartsWithText(UStringView s, size_t pos, UStringView word) {
    return s.size() - pos >= word.size() && SameText(s.substr(pos, word.size()), word);
}

// Builds one text from one value. Nested patterns append to the same FOut but start with their own
// memory of the last letter and of the 12-hour clock. The settings are held by reference and must
// outlive the formatter.
class TDateFormatter {
public:
    TDateFormatter(TDateTime value, const TFormatSettings& fs) : FSettings(fs) {
        DecodeDateTime(value, FYear, FMonth, FDay, FHour, FMin, FSec, FMSec);
        FDayOfWeek = FYear ? DayOfWeek(value) : 0;  // no weekday outside the calendar
    }

    // Patterns reached through c, t, ddddd and dddddd nest one level deep only.
    void Append(UStringView fmt, int32_t level = 0) {
        // Without this limit a ShortDateFormat that itself contains ddddd would recurse without
        // end.
        if (level >= 2) return;
        UChar lastToken = u' ';
        bool use12Hour = false;
        size_t i = 0;
        while (i < fmt.size()) {
            UChar starter = fmt[i++];
            UChar token = UpperChar(starter);
            if (token >= u'A' && token <= u'Z') {
                // An m whose preceding pattern letter was h means minutes: hh:mm prints minutes,
                // while mm/dd prints the month. Separators do not count as letters, so the colon
                // does not break the link.
                if (token == u'M' && lastToken == u'H') token = u'N';
                lastToken = token;
            }
            // Counts the run of the same character, the one already read included, and leaves i
            // behind it. The comparison is exact, so Mm makes two runs of one.
            auto count = [&] {
                size_t start = i - 1;
                while (i < fmt.size() && fmt[i] == starter) ++i;
                return static_cast<int32_t>(i - start);
            };
            switch (token) {
                // One or two letters print the last two digits, 24 for 2024; longer runs print
                // four.
                case u'Y': FOut += count() <= 2 ? Padded(FYear % 100, 2) : Padded(FYear, 4); break;
                case u'M': {
                    int32_t n = count();
                    // March prints as 3 for m and 03 for mm, as a short name for mmm and as a long
                    // name beyond that.
                    if (n <= 2)
                        FOut += Padded(FMonth, n);
                    else
                        AppendName(n == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames, FMonth);
                    break;
                }
                case u'D': {
                    int32_t n = count();
                    // One or two letters give the day number, three and four the weekday name,
                    // five the short date pattern and six or more the long one.
                    if (n <= 2)
                        FOut += Padded(FDay, n);
                    else if (n == 3)
                        AppendName(FSettings.ShortDayNames, FDayOfWeek);
                    else if (n == 4)
                        AppendName(FSettings.LongDayNames, FDayOfWeek);
                    else
                        Append(n == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, level + 1);
                    break;
                }
                case u'H': {
                    int32_t n = count();
                    // Once set, by this look ahead or by a marker already passed, the 12-hour
                    // clock holds for the rest of this pattern.
                    if (!use12Hour) use12Hour = AmPmFollows(fmt, i);
                    int32_t h = FHour;
                    // Hour 0 shows as 12, 12 stays 12, and 15 becomes 3.
                    if (use12Hour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
                    FOut += Padded(h, std::min(n, 2));
                    break;
                }
                case u'N': FOut += Padded(FMin, std::min(count(), 2)); break;
                case u'S': FOut += Padded(FSec, std::min(count(), 2)); break;
                case u'Z': FOut += Padded(FMSec, std::min(count(), 3)); break;
                case u'T': Append(count() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, level + 1); break;
                case u'C':
                    // Called just to step over repeated letters; the count itself makes no
                    // difference.
                    count();
                    Append(FSettings.ShortDateFormat, level + 1);
                    // A value at exactly midnight prints the date alone.
                    if (FHour || FMin || FSec || FMSec) {
                        FOut.push_back(u' ');
                        Append(FSettings.LongTimeFormat, level + 1);
                    }
                    break;
                case u'A': {
                    size_t p = i - 1;
                    // The marker is copied from the pattern and so keeps its case: at 15:00 AM/PM
                    // gives PM and am/pm gives pm. The ampm form below takes its text from the
                    // settings instead. Further down, aaaa has to be tested before aaa, which
                    // would match its first three letters.
                    if (StartsWithText(fmt, p, u"am/pm")) {
                        FOut.append(fmt.substr(FHour >= 12 ? p + 3 : p, 2));
                        i = p + 5;
                        use12Hour = true;
                    } else if (StartsWithText(fmt, p, u"a/p")) {
                        FOut.push_back(fmt[FHour >= 12 ? p + 2 : p]);
                        i = p + 3;
                        use12Hour = true;
                    } else if (StartsWithText(fmt, p, u"ampm")) {
                        FOut += FHour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
                        i = p + 4;
                        use12Hour = true;
                    } else if (StartsWithText(fmt, p, u"aaaa")) {
                        AppendName(FSettings.LongDayNames, FDayOfWeek);
                        i = p + 4;
                    } else if (StartsWithText(fmt, p, u"aaa")) {
                        AppendName(FSettings.ShortDayNames, FDayOfWeek);
                        i = p + 3;
                    } else {
                        // An a that starts none of these forms is ordinary text.
                        FOut.push_back(starter);
                    }
                    break;
                }
                case u'/':
                    // A separator of zero prints nothing.
                    if (FSettings.DateSeparator) FOut.push_back(FSettings.DateSeparator);
                    break;
                case u':':
                    if (FSettings.TimeSeparator) FOut.push_back(FSettings.TimeSeparator);
                    break;
                case u'\'':
                case u'"': {
                    // The text ends at the same kind of quote that opened it, so the other kind
                    // can stand inside. Without a closing quote it runs to the end of the pattern.
                    size_t end = fmt.find(starter, i);
                    if (end == UStringView::npos) end = fmt.size();
                    FOut.append(fmt.substr(i, end - i));
                    i = end < fmt.size() ? end + 1 : end;
                    break;
                }
                default: FOut.push_back(starter);
            }
        }
    }

    UString& Result() { return FOut; }

private:
    // Whether an am/pm marker follows an hour before the next hour field,
    // which makes the hour a 12-hour one.
    static bool AmPmFollows(UStringView fmt, size_t i) {
        // Letters inside quotes are passed over, so the a of a quoted word is not taken for a
        // marker. The first unquoted a or h settles the answer.
        bool quoted = false;
        for (; i < fmt.size(); ++i) {
            UChar c = fmt[i];
            if (c == u'\'' || c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u'a' || c == u'A')) {
                return StartsWithText(fmt, i, u"am/pm") || StartsWithText(fmt, i, u"a/p") ||
                       StartsWithText(fmt, i, u"ampm");
            } else if (!quoted && (c == u'h' || c == u'H')) {
                return false;
            }
        }
        return false;
    }

    template <size_t N>
    void AppendName(const TNameList<N>& names, int32_t index) {
        // The lists count from 1. Month and weekday are 0 for a value outside the calendar, and
        // then no name is printed.
        if (index >= 1 && index <= names.Count()) FOut += names[index];
    }

    const TFormatSettings& FSettings;
    uint16_t FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
    int32_t FDayOfWeek = 0;
    UString FOut;
};

}  // namespace

// An empty pattern stands for c, the short date followed by the long time unless that is midnight.
UString FormatDateTime(UStringView format, TDateTime value, const TFormatSettings& settings) {
    TDateFormatter f(value, settings);
    f.Append(format.empty() ? UStringView(u"c") : format);
    return std::move(f.Result());
}

UString FormatDateTime(UStringView format, TDateTime value) {
    return FormatDateTime(format, value, DefaultFormatSettings());
}

// The pattern comes from the same settings that supply names and separators.
UString DateToStr(TDateTime date, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, date, settings);
}
UString DateToStr(TDateTime date) { return DateToStr(date, DefaultFormatSettings()); }
UString TimeToStr(TDateTime time, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, time, settings);
}
UString TimeToStr(TDateTime time) { return TimeToStr(time, DefaultFormatSettings()); }
UString DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(u"c", value, settings);
}
UString DateTimeToStr(TDateTime value) { return DateTimeToStr(value, DefaultFormatSettings()); }

// --- Parsing

namespace {

// Reads one text from left to right. Each piece skips the blanks before it, and a failed scan
// leaves the cursor where it stopped, so another attempt needs a new scanner. Text and settings
// are held by view and reference and must outlive it.
class TDateScanner {
public:
    TDateScanner(UStringView s, const TFormatSettings& fs) : FS(s), FSettings(fs) {}

    bool AtEnd() const { return FPos >= FS.size(); }

    bool ScanDate(TDateTime& date) {
        int32_t n1, n2, n3 = 0, l1, l2, l3 = 0;
        if (!(Number(n1, l1) && Char(FSettings.DateSeparator) && Number(n2, l2))) return false;
        enum { doMDY, doDMY, doYMD } order = doMDY;
        // The first y, e, m or d in the short date format decides the order of the numbers;
        // without one it stays month, day, year.
        for (UChar c : FSettings.ShortDateFormat) {
            UChar u = UpperChar(c);
            if (u == u'Y' || u == u'E') { order = doYMD; break; }
            if (u == u'M') { order = doMDY; break; }
            if (u == u'D') { order = doDMY; break; }
        }
        int32_t y, m, d;
        // A second separator promises a third number, so a missing one fails; without the
        // separator the year is the current one.
        if (Char(FSettings.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            int32_t yearLen;
            switch (order) {
                case doYMD: y = n1, yearLen = l1, m = n2, d = n3; break;
                case doDMY: y = n3, yearLen = l3, m = n2, d = n1; break;
                default: y = n3, yearLen = l3, m = n1, d = n2; break;
            }
            // With the current year 2024 and a window of 50, base is 1974: 80 becomes 1980 and
            // stays, while 30 becomes 1930, lies before base, and moves to 2030. The test is on
            // digits written, so 0030 stays year 30.
            if (yearLen <= 2) {
                int32_t window = FSettings.TwoDigitYearCenturyWindow;
                int32_t base = CurrentYear() - window;
                y += base / 100 * 100;
                if (window > 0 && y < base) y += 100;
            }
        } else {
            y = CurrentYear();
            if (order == doDMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        // A separator may also close the date, as in 1.2.2024. with dots. Trailing blanks are
        // skipped so that AtEnd can be true.
        Char(FSettings.DateSeparator);
        Blanks();
        return TryEncodeDate(y, m, d, date);
    }

    // Takes an hour with optional minutes, seconds and milliseconds, and an AM or PM marker before
    // or after them. A separator must be followed by its number.
    bool ScanTime(TDateTime& time) {
        int32_t baseHour = AmPm();
        if (baseHour >= 0) Blanks();
        int32_t hour, min = 0, sec = 0, msec = 0, len;
        if (!Number(hour, len)) return false;
        if (Char(FSettings.TimeSeparator)) {
            if (!Number(min, len)) return false;
            if (Char(FSettings.TimeSeparator)) {
                if (!Number(sec, len)) return false;
                if (Char(FSettings.DecimalSeparator) && !Number(msec, len)) return false;
            }
        }
        // Looked for here just when none came first; a second marker stays unread and fails the
        // caller's AtEnd test.
        if (baseHour < 0) baseHour = AmPm();
        if (baseHour >= 0) {
            // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM becomes 12, and 3 PM
            // becomes 15.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour += baseHour;
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, time);
    }

private:
    void Blanks() {
        while (FPos < FS.size() && FS[FPos] == u' ') ++FPos;
    }

    // Up to four digits (a number stops growing at 1000 or more).
    bool Number(int32_t& value, int32_t& length) {
        Blanks();
        size_t start = FPos;
        int32_t n = 0;
        while (FPos < FS.size() && FS[FPos] >= u'0' && FS[FPos] <= u'9' && n < 1000) n = n * 10 + (FS[FPos++] - u'0');
        if (FPos == start) return false;
        value = n;
        // Counts leading zeros too: 05 gives value 5 and length 2, which lets ScanDate tell a
        // two-digit year from a full one.
        length = static_cast<int32_t>(FPos - start);
        return true;
    }

    // Blanks are skipped even when the character does not match. A separator of zero matches
    // nothing.
    bool Char(UChar c) {
        Blanks();
        if (FPos < FS.size() && c && FS[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    bool Text(UStringView word) {
        // An empty word would match at every position, so a blank marker in the settings must be
        // refused here.
        if (word.empty()) return false;
        Blanks();
        if (FS.size() - FPos >= word.size() && AnsiSameText(FS.substr(FPos, word.size()), word)) {
            FPos += word.size();
            return true;
        }
        return false;
    }

    // 0 after an AM marker, 12 after a PM marker, -1 when there is none.
    int32_t AmPm() {
        // The words of the settings come first, and plain AM and PM are understood beside them.
        if (Text(FSettings.TimeAMString) || Text(u"AM")) return 0;
        if (Text(FSettings.TimePMString) || Text(u"PM")) return 12;
        return -1;
    }

    UStringView FS;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
};

[[noreturn]] void RaiseInvalid(UStringView s, const char16_t* what) {
    throw EConvertError(u"'" + UString(s) + u"' is not a valid " + what);
}

}  // namespace

// The whole text must be used up, and value is written just on success.
bool TryStrToDate(UStringView s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scan(s, settings);
    TDateTime d = 0;
    if (!scan.ScanDate(d) || !scan.AtEnd()) return false;
    value = d;
    return true;
}

bool TryStrToTime(UStringView s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scan(s, settings);
    TDateTime t = 0;
    if (!scan.ScanTime(t) || !scan.AtEnd()) return false;
    value = t;
    return true;
}

// Tries a date with an optional time, then a time alone, which gives a value within day 0. The
// second attempt starts over with its own scanner, as the first has moved its cursor.
bool TryStrToDateTime(UStringView s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner scan(s, settings);
    TDateTime d = 0, t = 0;
    if (scan.ScanDate(d) && (scan.AtEnd() || (scan.ScanTime(t) && scan.AtEnd()))) {
        // For 1899-12-29 06:00, d is -1 and t is 0.25, so the result is -1.25, the form that
        // DateTimeToTimeStamp reads back.
        value = d >= 0 ? d + t : d - t;
        return true;
    }
    return TryStrToTime(s, value, settings);
}

bool TryStrToDate(UStringView s, TDateTime& value) { return TryStrToDate(s, value, DefaultFormatSettings()); }
bool TryStrToTime(UStringView s, TDateTime& value) { return TryStrToTime(s, value, DefaultFormatSettings()); }
bool TryStrToDateTime(UStringView s, TDateTime& value) {
    return TryStrToDateTime(s, value, DefaultFormatSettings());
}

// Raises EConvertError with the text quoted in the message; the Try form reports the same failure
// by returning false.
TDateTime StrToDate(UStringView s, const TFormatSettings& settings) {
    TDateTime v = 0;
    if (!TryStrToDate(s, v, settings)) RaiseInvalid(s, u"date");
    return v;
}
TDateTime StrToTime(UStringView s, const TFormatSettings& settings) {
    TDateTime v = 0;
    if (!TryStrToTime(s, v, settings)) RaiseInvalid(s, u"time");
    return v;
}
TDateTime StrToDateTime(UStringView s, const TFormatSettings& settings) {
    TDateTime v = 0;
    if (!TryStrToDateTime(s, v, settings)) RaiseInvalid(s, u"date and time");
    return v;
}
TDateTime StrToDate(UStringView s) { return StrToDate(s, DefaultFormatSettings()); }
TDateTime StrToTime(UStringView s) { return StrToTime(s, DefaultFormatSettings()); }
TDateTime StrToDateTime(UStringView s) { return StrToDateTime(s, DefaultFormatSettings()); }

// Returns def for text that does not parse, without raising; def itself is not checked.
TDateTime StrToDateDef(UStringView s, TDateTime def, const TFormatSettings& settings) {
    TDateTime v = 0;
    return TryStrToDate(s, v, settings) ? v : def;
}
TDateTime StrToTimeDef(UStringView s, TDateTime def, const TFormatSettings& settings) {
    TDateTime v = 0;
    return TryStrToTime(s, v, settings) ? v : def;
}
TDateTime StrToDateTimeDef(UStringView s, TDateTime def, const TFormatSettings& settings) {
    TDateTime v = 0;
    return TryStrToDateTime(s, v, settings) ? v : def;
}
TDateTime StrToDateDef(UStringView s, TDateTime def) { return StrToDateDef(s, def, DefaultFormatSettings()); }
TDateTime StrToTimeDef(UStringView s, TDateTime def) { return StrToTimeDef(s, def, DefaultFormatSettings()); }
TDateTime StrToDateTimeDef(UStringView s, TDateTime def) {
    return StrToDateTimeDef(s, def, DefaultFormatSettings());
}

}  // namespace qmt::rtl
