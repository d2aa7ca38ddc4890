/*
 * Checks TStringParser, a cursor over a UTF-16 text, along with a few character tests. A reader
 * takes text from the cursor on, so many tests compare both its result and Tail, the text still
 * ahead. ReadInt, ReadNumEx and ReadIntOrFloat obey RaiseException: without it malformed input
 * gives a lenient value, with it an EConvertError, which ConvertErrorOf turns into its message.
 * Pos counts from 1 and Line from 0. The random test mixes the readers and checks after each step
 * that the cursor is still inside the text.
 */
#include "htmlpars.h"
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "rtl/exceptions.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::rtl::EConvertError;

namespace {

// Runs f and gives the message of the EConvertError it raises ("" when none).
template <class F>
std::string ConvertErrorOf(F f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "";
}

// Extended results computed by digit accumulation match the literal to double precision.
void ExpectRelativelyEqual(long double actual, long double expected, const std::string& label) {
    // Zero is compared exactly, since the ratio below would divide by it.
    if (expected == 0)
        EXPECT_EQ(actual, 0) << label;
    else
        EXPECT_NEAR(double(actual / expected), 1.0, 1e-15) << label;
}

TEST(StringParserPosition, EmptyTextGivesNothingFromEveryReader) {
    TStringParser sp(u"");
    EXPECT_TRUE(sp.Empty());
    EXPECT_TRUE(sp.First());
    EXPECT_EQ(sp.Current(), 0);
    EXPECT_EQ(sp.Pos(), 1);
    EXPECT_EQ(sp.Line(), 0);
    EXPECT_EQ(sp.Next(), 0);
    sp.Skip(5);
    sp.SkipEndBlanks();
    EXPECT_EQ(sp.Pos(), 1);
    // The string starts filled, so that a reader that leaves it alone is told from one that clears
    // it.
    UString s = u"x";
    sp.ReadWord(s, true);
    EXPECT_EQ(s, u"");
    s.assign(1, u'x');
    EXPECT_FALSE(sp.ReadParam(s));
    EXPECT_EQ(s, u"");
    sp.ReadtoChar(u'=', s, false);
    EXPECT_EQ(s, u"");
    sp.ReadtoWordBreak(s);
    EXPECT_EQ(s, u"");
    sp.ReadLn(s);
    EXPECT_EQ(s, u"");
    EXPECT_EQ(sp.ReadInt(), 0);
    EXPECT_EQ(sp.ReadHex(), 0);
    EXPECT_EQ(sp.ReadBin(), 0);
    EXPECT_EQ(sp.ReadNum(), 0);
    EXPECT_EQ(sp.ReadNumEx(), 0);
    // Non-zero start values show which outputs are written on failure: the integer is set to 0.
    int64_t i = 7;
    long double x = 2.5L;
    EXPECT_FALSE(sp.ReadIntOrFloat(i, x));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(x, 2.5L);  // left as it was
    EXPECT_EQ(sp.CharPos(u'a'), 0);
    EXPECT_FALSE(sp.StartsWith(u"a"));
    EXPECT_EQ(sp.Tail(), u"");
}

TEST(StringParserPosition, CursorMovesAndReportsItsPlace) {
    TStringParser sp(u"ab\ncd\nef");
    EXPECT_TRUE(sp.First());
    EXPECT_EQ(sp.Next(), u'b');
    EXPECT_FALSE(sp.First());
    sp.Skipto(u'd');
    EXPECT_EQ(sp.Pos(), 5);
    EXPECT_EQ(sp.Line(), 1);
    // CharPos counts from the cursor, starting at 1: in d, line break, e, f the f is fourth. A
    // character behind the cursor gives 0.
    EXPECT_EQ(sp.CharPos(u'd'), 1);
    EXPECT_EQ(sp.CharPos(u'f'), 4);
    EXPECT_EQ(sp.CharPos(u'a'), 0);
    EXPECT_EQ(sp.Tail(), u"d\nef");
    sp.Skip(-3);  // never backwards
    EXPECT_EQ(sp.Pos(), 5);
    sp.Skip(100);
    EXPECT_TRUE(sp.Empty());
    EXPECT_EQ(sp.Line(), 2);
    EXPECT_EQ(sp.Next(), 0);
    // At the end Pos is one more than the eight characters of the text.
    EXPECT_EQ(sp.Pos(), 9);
    sp.Init(u"xyz");
    EXPECT_EQ(sp.Tail(), u"xyz");
    EXPECT_EQ(sp.Pos(), 1);
    sp.Skipto(u'q');
    EXPECT_TRUE(sp.Empty());
}

TEST(StringParserPosition, StartsWithLowerCasesTheTextOnly) {
    TStringParser sp(u"  HREF=x");
    sp.SkipBlanks();
    // The text is folded but the argument is not, so callers pass lower case. The cursor does not
    // move, as Pos at the end shows.
    EXPECT_TRUE(sp.StartsWith(u"href"));
    EXPECT_TRUE(sp.StartsWith(u"href=x"));
    EXPECT_FALSE(sp.StartsWith(u"HREF"));
    EXPECT_FALSE(sp.StartsWith(u"href=xy"));
    EXPECT_FALSE(sp.StartsWith(u""));
    EXPECT_EQ(sp.Pos(), 3);
}

TEST(StringParserPosition, SkipEndBlanksTrimsTheTextKeepingTheCursorInside) {
    // The skip places the cursor before the trim. In the third case it stands at index 3, the text
    // shrinks to two characters, and the cursor is pulled back to the new end, Pos 3. Blanks, CR
    // and LF are removed from the end up to the first other character, so a tab stops the trim.
    struct Case {
        const char16_t* text;
        int skip;
        const char16_t* text_after;
        int pos_after;
    } cases[] = {
        {u"ab \r\n", 0, u"ab", 1},
        {u"ab \r\n", 1, u"ab", 2},
        {u"ab  \n", 3, u"ab", 3},      // cursor was in the removed blanks: now at the end
        {u"ab\t \n", 0, u"ab\t", 1},   // tabs stay
        {u"   ", 1, u" ", 2},          // the first character is never removed
        {u"ab ", 3, u"ab ", 4},        // at the end: nothing happens
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        sp.Skip(c.skip);
        sp.SkipEndBlanks();
        EXPECT_EQ(sp.s, c.text_after) << c.skip;
        EXPECT_EQ(sp.Pos(), c.pos_after) << c.skip;
        EXPECT_LE(sp.p, sp.pend);
        EXPECT_EQ(sp.Tail(), UString(c.text_after).substr(size_t(c.pos_after - 1)));
    }
}

TEST(StringParserText, ReadWordStopsOnDelimiters) {
    TStringParser sp(u"  (a,b) cd\tef");
    UString s;
    // With true, blanks before the word are skipped. The delimiter that ends a word stays unread
    // and opens the next one, as the comma does in ",b".
    sp.ReadWord(s, true);
    EXPECT_EQ(s, u"(a");  // the first character is taken whatever it is
    EXPECT_EQ(sp.Current(), u',');
    sp.ReadWord(s, false);
    EXPECT_EQ(s, u",b");
    sp.ReadWord(s, false);
    EXPECT_EQ(s, u")");
    sp.ReadWord(s, true);
    EXPECT_EQ(s, u"cd");
    sp.ReadWord(s, true);
    EXPECT_EQ(s, u"ef");
    EXPECT_TRUE(sp.Empty());
}

TEST(StringParserText, ReadParamWalksAParenthesisedList) {
    // The opening bracket is passed over, a comma ends a parameter, and blanks inside are kept, as
    // in the second. After the last parameter the result is false with an empty string, and the
    // closing bracket is used up.
    TStringParser sp(u"(1, 2)");
    UString s;
    EXPECT_TRUE(sp.ReadParam(s));
    EXPECT_EQ(s, u"1");
    EXPECT_TRUE(sp.ReadParam(s));
    EXPECT_EQ(s, u" 2");
    EXPECT_FALSE(sp.ReadParam(s));
    EXPECT_EQ(s, u"");
    EXPECT_TRUE(sp.Empty());
    EXPECT_FALSE(sp.ReadParam(s));
}

TEST(StringParserText, ReadtoChar) {
    // With skip_blanks the result is trimmed at both ends and the stop character is stepped over;
    // without it the blanks stay and the stop character is left at the cursor. Stop characters at
    // the very start do not end the read: ==a=b gives ==a.
    struct Case {
        const char16_t* text;
        char16_t c;
        bool skip_blanks;
        const char16_t* result;
        const char16_t* tail;
    } cases[] = {
        {u"==a=b", u'=', false, u"==a", u"=b"},
        {u"  color : red", u':', true, u"color", u" red"},
        {u"  color : red", u':', false, u"  color ", u": red"},
        {u" abc ", u':', true, u"abc", u""},
        {u"abc", u':', false, u"abc", u""},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        UString s;
        sp.ReadtoChar(c.c, s, c.skip_blanks);
        EXPECT_EQ(s, c.result) << rtl::Utf16ToUtf8(c.text);
        EXPECT_EQ(sp.Tail(), c.tail) << rtl::Utf16ToUtf8(c.text);
    }
}

TEST(StringParserText, ReadtoCharsSkipsBlanksAndIgnoresWideCharacters) {
    TStringParser sp(u"  ab\u0128cd;ef");
    const TSysCharSet stops{u';', char16_t(0x28)};  // 0x128 shares its low byte with '('
    UString s;
    sp.ReadtoChars(stops, s);
    EXPECT_EQ(s, u"ab\u0128cd");
    EXPECT_EQ(sp.Current(), u';');
}

TEST(StringParserText, ReadLnStepsOverEachKindOfLineBreak) {
    // CR LF counts as one break, while two LF give an empty line between them; the last line needs
    // no break.
    TStringParser sp(u"a\r\nb\rc\n\nd");
    std::vector<UString> lines;
    UString s;
    while (!sp.Empty()) {
        sp.ReadLn(s);
        lines.push_back(s);
    }
    EXPECT_EQ(lines, (std::vector<UString>{u"a", u"b", u"c", u"", u"d"}));
}

TEST(StringParserText, ReadtoWordBreakCutsUnitsForLineBreaking) {
    // An ideograph is a unit of its own, but a mark after it stays with it, as in 中!. A hyphen or
    // slash inside a word opens the next unit. The blank in "one two" goes with the word after it,
    // the one in "中 文" with the ideograph before it.
    struct Case {
        const char16_t* text;
        std::vector<UString> units;
    } cases[] = {
        {u"中文", {u"中", u"文"}},
        {u"ab中，cd", {u"ab中，cd"}},
        {u"ab中文", {u"ab", u"中", u"文"}},
        {u"中!", {u"中!"}},
        {u"one two", {u"one", u" two"}},
        {u"well-known", {u"well", u"-known"}},
        {u"a/b", {u"a", u"/b"}},
        {u"-  x", {u"-  x"}},
        {u"中 文", {u"中 ", u"文"}},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        std::vector<UString> units;
        UString s;
        while (!sp.Empty()) {
            sp.ReadtoWordBreak(s);
            // An empty unit would mean no progress, and the loop would never end.
            ASSERT_FALSE(s.empty());
            units.push_back(s);
        }
        EXPECT_EQ(units, c.units) << rtl::Utf16ToUtf8(c.text);
    }
}

TEST(StringParserNumbers, ReadIntWrapsAndTakesOneComma) {
    // One comma is passed over along with the blanks around it; a second one stops the read, so
    // ,,1 gives 0 and leaves ,1. Digits are taken past the range and the value is kept modulo 2 to
    // the 32nd: 4294967297 is that plus 1, hence 1.
    struct Case {
        const char16_t* text;
        int32_t value;
        const char16_t* tail;
    } cases[] = {
        {u"  42x", 42, u"x"},
        {u" , -7 ", -7, u" "},
        {u"+12", 12, u""},
        {u"2147483647", INT_MAX, u""},
        {u"-2147483648", INT_MIN, u""},
        {u"4294967297", 1, u""},  // wraps as a 32-bit Integer
        {u"99999999999999999999", 1661992959, u""},
        {u"x", 0, u"x"},
        {u",,1", 0, u",1"},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        EXPECT_EQ(sp.ReadInt(), c.value) << rtl::Utf16ToUtf8(c.text);
        EXPECT_EQ(sp.Tail(), c.tail) << rtl::Utf16ToUtf8(c.text);
    }
    TStringParser sp(u" -x");
    sp.RaiseException = true;
    EXPECT_EQ(ConvertErrorOf([&] { sp.ReadInt(); }), "Incorrect number");
    // The minus sign was consumed before the error, so the cursor is on the x.
    EXPECT_EQ(sp.Current(), u'x');
}

TEST(StringParserNumbers, ReadHexAndReadBin) {
    // The comma and both signs are taken, and the minus holds: ff is 255, so the result is -255.
    TStringParser sp(u" ,+-ff zz");
    EXPECT_EQ(sp.ReadHex(), -255);
    EXPECT_EQ(sp.Current(), u' ');
    sp.Init(u"DeadBeef");
    EXPECT_EQ(sp.ReadHex(), 0xDEADBEEF);
    sp.Init(u"1ffffffffffffffff");  // 68 bits: wraps at 64
    EXPECT_EQ(sp.ReadHex(), -1);
    sp.Init(u"  -1012");
    // The digits 101 make 5; the 2 is no binary digit and stays unread.
    EXPECT_EQ(sp.ReadBin(), -5);
    EXPECT_EQ(sp.Current(), u'2');
    sp.Init(u",1");  // no comma rule
    EXPECT_EQ(sp.ReadBin(), 0);
    EXPECT_EQ(sp.Current(), u',');
}

TEST(StringParserNumbers, ReadNumConsumesEveryDigitPastTheIntegerRange) {
    // The fraction is cut after seven places, not rounded: .123456789 gives .1234567, though the
    // rest of the digits are consumed too. An exponent is not read and stays in the tail.
    struct Case {
        const char16_t* text;
        double value;
        const char16_t* tail;
    } cases[] = {
        {u"12.123456789", 12.1234567, u""},
        {u"3000000000", 3000000000.0, u""},
        {u"214748364", 214748364, u""},
        {u"2147483649", 2147483649.0, u""},
        {u"21474836499", 21474836499.0, u""},
        {u" , -0.5e3", -0.5, u"e3"},
        {u"7.", 7, u""},
        {u".25", 0.25, u""},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        EXPECT_DOUBLE_EQ(sp.ReadNum(), c.value) << rtl::Utf16ToUtf8(c.text);
        EXPECT_EQ(sp.Tail(), c.tail) << rtl::Utf16ToUtf8(c.text);
    }
}

TEST(StringParserNumbers, ReadNumExLenientAndStrict) {
    // The tail shows where a strict failure leaves the cursor: 007 is refused with nothing
    // consumed, while 1.x is refused behind the point. A lenient read hands back an exponent
    // letter without digits, so 3e gives 3 and leaves e.
    struct Case {
        const char16_t* text;
        bool strict;
        long double value;  // ignored when error is set
        const char* error;
        const char16_t* tail;
    } cases[] = {
        {u"1e40", false, 1, "", u""},
        {u"1e40", true, 1e40L, "", u""},
        {u"007", false, 7, "", u""},
        {u"007", true, 0, "Incorrect number", u"007"},
        {u"0.5", true, 0.5L, "", u""},
        {u"1.", false, 1, "", u""},
        {u"1.x", true, 0, "Incorrect number", u"x"},
        {u"", true, 0, "Incorrect number", u""},
        {u"  ,x", true, 0, "Incorrect number", u"x"},
        {u"x", false, 0, "", u"x"},
        {u"+-2.5E+2", false, -250, "", u""},
        {u"1.25e-2", false, 0.0125L, "", u""},
        {u"3e", false, 3, "", u"e"},
        {u"3ex", false, 3, "", u"ex"},
        {u"1.123456789", false, 1.1234567L, "", u""},
        {u"12345678901234567890", false, 12345678901234567890.0L, "", u""},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        sp.RaiseException = c.strict;
        long double v = 0;
        const std::string error = ConvertErrorOf([&] { v = sp.ReadNumEx(); });
        const std::string label = rtl::Utf16ToUtf8(c.text) + (c.strict ? " strict" : "");
        EXPECT_EQ(error, c.error) << label;
        if (error.empty()) ExpectRelativelyEqual(v, c.value, label);
        EXPECT_EQ(sp.Tail(), c.tail) << label;
    }
}

TEST(StringParserNumbers, ReadIntOrFloat) {
    // The result is an integer as long as it fits: INT64_MAX does, while 99999999999999999999
    // comes back as a float. 1..5 is the integer 1 with both points unread, and in 2.5. only the
    // second point stays.
    struct Case {
        const char16_t* text;
        bool strict;
        bool is_int;
        int64_t int_value;
        long double ext_value;
        const char* error;
        const char16_t* tail;
    } cases[] = {
        {u"12", false, true, 12, 0, "", u""},
        {u"1.5", false, false, 0, 1.5L, "", u""},
        {u"1..5", false, true, 1, 0, "", u"..5"},
        {u"99999999999999999999", false, false, 0, 99999999999999999999.0L, "", u""},
        {u"9223372036854775807", false, true, INT64_MAX, 0, "", u""},
        {u"-9223372036854775807", false, true, -INT64_MAX, 0, "", u""},
        {u"  -3e2", false, false, 0, -300, "", u""},
        {u"1e40", false, false, 0, 1e40L, "", u""},  // no exponent limit here
        {u"2.5.", false, false, 0, 2.5L, "", u"."},
        {u"007", true, false, 0, 0, "Incorrect number", u"007"},
        {u"", true, false, 0, 0, "Incorrect number", u""},
        {u"5.e1", true, false, 0, 0, "Incorrect number", u"e1"},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        sp.RaiseException = c.strict;
        int64_t i = -1;
        long double x = -1;
        bool r = false;
        const std::string error = ConvertErrorOf([&] { r = sp.ReadIntOrFloat(i, x); });
        const std::string label = rtl::Utf16ToUtf8(c.text);
        EXPECT_EQ(error, c.error) << label;
        EXPECT_EQ(sp.Tail(), c.tail) << label;
        if (!error.empty()) continue;
        EXPECT_EQ(r, c.is_int) << label;
        if (c.is_int)
            EXPECT_EQ(i, c.int_value) << label;
        else
            ExpectRelativelyEqual(x, c.ext_value, label);
    }
}

// Exponents past the 32-bit range saturate: huge ones give infinity (or,
// in the lenient reader, are ignored as every exponent of 38 or more is),
// tiny ones give zero; none wraps round to a small exponent.
TEST(StringParserNumbers, HugeExponentsSaturateInsteadOfWrapping) {
    // kLenient and kStrict both call ReadNumEx and differ in RaiseException; kIntOrFloat calls
    // ReadIntOrFloat.
    enum TReader { kLenient, kStrict, kIntOrFloat };
    constexpr long double kInf = std::numeric_limits<long double>::infinity();
    // Many exponents lie next to 2 to the 32nd: cut to 32 bits, 4294967297 would be 1 and
    // 1e4294967297 would read as 10, and 4294967295 would be -1, so that 3e-4294967295 would read
    // as 30. A zero mantissa has to give 0, although zero times infinity would be NaN.
    struct Case {
        const char16_t* text;
        TReader reader;
        long double value;
    } cases[] = {
        {u"1e4294967297", kLenient, 1},     {u"1e4294967297", kStrict, kInf},
        {u"1e4294967297", kIntOrFloat, kInf}, {u"3e-4294967295", kLenient, 0},
        {u"3e-4294967295", kStrict, 0},     {u"3e-4294967295", kIntOrFloat, 0},
        {u"1e2147483648", kLenient, 1},     {u"1e2147483648", kStrict, kInf},
        {u"2e4294967295", kStrict, kInf},   {u"2e4294967295", kIntOrFloat, kInf},
        {u"-2e4294967295", kStrict, -kInf}, {u"1e-4294967297", kStrict, 0},
        {u"0e99999999999", kStrict, 0},     {u"0e99999999999", kIntOrFloat, 0},
        {u"1e37", kLenient, 1e37L},         {u"1e38", kLenient, 1},
    };
    for (const auto& c : cases) {
        TStringParser sp(c.text);
        sp.RaiseException = c.reader == kStrict;
        long double v = -1;
        if (c.reader == kIntOrFloat) {
            int64_t i = -1;
            EXPECT_FALSE(sp.ReadIntOrFloat(i, v)) << rtl::Utf16ToUtf8(c.text);
        } else {
            v = sp.ReadNumEx();
        }
        const std::string label = rtl::Utf16ToUtf8(c.text) + " reader " + std::to_string(int(c.reader));
        // Infinity over infinity is NaN, so infinities are compared exactly, like zero.
        if (std::isinf(c.value) || c.value == 0)
            EXPECT_EQ(v, c.value) << label;
        else
            ExpectRelativelyEqual(v, c.value, label);
        EXPECT_EQ(sp.Tail(), u"") << label;
    }
}

TEST(StringParserInterface, WorksThroughTheReferenceCountedInterface) {
    rtl::RefPtr<IStringParser> sp(new TStringParser(u"a b"));
    UString s;
    sp->ReadWord(s, true);
    EXPECT_EQ(s, u"a");
    EXPECT_EQ(sp->GetCurrent(), u' ');
    EXPECT_EQ(sp->Pos(), 2);
}

// Random texts and random reading steps: no reader leaves the text or hangs.
TEST(StringParserRobustness, RandomReadsStayInsideTheText) {
    const char16_t alphabet[] = u" \t\r\n0123456789+-.,eE()xX/:=中，\0";
    // A fixed seed gives the same texts and steps on every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (int round = 0; round < 2000; ++round) {
        UString text;
        const size_t len = rng() % 24;
        // The alphabet ends in an explicit NUL, and the size minus one leaves out only the
        // literal's own terminator, so texts can hold NUL characters.
        for (size_t i = 0; i < len; ++i) text += alphabet[rng() % (std::size(alphabet) - 1)];
        TStringParser sp(text);
        sp.RaiseException = rng() % 2;
        UString s;
        for (int step = 0; step < 40; ++step) {
            // An empty text has its cursor on fNull instead of in s; the pointer kept here tells
            // the lower bound below which case applies.
            const UChar* before = sp.p;
            try {
                switch (rng() % 17) {
                    case 0: sp.ReadWord(s, rng() % 2); break;
                    case 1: sp.ReadParam(s); break;
                    case 2: sp.ReadtoChar(u',', s, rng() % 2); break;
                    case 3: sp.ReadtoWordBreak(s); break;
                    case 4: sp.ReadtoChars(TSysCharSet{u'(', u')'}, s); break;
                    case 5: sp.ReadLn(s); break;
                    case 6: sp.ReadInt(); break;
                    case 7: sp.ReadHex(); break;
                    case 8: sp.ReadBin(); break;
                    case 9: sp.ReadNum(); break;
                    case 10: sp.ReadNumEx(); break;
                    case 11: {
                        int64_t i;
                        long double x;
                        sp.ReadIntOrFloat(i, x);
                        break;
                    }
                    case 12: sp.SkipEndBlanks(); break;
                    case 13: sp.Skip(int32_t(rng() % 5)); break;
                    case 14: sp.Next(); break;
                    case 15: sp.Skipto(u'.'); break;
                    default: sp.SkipBlanks(); break;
                }
            } catch (const EConvertError&) {
                ASSERT_TRUE(sp.RaiseException);
            }
            ASSERT_GE(sp.p, before == &sp.fNull ? &sp.fNull : sp.s.data());
            ASSERT_LE(sp.p, sp.pend);
            // SkipEndBlanks can shorten s, so pend is compared with the current string after each
            // step.
            ASSERT_EQ(sp.pend, sp.s.empty() ? &sp.fNull : sp.s.data() + sp.s.size());
            ASSERT_EQ(sp.Tail().size(), size_t(sp.pend - sp.p));
            // A NUL inside the text also reads as 0, so the place of the cursor, not Current,
            // tells the end.
            ASSERT_EQ(sp.Current(), sp.p == sp.pend ? 0 : *sp.p);
        }
    }
}

