#include "rtl/ustring.h"
#include <gtest/gtest.h>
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
