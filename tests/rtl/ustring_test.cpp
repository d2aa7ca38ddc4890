#include "rtl/ustring.h"
#include <gtest/gtest.h>
#include <algorithm>
#include "rtl/exceptions.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

TEST(Utf, RoundTripsAllPlanes) {
    std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    UString u = Utf8ToUtf16(s);
    EXPECT_EQ(u, UString(u"a\u00E9\u4E2D\U0001F600"));
    EXPECT_EQ(Utf16ToUtf8(u), s);
}

TEST(Utf, InvalidInputBecomesReplacementCharacter) {
    struct Case { std::string in; UString out; } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},              // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE4\xB8" "x", u"\uFFFDx"},
    };
    for (auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(UString(1, UChar(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(UString(u"\xDC00" u"a")), "\xEF\xBF\xBD" "a");
}

// A decoder written from the table of well-formed byte sequences: at each
// position the longest run of bytes that starts some row is the maximal
// subpart; a whole row is a code point, anything shorter one U+FFFD.
UString ReferenceUtf8ToUtf16(std::string_view s) {
    struct Row {
        int Len;
        uint8_t Lo[4], Hi[4];
    } static const rows[] = {
        {1, {0x00}, {0x7F}},
        {2, {0xC2, 0x80}, {0xDF, 0xBF}},
        {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
        {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
        {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
        {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
        {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
        {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
        {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    UString out;
    for (size_t i = 0; i < s.size();) {
        int best = 1;
        bool whole = false;
        for (const Row& r : rows) {
            int m = 0;
            while (m < r.Len && i + m < s.size() && uint8_t(s[i + m]) >= r.Lo[m] && uint8_t(s[i + m]) <= r.Hi[m]) ++m;
            if (m == r.Len) whole = true;
            best = std::max(best, m);
        }
        if (!whole) {
            out += u'\xFFFD';
        } else {
            const uint8_t lead = uint8_t(s[i]);
            uint32_t cp = best == 1 ? lead : lead & (0x7F >> best);
            for (int k = 1; k < best; ++k) cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
            if (cp < 0x10000) {
                out += UChar(cp);
            } else {
                out += UChar(0xD800 + ((cp - 0x10000) >> 10));
                out += UChar(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        i += size_t(best);
    }
    return out;
}

// Code point by code point, lone surrogates as U+FFFD.
std::string ReferenceUtf16ToUtf8(UStringView s) {
    std::string out;
    for (size_t i = 0; i < s.size();) AppendUtf8(out, NextCodePoint(s, i));
    return out;
}

// Each piece at every offset of an ASCII run long enough to cross the
// decoder's block boundaries, followed by more ASCII and alone at the end.
TEST(Utf, Utf8DecodingMatchesTheReferenceAtEveryOffset) {
    const std::string pieces[] = {
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80",              // well formed, at the edges of the ranges
        "\x80", "\xBF", "\xFE", "\xFF", "\xF5\x80\x80\x80",                // never a lead byte
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF",                                  // encoded surrogates
        "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF",                          // above U+10FFFF
        "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0\x9F", "\xE2",          // cut short
        "\xC3\xC3\xA9", "\xE2\x82\xE2\x82\xAC", "\xF0\x9F\x98\xF0\x9F\x98\x80",  // cut short by a new lead
        "\xE2\x82" "a", "\xC3\xA9\x80\xC3\xA9",
    };
    const std::string ascii = "<p class=\"x\">Lorem ipsum dolor sit amet, consectetur</p>";
    for (const std::string& piece : pieces)
        for (size_t at = 0; at <= 40; ++at) {
            for (const std::string& in : {ascii.substr(0, at) + piece + ascii, ascii.substr(0, at) + piece}) {
                const UString got = Utf8ToUtf16(in);
                ASSERT_EQ(got, ReferenceUtf8ToUtf16(in)) << testing::PrintToString(in);
                // The decoder's output is well formed, so it encodes back to the same bytes when they were.
                if (got.find(u'\xFFFD') == UString::npos) {
                    EXPECT_EQ(Utf16ToUtf8(got), in);
                }
            }
        }
}

// Random mixes of ASCII runs and high bytes, weighted towards lead and
// continuation bytes so that most sequences are nearly right.
TEST(Utf, Utf8DecodingMatchesTheReferenceOnRandomBytes) {
    uint32_t seed = 2024;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        for (size_t n = next() % 80; n > 0; --n) {
            const uint32_t r = next() % 10;
            in += char(r < 4 ? 0x20 + next() % 0x5F : r < 7 ? 0x80 + next() % 0x40 : 0xC0 + next() % 0x40);
        }
        ASSERT_EQ(Utf8ToUtf16(in), ReferenceUtf8ToUtf16(in)) << testing::PrintToString(in);
    }
}

// Lone and paired surrogates and two- and three-byte characters at every
// offset of an ASCII run, encoding as the reference does.
TEST(Utf, Utf16EncodingMatchesTheReferenceAtEveryOffset) {
    const UString pieces[] = {
        u"\u00E9", u"\u07FF", u"\u0800", u"\uFFFF", u"\U0001F600", u"\U0010FFFF",
        UString(1, UChar(0xD800)), UString(1, UChar(0xDFFF)),          // lone
        UString{UChar(0xDC00), UChar(0xD800)},                         // in the wrong order
        UString{UChar(0xD83D), UChar(0xD83D), UChar(0xDE00)},          // a high one before a pair
        UString{u'\x7F', u'\x80'},
    };
    const UString ascii = u"<p class=\"x\">Lorem ipsum dolor sit amet, consectetur</p>";
    for (const UString& piece : pieces)
        for (size_t at = 0; at <= 40; ++at) {
            for (const UString& in : {ascii.substr(0, at) + piece + ascii, ascii.substr(0, at) + piece}) {
                ASSERT_EQ(Utf16ToUtf8(in), ReferenceUtf16ToUtf8(in)) << at;
            }
        }
    // Long enough for the length count to sum its lanes more than once.
    UString all;
    while (all.size() < 400000)
        for (const UString& piece : pieces) all += piece + ascii.substr(0, all.size() % 23);
    EXPECT_EQ(Utf16ToUtf8(all), ReferenceUtf16ToUtf8(all));
}

TEST(DelphiStrings, CopyPosDeleteInsertClampLikeDelphi) {
    EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd");
    EXPECT_EQ(Copy(u"abcdef", 0, 2), u"ab");
    EXPECT_EQ(Copy(u"abcdef", 5, 100), u"ef");
    EXPECT_EQ(Copy(u"abcdef", 7, 1), u"");
    EXPECT_EQ(Copy(u"abcdef", 2, -1), u"");
    EXPECT_EQ(Pos(u"cd", u"abcdcd"), 3);
    EXPECT_EQ(PosEx(u"cd", u"abcdcd", 4), 5);
    EXPECT_EQ(PosEx(u"cd", u"abcdcd", 7), 0);
    EXPECT_EQ(Pos(u"", u"abc"), 0);
    UString s = u"abcdef";
    Delete(s, 2, 2);
    EXPECT_EQ(s, u"adef");
    Delete(s, 10, 2);
    EXPECT_EQ(s, u"adef");
    Insert(u"XY", s, 2);
    EXPECT_EQ(s, u"aXYdef");
    Insert(u"!", s, 100);
    EXPECT_EQ(s, u"aXYdef!");
    EXPECT_EQ(Trim(u" \t a b \r\n"), u"a b");
}

TEST(DelphiStrings, CaseMappingAndComparison) {
    EXPECT_EQ(LowerCase(u"ABC\u00C9"), u"abc\u00C9");
    EXPECT_EQ(AnsiLowerCase(u"ABC\u00C9\U00010400"), u"abc\u00E9\U00010428");
    EXPECT_EQ(AnsiUpperCase(u"stra\u00DFe"), u"STRA\u00DFE");  // length kept
    EXPECT_LT(CompareStr(u"B", u"a"), 0);
    EXPECT_EQ(CompareText(u"ABC", u"abc"), 0);
    EXPECT_LT(CompareText(u"ab", u"ABC"), 0);
    EXPECT_GT(CompareText(u"a_", u"AB"), 0);  // letters fold to upper case, which sorts below '_'
    EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
    EXPECT_FALSE(SameText(u"\u00C9", u"\u00E9"));
    EXPECT_TRUE(AnsiSameText(u"\u00C9", u"\u00E9"));
}

TEST(DelphiStrings, IntegerConversions) {
    EXPECT_EQ(IntToStr(-2147483648LL), u"-2147483648");
    EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), u"00FF");
    EXPECT_EQ(StrToInt(u" 42 "), 42);
    EXPECT_EQ(StrToInt(u"$FF"), 255);
    EXPECT_EQ(StrToInt(u"0x10"), 16);
    EXPECT_EQ(StrToInt(u"-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToIntDef(u"2147483648", 7), 7);
    EXPECT_EQ(StrToIntDef(u"12a", -1), -1);
    try {
        StrToInt(u"x1");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'x1' is not a valid integer value");
    }
}