TEST(CharacterTests, ChineseLetterAndLowerCasing) {
    EXPECT_TRUE(IsChinese(0x4E00));
    EXPECT_TRUE(IsChinese(0x9FFF));
    // This ideograph lies outside the main block 4E00 to 9FFF; the two code points next to that
    // block are refused.
    EXPECT_TRUE(IsChinese(0xFA2D));
    EXPECT_FALSE(IsChinese(0x4DFF));
    EXPECT_FALSE(IsChinese(0xA000));
    EXPECT_FALSE(IsChinese(u'a'));
    EXPECT_TRUE(HasChinese(u"ab中"));
    EXPECT_FALSE(HasChinese(u"abc"));
    EXPECT_TRUE(IsLetter(u'a'));
    EXPECT_TRUE(IsLetter(0x0416));   // Cyrillic Zhe
    EXPECT_TRUE(IsLetter(0x4E2D));   // an ideograph is a letter (Lo)
    EXPECT_FALSE(IsLetter(u'1'));
    EXPECT_FALSE(IsLetter(u'-'));
    EXPECT_FALSE(IsLetter(0xD800));  // a lone surrogate is not
    EXPECT_TRUE(IsHighSurrogate(0xDBFF));
    EXPECT_FALSE(IsHighSurrogate(0xDC00));

    UString a = u"AbC\u00C4Z";
    vLower(a);
    EXPECT_EQ(a, u"abc\u00C4z");  // ASCII only
    UString b = u"MiXeD";
    hLower(b);
    EXPECT_EQ(b, u"mixed");
    UString c = u"lower";
    // Text that is lower case already keeps its buffer, so the address must not change.
    const UChar* before = c.data();
    hLower(c);
    EXPECT_EQ(c, u"lower");
    EXPECT_EQ(c.data(), before);
}

}  // namespace
