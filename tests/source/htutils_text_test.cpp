/*
 * Pins down the free helper functions for text, numbers, URLs, dates, Base64, files and the
 * clipboard, mostly with tables of input and expected output that a loop runs through. Many rows
 * fix what happens on empty, malformed or overflowing input, where some helpers return 0 or the
 * text unchanged and others throw. The file tests write raw bytes through StrtoFileA and read them
 * back from a temporary folder. The clipboard tests share one global clipboard, and the last of
 * them swaps its back-end and must take it out again.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "htutils.h"
#include "rtl/dates.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "support/temp_dir.h"
#include "support/ustring_printer.h"
#include "vcl/clipbrd.h"

namespace qmt {
namespace {

using rtl::Utf8ToUtf16;

// --- Checksums

TEST(CRC32, TextAndBytesAgreeAndAreTheComplementOfCRC32) {
    // These functions return the running value without the final inversion of the usual CRC-32,
    // whose value for the letter a is E8B7BE43; its complement is 174841BC. The check value
    // CBF43926 for 123456789 therefore needs the ~ below.
    EXPECT_EQ(CalcStrCRC32(u"a"), 0x174841BCu);
    EXPECT_EQ(CalcBytesCRC32(std::vector<uint8_t>{0x61}), 0x174841BCu);
    EXPECT_EQ(~CalcBytesCRC32(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    EXPECT_EQ(CalcStrCRC32(u""), 0xFFFFFFFFu);
    EXPECT_EQ(CalcBytesCRC32(std::vector<uint8_t>{}), 0xFFFFFFFFu);
}

TEST(CRC32, TextUsesLowBytesAndStopsAtZero) {
    // Text contributes the low byte of each unit: 0x0141 counts as 0x41, the letter A.
    EXPECT_EQ(CalcStrCRC32(u"\u0141"), CalcStrCRC32(u"A"));
    // The explicit length keeps the zero and cd in the string; hashing stops at the zero all the
    // same.
    EXPECT_EQ(CalcStrCRC32(UString(u"ab\0cd", 5)), CalcStrCRC32(u"ab"));
    // Bytes are hashed whole, zeros included.
    EXPECT_NE(CalcBytesCRC32(std::vector<uint8_t>{'a', 'b', 0, 'c'}), CalcStrCRC32(u"ab"));
}

// --- Prefixes, suffixes, characters

TEST(TextTests, PrefixSuffixAndMembership) {
    // An empty prefix does not count as a match, while an empty suffix does, even on an empty
    // text.
    EXPECT_FALSE(AnsiStartsWith(u"abc", u""));
    EXPECT_FALSE(AnsiStartsWith(u"", u""));
    EXPECT_TRUE(AnsiStartsWith(u"abc", u"ab"));
    EXPECT_FALSE(AnsiStartsWith(u"abc", u"Ab"));
    EXPECT_FALSE(AnsiStartsWith(u"ab", u"abc"));
    EXPECT_FALSE(AnsiStartsWith(std::string_view("abc"), std::string_view("")));
    EXPECT_TRUE(AnsiStartsWith(std::string_view("abc"), std::string_view("a")));
    EXPECT_TRUE(AnsiEndsWith(u"abc", u""));
    EXPECT_TRUE(AnsiEndsWith(u"", u""));
    EXPECT_TRUE(AnsiEndsWith(u"abc", u"bc"));
    EXPECT_FALSE(AnsiEndsWith(u"bc", u"abc"));
    EXPECT_TRUE(StrIn(u"b", {u"a", u"b"}));
    EXPECT_FALSE(StrIn(u"B", {u"a", u"b"}));
    EXPECT_FALSE(StrIn(u"", {}));
}

TEST(TextTests, BlankTests) {
    EXPECT_TRUE(BlankString(u""));
    EXPECT_TRUE(BlankString(u" \t\r\n\x01"));
    EXPECT_FALSE(BlankString(u" \u00A0"));
    EXPECT_FALSE(BlankString(std::string_view(" \xA0")));
    EXPECT_TRUE(BlankString(std::string_view(" \x01")));
    EXPECT_TRUE(BlankOrNBSP(u""));
    EXPECT_TRUE(BlankOrNBSP(u" \t\r\n\u00A0"));
    EXPECT_FALSE(BlankOrNBSP(u" \x01"));
    // The scan ends at the zero, so the x behind it does not matter.
    EXPECT_TRUE(BlankOrNBSP(UString(u" \0x", 3)));
}

TEST(TextTests, RangesAndUnsignedCompare) {
    EXPECT_TRUE(Between(1, 1, 2));
    EXPECT_FALSE(Between(3, 1, 2));
    EXPECT_TRUE(Between(1.5f, 1.0f, 2.0f));
    // Read as signed numbers, 0xFFFFFFFF would be -1 and the result would turn round.
    EXPECT_EQ(CompCardinal(0xFFFFFFFFu, 1u), 1);
    EXPECT_EQ(CompCardinal(1u, 0x80000000u), -1);
    EXPECT_EQ(CompCardinal(7u, 7u), 0);
}

TEST(TextTests, FindChar) {
    struct Case { UStringView s; int32_t start; int32_t want; };
    // Both the start and the result count from 1, and 0 means not found. Starting at 3 in abcabc
    // skips the b at 2 and finds the one at 5; a start of 0 searches from the beginning, and one
    // past the end finds nothing.
    const Case cases[] = {{u"abcabc", 1, 2}, {u"abcabc", 3, 5}, {u"abcabc", 5, 5}, {u"abcabc", 6, 0},
                          {u"abcabc", 7, 0}, {u"", 1, 0},       {u"b", 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(FindChar(u'b', c.s, c.start), c.want) << c.start;
    EXPECT_EQ(FindChar('c', std::string_view("abc")), 3);
    EXPECT_EQ(FindChar('c', std::string_view("abc"), 4), 0);
}

TEST(TextTests, CaseAndReplacement) {
    EXPECT_EQ(CharLower(u'Q'), u'q');
    EXPECT_EQ(CharLower(u'\u00C4'), u'\u00C4');
    EXPECT_EQ(AnsiCharLower('Z'), 'z');
    EXPECT_EQ(AnsiCharLower('\xC4'), '\xC4');
    UString s = u"a.b.c";
    ReplaceChar(s, u'.', u'/');
    EXPECT_EQ(s, u"a/b/c");

    struct Case { UStringView s, from, to, want; };
    const Case cases[] = {
        {u"aaa", u"aa", u"b", u"ba"},      // left to right, no overlap
        {u"abab", u"ab", u"abab", u"abababab"},  // the replacement is not rescanned
        {u"abc", u"", u"x", u"abc"},
        {u"ab", u"abc", u"x", u"ab"},
        {u"AbA", u"a", u"x", u"AbA"},      // case-sensitive
        {u"a-b-c", u"-", u"+", u"a+b+c"},  // one character for one
        {u"a-b", u"-", u"", u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceStr(c.s, c.from, c.to), c.want) << rtl::Utf16ToUtf8(c.s);

    UString list;
    // The separator goes in before a later item, so this first call on an empty list adds none.
    AddStr(list, u"a", u", ");
    AddStr(list, u"b", u", ");
    EXPECT_EQ(list, u"a, b");
}

// --- Tokens and numbers

TEST(TextTests, StrTok) {
    struct Case { UStringView s; bool skip; UStringView token, rest; };
    // With skipping on, leading delimiters are dropped and the one after the token is consumed.
    // With it off, leading delimiters become part of the token and the one after it stays in the
    // rest.
    const Case cases[] = {
        {u"  a b", true, u"a", u"b"},
        {u"   ", true, u"", u""},
        {u"   ", false, u"   ", u""},
        {u"  a b", false, u"  a", u" b"},
        {u"a", true, u"a", u""},
        {u"a,b;c", true, u"a", u"b;c"},
        {u"", true, u"", u""},
    };
    for (const auto& c : cases) {
        UString s(c.s);
        EXPECT_EQ(Q_StrTok(s, u" ,;", c.skip), c.token) << rtl::Utf16ToUtf8(c.s);
        EXPECT_EQ(s, c.rest) << rtl::Utf16ToUtf8(c.s);
    }
    UString s = u"a b";
    // Without delimiters nothing is taken from s, so a loop that runs until s is empty would not
    // end.
    EXPECT_EQ(Q_StrTok(s, u"", true), u"");
    EXPECT_EQ(s, u"a b");
}

TEST(TextTests, HexToDec) {
    struct Case { UStringView s; int32_t want; };
    // A 0x prefix or an h suffix is dropped. Digits are not validated: g counts as 16, and 1-
    // gives 16 - 1 = 15. Values wrap at 32 bits, so ffffffff is -1 and the leading 1 of 100000000
    // is lost.
    const Case cases[] = {{u"ff", 255},  {u"0xff", 255}, {u"ffh", 255},  {u"FFH", 255}, {u"1F", 31},
                          {u"0x1F", 31}, {u"1Fh", 31},   {u"", 0},       {u"g", 16},    {u"10", 16},
                          {u"0x", 0},    {u"h", 0},      {u"ffffffff", -1}, {u"100000000", 0}, {u"1-", 15}};
    for (const auto& c : cases) EXPECT_EQ(HexToDec(c.s), c.want) << rtl::Utf16ToUtf8(c.s);
}

TEST(TextTests, IntegerAndRounding) {
    EXPECT_EQ(iStrtoInt(u"42"), 42);
    EXPECT_EQ(iStrtoInt(u"-7"), -7);
    // Bad text and a value too large for 32 bits both give 0, so the caller cannot tell them from
    // a real zero.
    EXPECT_EQ(iStrtoInt(u"x"), 0);
    EXPECT_EQ(iStrtoInt(u"99999999999"), 0);
    // Halves go away from zero, unlike rounding to even, which would give 2 here; a value far too
    // large stops at INT32_MAX.
    EXPECT_EQ(MathRound(2.5), 3);
    EXPECT_EQ(MathRound(-2.5), -3);
    EXPECT_EQ(MathRound(2.4999), 2);
    EXPECT_EQ(MathRound(1e300), INT32_MAX);
}

TEST(TextTests, FloatsWithEitherSeparator) {
    rtl::TFormatSettings comma = rtl::TFormatSettings::Create();
    comma.DecimalSeparator = u',';
    struct Case { UStringView s; double want; };
    // A point or a comma works as the separator under both settings tried below, but mixing or
    // repeating them gives 0. A leading space, a leading comma and the special values also give 0,
    // while .5 is accepted.
    const Case cases[] = {{u"-0,25", -0.25}, {u"-0.25", -0.25}, {u".5", 0.5},  {u",5", 0},    {u"1.5", 1.5},
                          {u"1,5", 1.5},     {u"+2e3", 2000},   {u"abc", 0},   {u"", 0},      {u" 1", 0},
                          {u"1.5.5", 0},     {u"1,5.5", 0},     {u"-INF", 0},  {u"-NAN", 0},  {u"7", 7}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(iStrtoFloat(c.s), c.want) << rtl::Utf16ToUtf8(c.s);
        EXPECT_DOUBLE_EQ(iStrtoFloat(c.s, comma), c.want) << rtl::Utf16ToUtf8(c.s);
    }
}

TEST(TextTests, FillLong) {
    uint32_t buf[4] = {1, 2, 3, 4};
    Q_FillLong(0xDEADBEEFu, buf, 3);
    EXPECT_EQ(buf[0], 0xDEADBEEFu);
    EXPECT_EQ(buf[2], 0xDEADBEEFu);
    EXPECT_EQ(buf[3], 4u);
    Q_FillLong(0, buf, 0);
    EXPECT_EQ(buf[0], 0xDEADBEEFu);
}

// --- Keyword lookup

enum TTestDisplay : uint8_t { tdNone, tdInline, tdInlineBlock };
QMT_ENUM_NAMES(TTestDisplay, "tdNone", "tdInline", "tdInlineBlock")

TEST(TextTests, EnumLookupIgnoresHyphensAndCase) {
    int32_t v = 99;
    // The prefix and the hyphen-free text are joined, td plus inlineblock, and compared with
    // tdInlineBlock without regard to case. IsEnum expects the prefix inside the text instead.
    EXPECT_TRUE(IsEnum2(u"td", u"inline-block", rtl::EnumInfo<TTestDisplay>(), v));
    EXPECT_EQ(v, tdInlineBlock);
    EXPECT_TRUE(IsEnum2(u"td", u"INLINE", rtl::EnumInfo<TTestDisplay>(), v));
    EXPECT_EQ(v, tdInline);
    EXPECT_FALSE(IsEnum2(u"td", u"block", rtl::EnumInfo<TTestDisplay>(), v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(IsEnum(u"td-none", rtl::EnumInfo<TTestDisplay>(), v));
    EXPECT_EQ(v, tdNone);
    EXPECT_TRUE(IsEnum(u"hfs-strike-out", rtl::EnumInfo<THtFontStyle>(), v));
    EXPECT_EQ(v, hfsStrikeOut);
    EXPECT_FALSE(IsEnum(u"", rtl::EnumInfo<TTestDisplay>(), v));
}

// --- URLs

TEST(UrlTests, CombineUrl) {
    struct Case { UStringView base, rel, want; };
    // A leading // keeps just the scheme of the base, or takes http when the base has none; a
    // leading / keeps scheme and host. The two slashes behind the scheme do not count as a path,
    // so a base with a bare host gets a slash added. One row has a host name beginning with http,
    // which must not be taken for a scheme.
    const Case cases[] = {
        {u"http://host/dir/page.html", u"img/a.png", u"http://host/dir/img/a.png"},
        {u"http://host/dir/page.html", u"/img/a.png", u"http://host/img/a.png"},
        {u"http://host/dir/page.html", u"//host2/x.js", u"http://host2/x.js"},
        {u"https://host/dir/page.html", u"//host2/x.js", u"https://host2/x.js"},
        {u"dir/page.html", u"//host2/x.js", u"http://host2/x.js"},
        {u"http://host/p", u"//httpbin/x", u"http://httpbin/x"},
        {u"https://host", u"/img/a.png", u"https://host/img/a.png"},
        {u"http://host", u"a.png", u"http://host/a.png"},
        {u"http://host/", u"a.png", u"http://host/a.png"},
        {u"file:///home/u/page.html", u"/x.css", u"file:///x.css"},
        {u"/home/u/page.html", u"a.css", u"/home/u/a.css"},
        {u"/home/u/page.html", u"/a.css", u"/a.css"},
        {u"page.html", u"a.css", u"page.htmla.css"},
        {u"", u"a.css", u"a.css"},
        {u"", u"/a.css", u"/a.css"},
    };
    for (const auto& c : cases) EXPECT_EQ(CombineUrl(c.base, c.rel), c.want) << rtl::Utf16ToUtf8(c.rel);
}

TEST(UrlTests, HTTPDecode) {
    struct Case { UStringView s, want; };
    // Each escape becomes one unit without UTF-8 decoding, so %C3%A9 gives two characters. Pairs
    // are read from the left: %%%41 is %% and then %41, giving %A. Incomplete or non-hex escapes
    // stay as they are.
    const Case cases[] = {
        {u"a%20b%%c+d", u"a b%c+d"},
        {u"%C3%A9", u"\u00C3\u00A9"},
        {u"%4a%4A", u"JJ"},
        {u"%", u"%"},
        {u"50%", u"50%"},
        {u"%4", u"%4"},
        {u"%zz", u"%zz"},
        {u"%%%41", u"%A"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPDecode(c.s), c.want) << rtl::Utf16ToUtf8(c.s);
}

TEST(UrlTests, HtEncodeUrl) {
    struct Case { UStringView s, want; };
    // Text is turned into UTF-8 and escaped byte by byte in lower-case hex, so the euro sign gives
    // three escapes. A lone surrogate is encoded as U+FFFD. HTTPDecode does not undo this for
    // non-ASCII text, since it yields one unit per byte.
    const Case cases[] = {
        {u"a b&", u"a+b%26"},
        {u"\u00E9", u"%c3%a9"},
        {u"Az09!()*-.\\_~", u"Az09!()*-.\\_~"},
        {u"/?=\n", u"%2f%3f%3d%0a"},
        {u"\u20AC", u"%e2%82%ac"},
        {u"\U0001F600", u"%f0%9f%98%80"},
        {UStringView(u"\xD83D" u"a", 2), u"%ef%bf%bda"},
        {UStringView(u"\xDE00", 1), u"%ef%bf%bd"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtEncodeUrl(c.s), c.want) << rtl::Utf16ToUtf8(c.want);
}

TEST(UrlTests, SplitEmailAdress) {
    struct Case { UStringView s, name, address, rest; };
    // The return value is the unread remainder, which can be passed in again: the second row
    // starts with the comma that the first one leaves behind. Quotes protect a comma inside a
    // name, while the apostrophe within O'Brien is kept. A missing > lets the address run to the
    // end.
    const Case cases[] = {
        {u"John Doe <jd@x.org>, b@y.org", u"John Doe", u"jd@x.org", u", b@y.org"},
        {u", b@y.org", u"", u"b@y.org", u""},
        {u"\"Doe, John\" <jd@x.org>", u"Doe, John", u"jd@x.org", u""},
        {u"'Ann' <a@x.org>", u"Ann", u"a@x.org", u""},
        {u"  a@x.org , b@y.org", u"", u"a@x.org", u" b@y.org"},
        {u"O'Brien <ob@x.org>", u"O'Brien", u"ob@x.org", u""},
        {u"<a@x.org", u"", u"a@x.org", u""},
        {u"Ann a@x.org", u"Ann", u"a@x.org", u""},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        UString name = u"old", address = u"old";
        EXPECT_EQ(SplitEmailAdress(c.s, name, address), c.rest) << rtl::Utf16ToUtf8(c.s);
        EXPECT_EQ(name, c.name) << rtl::Utf16ToUtf8(c.s);
        EXPECT_EQ(address, c.address) << rtl::Utf16ToUtf8(c.s);
    }
}

// --- Dates

TEST(DateTests, ReadsPatternsAndChosenFormats) {
    const rtl::TDateTime march4 = rtl::EncodeDate(2021, 3, 4);
    struct Case { UStringView s, fmt; rtl::TDateTime want; };
    // A date is a day number with the time as a fraction of 86400 seconds: 10:15:30 is 36930
    // seconds. An absent day means the first, and 12 am counts as hour 0. The year 99 becomes
    // 1999, but 59 becomes 2059. The cisco form drops milliseconds and does not apply the zone.
    // For 1800 the day number is negative and the time is subtracted, because the fraction counts
    // by its size.
    const Case cases[] = {
        {u"2021-03-04", u"", march4},
        {u"2021-03-04", u"auto", march4},
        {u"04.03.21", u"", march4},
        {u"04.03.2021", u"", march4},
        {u"04.03.2021 9:05:00", u"", march4 + (9 * 60 + 5) / 1440.0},
        {u"04.03.2021 19:05:30", u"", march4 + (19 * 3600 + 5 * 60 + 30) / 86400.0},
        {u"2021-03-04 23:59:59", u"", march4 + 86399 / 86400.0},
        {u"10:30 pm", u"hh:nn pm", 22.5 / 24},
        {u"10:30 am", u"hh:nn pm", 10.5 / 24},
        {u"12:15 am", u"hh:nn pm", 0.25 / 24},
        {u"12:15 pm", u"hh:nn pm", 12.25 / 24},
        {u"5 Mar 2021", u"d mmm yyyy", rtl::EncodeDate(2021, 3, 5)},
        {u"5 March 2021", u"d MMM yyyy", rtl::EncodeDate(2021, 3, 5)},
        {u"5 march 2021", u"d mmmm yyyy", rtl::EncodeDate(2021, 3, 5)},
        {u"5 \u043C\u0430\u0440\u0442\u0430 2021", u"d mmmm yyyy", rtl::EncodeDate(2021, 3, 5)},
        {u"1 \u043C\u0430\u044F 2021", u"d mmmm yyyy", rtl::EncodeDate(2021, 5, 1)},
        {u"15 \u0434\u0435\u043A 1999", u"d mmm yyyy", rtl::EncodeDate(1999, 12, 15)},
        {u"September 9, 2020", u"MMM d, yyyy", rtl::EncodeDate(2020, 9, 9)},
        {u"Jun-01-99", u"mmm-dd-yy", rtl::EncodeDate(1999, 6, 1)},
        {u"Jul-01-59", u"mmm-dd-yy", rtl::EncodeDate(2059, 7, 1)},
        {u"12/2021", u"mm/yyyy", rtl::EncodeDate(2021, 12, 1)},
        {u"3/7/2021", u"m/d/yyyy", rtl::EncodeDate(2021, 3, 7)},
        {u"12/17/2021", u"m/d/yyyy", rtl::EncodeDate(2021, 12, 17)},
        {u"clock=*10:15:30.123 UTC Mon Mar 1 2021", u"cisco", rtl::EncodeDate(2021, 3, 1) + 36930 / 86400.0},
        {u"*23:01:02.000 CET Fri Dec 31 2021", u"cisco", rtl::EncodeDate(2021, 12, 31) + 82862 / 86400.0},
        {u"", u"", 0},
        {u"1800-01-01 06:00:00", u"", rtl::EncodeDate(1800, 1, 1) - 0.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrtoDateFmt(c.s, c.fmt), c.want) << rtl::Utf16ToUtf8(c.s) << " / " << rtl::Utf16ToUtf8(c.fmt);
}

TEST(DateTests, OutOfRangeFieldsRaise) {
    struct Case { UStringView s, fmt; };
    // Month 13, day 0, hour 24, minute 60 and unknown month names give a general exception that
    // quotes the input, not a conversion error.
    const Case invalid[] = {{u"13/2021", u"mm/yyyy"}, {u"00.03.2021", u""},     {u"2021-03-04 24:00:00", u""},
                            {u"2021-03-04 10:60:00", u""}, {u"1 Foo 2021", u"d MMM yyyy"}, {u"1 foo 2021", u"d mmm yyyy"},
                            {u"04.03.20", u"dd.mm.yyyy"}};
    for (const auto& c : invalid) {
        try {
            StrtoDateFmt(c.s, c.fmt);
            ADD_FAILURE() << rtl::Utf16ToUtf8(c.s);
        } catch (const rtl::EConvertError&) {
            ADD_FAILURE() << "conversion error for " << rtl::Utf16ToUtf8(c.s);
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), u"Invalid date/time " + UString(c.s));
        }
    }
    try {
        // Day 31 and month 2 are each in range, so this error comes from encoding the date, and
        // its type and message differ from those above.
        StrtoDateFmt(u"31.02.2021", u"");
        ADD_FAILURE();
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
    }
    EXPECT_THROW(StrtoDateFmt(u"ab.03.2021", u""), rtl::EConvertError);
}

// --- Base64

TEST(Base64Tests, TextBytesAndLines) {
    EXPECT_EQ(Base64EncodeBytes({'M', 'a', 'n'}), u"TWFu");
    EXPECT_EQ(Base64EncodeBytes({'M'}), u"TQ==");
    EXPECT_EQ(Base64EncodeBytes({}), u"");
    EXPECT_EQ(Base64DecodetoBytes(u"TWE="), (std::vector<uint8_t>{'M', 'a'}));
    // Wide text is encoded as UTF-8, the bytes C3 A9, whereas the byte string below is encoded as
    // it stands, one byte E9.
    EXPECT_EQ(Base64EncodeString(u"\u00E9"), u"w6k=");
    EXPECT_EQ(Base64DecodeString(u"w6k="), u"\u00E9");
    EXPECT_EQ(Base64EncodeString(std::string_view("\xE9")), "6Q==");
    // The MIME form breaks lines after 76 characters and reads them back.
    const std::vector<uint8_t> bytes(100, 0xAB);
    // 100 bytes make 34 groups of 4, or 136 characters: one break after 76 and 60 characters on
    // the second line, so there is no further break.
    const UString text = Base64EncodeBytes(bytes);
    EXPECT_EQ(text.substr(76, 2), u"\r\n");
    EXPECT_EQ(text.find(u"\r\n", 78), UString::npos);
    EXPECT_EQ(Base64DecodetoBytes(text), bytes);
}

// --- Files

class FileTests : public ::testing::Test {
protected:
    UString Path(const char* name) const { return Utf8ToUtf16((dir / name).string()); }
    void WriteRaw(const char* name, const std::string& bytes) const { StrtoFileA(bytes, Path(name)); }
    qmt::test::TTempDir dir{"qmt-htutils-text"};
};

TEST_F(FileTests, FileToStrReadsMarksAndEncodings) {
    struct Case { std::string bytes; UString want; };
    // Zero bytes in the literals need the explicit lengths. UTF-16 is recognised by its mark in
    // both byte orders and, in the first row, without one; the bytes of the unmarked narrow rows
    // become one character each. FileToStrA returns the bytes as written, mark included.
    const Case cases[] = {
        {std::string("A\0B\0", 4), u"AB"},
        {std::string("\xFF\xFE" "A\0", 4), u"A"},
        {std::string("\xFE\xFF\0A\0B", 6), u"AB"},
        {std::string("\xFF\xFE" "A\0B", 5), u"A"},  // an odd last byte is dropped
        {"AB", u"AB"},
        {"\xE9t\xE9", u"\u00E9t\u00E9"},
        {"A", u"A"},
        {"", u""},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::string name(1, 'f');
        name += std::to_string(k++);
        WriteRaw(name.c_str(), c.bytes);
        EXPECT_EQ(FileToStr(Path(name.c_str())), c.want) << name;
        EXPECT_EQ(FileToStrA(Path(name.c_str())), c.bytes) << name;
    }
}

TEST_F(FileTests, StrtoFileWritesMarkAndLittleEndian) {
    StrtoFile(u"A\u20AC", Path("u"));
    EXPECT_EQ(FileToStrA(Path("u")), std::string("\xFF\xFE" "A\0\xAC\x20", 6));
    EXPECT_EQ(FileToStr(Path("u")), u"A\u20AC");
    StrtoFileA("one", Path("a"));
    // The new text is shorter, so a write without truncation would leave xye.
    StrtoFileR("xy", Path("a"));  // overwrites
    EXPECT_EQ(FileToStrA(Path("a")), "xy");
}

TEST_F(FileTests, MissingFilesAndFoldersRaise) {
    EXPECT_THROW(FileToStr(Path("missing")), rtl::EFOpenError);
    EXPECT_THROW(FileToStrA(Utf8ToUtf16(dir.Dir().string())), rtl::EFOpenError);
    EXPECT_THROW(StrtoFileA("x", Path("no/such/dir")), rtl::EFCreateError);
    try {
        FileToStrA(Path("missing"));
    } catch (const rtl::EFOpenError& e) {
        EXPECT_TRUE(e.Message().starts_with(u"Cannot open file \"" + Path("missing") + u"\". "));
    }
}

// --- Clipboard

TEST(ClipboardTests, HeaderOffsets) {
    // Offsets are byte positions in the whole block. The header and the start comment with its
    // line break take 103 bytes; the end offset also covers the line break after the fragment, so
    // it is 103 + 0 + 2 = 105, and 113 with 8 bytes of HTML.
    const std::string empty = HTMLClipboardHeader("");
    EXPECT_EQ(empty,
              "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000103\r\nEndFragment:000105\r\n"
              "<!--StartFragment-->\r\n\r\n<!--EndFragment-->");
    const std::string html = "<b>x</b>";
    const std::string block = HTMLClipboardHeader(html);
    EXPECT_EQ(block.substr(103, html.size()), html);
    EXPECT_NE(block.find("EndFragment:000113\r\n"), std::string::npos);
    EXPECT_EQ(block.substr(113), "<!--EndFragment-->");
}

TEST(ClipboardTests, LongFragmentsWidenTheOffsets) {
    const std::string html(1000000, 'x');
    const std::string block = HTMLClipboardHeader(html);
    // Ten digits instead of six lengthen the header by 4 for each of the two fields, so the start
    // moves from 103 to 111 and the end is 111 + 1000000 + 2 = 1000113.
    EXPECT_NE(block.find("StartFragment:0000000111\r\nEndFragment:0001000113\r\n"), std::string::npos);
    EXPECT_EQ(block.substr(111, 3), "xxx");
    EXPECT_EQ(block.substr(1000113), "<!--EndFragment-->");
}

TEST(ClipboardTests, CopyWritesTheThreeBlocksInOrder) {
    vcl::TClipboard* cb = vcl::Clipboard();
    cb->SetAsText(u"old");
    const std::string html = "<p>\xC3\xA9</p>";
    CopyHTMLToClipBoard(u"\u00E9\r\nx", html);
    const vcl::TClipboardFormat htmlFormat = vcl::RegisterClipboardFormat(u"HTML Format");
    ASSERT_EQ(cb->FormatCount(), 3);
    EXPECT_EQ(cb->Formats(0), htmlFormat);
    EXPECT_EQ(cb->Formats(1), vcl::CF_TEXT);
    EXPECT_EQ(cb->Formats(2), vcl::CF_UNICODETEXT);
    std::string block = HTMLClipboardHeader(html);
    block.push_back('\0');
    EXPECT_EQ(cb->GetFormatData(htmlFormat), vcl::TBytes(block.begin(), block.end()));
    // The Unicode block gains a closing line break that this block lacks. It is added here to a
    // text of two lines; the next test shows that a single line stays as it is.
    EXPECT_EQ(cb->GetFormatData(vcl::CF_TEXT), (vcl::TBytes{0xE9, '\r', '\n', 'x', 0}));
    EXPECT_EQ(cb->GetFormatData(vcl::CF_UNICODETEXT),
              (vcl::TBytes{0xE9, 0, '\r', 0, '\n', 0, 'x', 0, '\r', 0, '\n', 0, 0, 0}));
    EXPECT_EQ(cb->AsText(), u"\u00E9\r\nx\r\n");
}

TEST(ClipboardTests, OneLineAndEmptyTexts) {
    vcl::TClipboard* cb = vcl::Clipboard();
    CopyHTMLToClipBoard(u"a\r\n", "<b>a</b>");
    EXPECT_EQ(cb->AsText(), u"a\r\n");
    CopyHTMLToClipBoard(u"a", "<b>a</b>");
    EXPECT_EQ(cb->AsText(), u"a");
    CopyHTMLToClipBoard(u"", "");
    ASSERT_EQ(cb->FormatCount(), 1);
    EXPECT_EQ(cb->Formats(0), vcl::RegisterClipboardFormat(u"HTML Format"));
}

// A clipboard that refuses the second format it is given.
class TFailingClipboard : public vcl::TClipboardBackend {
public:
    bool Open() override { return true; }
    void Close() override {}
    void Clear() override { FCount = 0; }
    void SetData(vcl::TClipboardFormat, vcl::TBytes) override {
        // The HTML block goes in first, so the failure hits the plain text while the clipboard is
        // open and partly filled.
        if (++FCount == 2) throw rtl::EOutOfMemory("Out of memory");
    }
    bool GetData(vcl::TClipboardFormat, vcl::TBytes&) override { return false; }
    std::vector<vcl::TClipboardFormat> Formats() override { return {}; }

private:
    int FCount = 0;
};

TEST(ClipboardTests, ClosesWhenAStepFails) {
    vcl::SetClipboardBackend(std::make_unique<TFailingClipboard>());
    EXPECT_THROW(CopyHTMLToClipBoard(u"a", "<b>a</b>"), rtl::EOutOfMemory);
    // Replacing the back-end is refused while the clipboard is open.
    EXPECT_NO_THROW(vcl::SetClipboardBackend(nullptr));
}

}  // namespace
}  // namespace qmt
