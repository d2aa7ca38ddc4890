/*
 * Pins down the text that number and string formatting produces, and the parsing of numbers back
 * from text. Tables pair a computed result with the wanted one and go through one comparing
 * helper, while failures are checked by exception type and message. Most calls use the default
 * settings; one test passes its own separators and currency layout. The last test repeats a common
 * set of checks after changing the process locale, because the results must depend on the settings
 * argument and not on the C library's locale.
 */
#include "rtl/format.h"
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "rtl/exceptions.h"
#include "support/comma_locale.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;


namespace {

// Got is computed while the table is being built, so a call that throws ends the whole test before
// any row is compared.
struct Case {
    UString Got;
    UString Want;
};

void ExpectCases(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the printed index
    // counts from 0.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].Got, cases[i].Want) << "case " << i;
}

// Returns the error text, or a marker that matches no expected message when nothing was raised.
// Other exception types pass through to the test.
UString ConvertErrorOf(UStringView fmt, std::initializer_list<TVarRec> args) {
    try {
        Format(fmt, args);
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return u"(no exception)";
}

// The results that must not change with the process locale.
void ExpectLocaleIndependentResults() {
    EXPECT_EQ(Format(u"%d-%s-%.2f", {5, u"x", 3.14159}), u"5-x-3.14");
    EXPECT_EQ(Format(u"%5d|%-5s|", {42, u"ab"}), u"   42|ab   |");
    EXPECT_EQ(Format(u"%0:s %1:s %0:s", {u"a", u"b"}), u"a b a");
    EXPECT_EQ(Format(u"%e|%g|%n", {1.5, 0.25, 1234.5}), u"1.50000000000000E+000|0.25|1,234.50");
    EXPECT_THROW(Format(u"%d", {u"x"}), EConvertError);
    EXPECT_EQ(FloatToStr(1.5), u"1.5");
    EXPECT_EQ(FloatToStr(1.0 / 3), u"0.333333333333333");
    EXPECT_EQ(FloatToStr(1e20), u"1E20");
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5), u"1,234.50");
    EXPECT_EQ(StrToFloat(u"2.5"), 2.5);
    // The comma is not a separator under the default settings, so this yields the fallback -1.
    EXPECT_FALSE(StrToFloatDef(u"2,5", -1) == 2.5);
}

}  // namespace

TEST(Format, WritesDelphiSpecifiers) {
    int dummy = 0;
    // Arguments are taken in order, and each '*' uses one up as a width, precision or index. In
    // %*.*f with 7, 2, 2.5 the width is 7 and the precision 2, giving three spaces and 2.50. In
    // %*:s the 1 is the index, so the text comes from argument 1, which is a. Integer width
    // matters as well: -1 as 32 bits prints as 4294967295 with %u, as 64 bits as
    // 18446744073709551615.
    ExpectCases({
        {Format(u"%d-%s-%.2f", {5, u"x", 3.14159}), u"5-x-3.14"},
        {Format(u"%5d|%-5s|", {42, u"ab"}), u"   42|ab   |"},
        {Format(u"%0:s %1:s %0:s", {u"a", u"b"}), u"a b a"},
        {Format(u"%1:s %s", {u"a", u"b", u"c"}), u"b c"},  // an index moves the argument cursor
        {Format(u"100%% %s", {u"sure"}), u"100% sure"},
        {Format(u"%.3d|%.3d|%3d|%-3d|", {5, -5, -5, 7}), u"005|-005| -5|7  |"},
        {Format(u"%u|%u|%d", {-1, int64_t(-1), uint64_t(18446744073709551615u)}), u"4294967295|18446744073709551615|18446744073709551615"},
        {Format(u"%d|%d", {uint32_t(4000000000u), int64_t(-9000000000)}), u"4000000000|-9000000000"},
        {Format(u"%x|%.4X|%x|%x", {255, 10, -1, int64_t(-1)}), u"FF|000A|FFFFFFFF|FFFFFFFFFFFFFFFF"},
        {Format(u"%e|%.3e|%E", {1.5, -1234.5, 0.0}), u"1.50000000000000E+000|-1.23E+003|0.00000000000000E+000"},
        {Format(u"%f|%.0f|%.1f|%.2f|%.2f", {2.0, 2.5, 0.05, 0.125, -0.001}), u"2.00|3|0.1|0.13|0.00"},
        {Format(u"%g|%g|%.3g|%g", {0.5, 1234567.0, 1234567.0, 1e-7}), u"0.5|1234567|1.23E006|1E-007"},
        {Format(u"%n|%.0n|%.1n", {1234567.891, -1234.5, 999.95}), u"1,234,567.89|-1,235|1,000.0"},
        {Format(u"%m|%m|%.0m", {12.5, -12.5, 1e6}), u"$12.50|($12.50)|$1,000,000"},
        {Format(u"%*d|%-*d|%.*f|%*.*f", {4, 1, 3, 2, 1, 3.14159, 7, 2, 2.5}), u"   1|2  |3.1|   2.50"},
        {Format(u"%*:s", {1, u"a", u"b"}), u"a"},
        {Format(u"%.2s|%5.1s|%s|%s|%s", {u"abc", u"xyz", 'c', u'\u00E9', std::string("caf\xC3\xA9")}), u"ab|    x|c|\u00E9|caf\u00E9"},
        {Format(u"%s/%s", {UString(u"owned"), UStringView(u"viewed")}), u"owned/viewed"},
        {Format(u"%p", {static_cast<void*>(nullptr)}), u"0000000000000000"},
        {Format(u"%.0p", {reinterpret_cast<void*>(uintptr_t(0xAB))}), u"00000000000000AB"},
        {Format(u"plain text", {}), u"plain text"},
        {Format(u"%d", {TFloatFormat::ffNumber}), u"3"},
    });
    // A real address varies from run to run, so only its width of 16 hex digits is checked.
    EXPECT_EQ(Format(u"%p", {&dummy}).size(), 16u);
}

TEST(Format, RaisesConvertErrorNamingTheFormat) {
    struct Bad {
        UString Fmt;
        std::vector<TVarRec> Args;
    };
    // Types are matched strictly: an integer is not widened for %f, nor a number turned into text
    // for %s. An index past the arguments and an oversized width are errors as well, not clipped.
    const std::vector<Bad> bad = {
        {u"%d", {1.5}},         // float for an integer
        {u"%f", {1}},           // integer for a float
        {u"%s", {true}},        // a Boolean has no %s
        {u"%s", {42}},          // nor has an integer
        {u"%p", {42}},          //
        {u"%d %d", {1}},        // missing argument
        {u"%2:d", {1, 2}},      // index past the arguments
        {u"%k", {1}},           // unknown type
        {u"50%", {}},           // lone % at the end
        {u"%*d", {u"x", 1}},    // '*' needs an integer
        {u"%99999999d", {1}},   // absurd width
    };
    for (const Bad& b : bad) {
        try {
            // A vector cannot go through the braced-list form, so the arguments are passed as a
            // span with the settings spelled out.
            Format(b.Fmt, std::span<const TVarRec>(b.Args), DefaultFormatSettings());
            ADD_FAILURE() << "no exception for " << ::testing::PrintToString(b.Fmt);
        } catch (const EConvertError& e) {
            // The message quotes the whole format string, not just the specifier that failed.
            EXPECT_EQ(e.Message(), u"Format '" + b.Fmt + u"' invalid or incompatible with argument");
        }
    }
    // The first specifier succeeds here and the second fails; the part already formatted is
    // dropped.
    EXPECT_EQ(ConvertErrorOf(u"%d-%s", {5, 6}), u"Format '%d-%s' invalid or incompatible with argument");
}

TEST(Format, NeverInterpretsTheFormatAsPrintfDoes) {
    // Texts that printf would expand or crash on are copied or rejected here.
    EXPECT_EQ(Format(u"%s", {u"%n%n%s"}), u"%n%n%s");
    // Here %n is the number format with thousands separators, so without an argument it fails like
    // any other specifier. In printf it would write through a pointer.
    EXPECT_THROW(Format(u"%n", {}), EConvertError);
    EXPECT_THROW(Format(u"%ls", {u"x"}), EConvertError);  // no length modifiers
}

TEST(FloatToStr, WritesFifteenSignificantDigitsInGeneralFormat) {
    // Plain notation holds as long as 15 digits can show the integer part: 1e14 has 15 digits and
    // is written out, 1e15 needs 16 and turns to E form. On the small side 0.0001 is still plain
    // and 1e-5 is not. The exponent carries no plus sign and no padding, and negative zero loses
    // its sign.
    ExpectCases({
        {FloatToStr(1.5), u"1.5"},
        {FloatToStr(1.0 / 3), u"0.333333333333333"},
        {FloatToStr(2.0 / 3), u"0.666666666666667"},
        {FloatToStr(1e20), u"1E20"},
        {FloatToStr(1e-5), u"1E-5"},
        {FloatToStr(0.0001), u"0.0001"},
        {FloatToStr(1e15), u"1E15"},
        {FloatToStr(1e14), u"100000000000000"},
        {FloatToStr(123456789012345678.0), u"1.23456789012346E17"},
        {FloatToStr(-2.5), u"-2.5"},
        {FloatToStr(0.0), u"0"},
        {FloatToStr(-0.0), u"0"},
        {FloatToStr(0.1), u"0.1"},
        {FloatToStr(100), u"100"},
        {FloatToStr(1.5e-7), u"1.5E-7"},
        {FloatToStr(0.999999999999999944), u"1"},
        {FloatToStr(5e-324), u"4.94065645841247E-324"},
        {FloatToStr(1.7976931348623157e308), u"1.79769313486232E308"},
        {FloatToStr(NAN), u"NAN"},
        {FloatToStr(INFINITY), u"INF"},
        {FloatToStr(-INFINITY), u"-INF"},
    });
}

TEST(FloatToStrF, FormatsEachFloatFormat) {
    // The last two arguments are precision and digits. Precision caps the significant digits, so
    // 1234.5678 with precision 4 becomes 1235 and the two decimals are filled with zeros. For
    // ffExponent, digits is the least number of exponent digits: 2 gives E+03, 0 gives E-4.
    // Rounding may carry into a new group, as -999.999 becoming -1,000.00 shows.
    ExpectCases({
        {FloatToStrF(1234.5678, ffGeneral, 6, 0), u"1234.57"},
        {FloatToStrF(1234.5678, ffGeneral, 3, 2), u"1.23E03"},
        {FloatToStrF(1234.5678, ffExponent, 4, 2), u"1.235E+03"},
        {FloatToStrF(-0.00012345, ffExponent, 3, 0), u"-1.23E-4"},
        {FloatToStrF(1234.5678, ffFixed, 15, 2), u"1234.57"},
        {FloatToStrF(1234.5678, ffFixed, 4, 2), u"1235.00"},  // precision limits the digits
        {FloatToStrF(1e20, ffFixed, 15, 2), u"1E20"},         // too many integer digits
        {FloatToStrF(0.5, ffFixed, 15, 0), u"1"},
        {FloatToStrF(-0.5, ffFixed, 15, 0), u"-1"},
        {FloatToStrF(1234567.5, ffNumber, 15, 1), u"1,234,567.5"},
        {FloatToStrF(-999.999, ffNumber, 15, 2), u"-1,000.00"},
        {FloatToStrF(-1234.5678, ffCurrency, 15, 2), u"($1,234.57)"},
        {FloatToStrF(0.0, ffCurrency, 15, 2), u"$0.00"},
    });
}

TEST(FloatToStrF, RoundsTheExactDecimalValueHalfAwayFromZero) {
    // What counts is the exact value the double holds, not the decimal written in the source.
    // 0.125 is held exactly and is a true half, so it goes up to 0.13; 2.675 is held slightly
    // below and goes down to 2.67. The last two rows are the nearest doubles on either side of one
    // half. The lower one would become 1 if it were first rounded to 15 digits and then to none,
    // so there must be a single rounding.
    ExpectCases({
        {FloatToStrF(0.125, ffFixed, 15, 2), u"0.13"},    // exactly half: away from zero
        {FloatToStrF(-0.125, ffFixed, 15, 2), u"-0.13"},
        {FloatToStrF(2.5, ffFixed, 15, 0), u"3"},
        {FloatToStrF(2.675, ffFixed, 15, 2), u"2.67"},    // 2.67499999999999982236431605997495353221893310546875
        {FloatToStrF(1.005, ffFixed, 15, 2), u"1.00"},    // 1.00499999999999989341858963598497211933135986328125
        {FloatToStrF(0.995, ffFixed, 15, 2), u"0.99"},
        {FloatToStrF(9.995, ffFixed, 15, 2), u"9.99"},    // 9.9949999999999992184029906638897955417633056640625
        {FloatToStrF(1.0000000000000002, ffGeneral, 15, 0), u"1"},
        {FloatToStrF(0.9999999999999999, ffGeneral, 15, 0), u"1"},
        {FloatToStrF(999.9996, ffGeneral, 6, 0), u"1000"},
        {FloatToStrF(5e-324, ffFixed, 15, 2), u"0.00"},
        {FloatToStrF(0.5 + std::ldexp(1.0, -53), ffFixed, 15, 0), u"1"},
        {FloatToStrF(0.5 - std::ldexp(1.0, -54), ffFixed, 15, 0), u"0"},
    });
}

TEST(FormatFloat, AppliesDelphiPictures) {
    // Up to three sections split by ';' serve positive, negative and zero values. The section for
    // zero is chosen after rounding, so 0.001 under two decimals prints as zero. A negative
    // section writes its own sign, as the brackets do; without one a minus is put in front, even
    // before a literal such as $. With E the integer placeholders set how many digits stand before
    // the point: 1234.5 under 00.0E+0 is 12.3E+2. E+ shows a plus sign, E- only a minus. An empty
    // picture or first section, or a value as large as 1e30, falls back to the general form.
    ExpectCases({
        {FormatFloat(u"#,##0.00", 1234.5), u"1,234.50"},
        {FormatFloat(u"0.###", 1.5), u"1.5"},
        {FormatFloat(u"0.##", 2), u"2"},
        {FormatFloat(u"#,##0.00", 0), u"0.00"},
        {FormatFloat(u"#,##0", 1234567890), u"1,234,567,890"},
        {FormatFloat(u"#,##0.00", -1234.567), u"-1,234.57"},
        {FormatFloat(u"#.##", 0.5), u".5"},
        {FormatFloat(u".00", 12.5), u"12.50"},
        {FormatFloat(u"000", 7), u"007"},
        {FormatFloat(u"0", 1234.5), u"1235"},
        {FormatFloat(u"00-00", 1234), u"12-34"},
        {FormatFloat(u"#", 0), u""},
        {FormatFloat(u"0.00E+00", 1234.5), u"1.23E+03"},
        {FormatFloat(u"00.0E+0", 1234.5), u"12.3E+2"},
        {FormatFloat(u"0.0e-0", 0.00012), u"1.2e-4"},
        {FormatFloat(u"0.0E-00", 12000), u"1.2E04"},
        {FormatFloat(u"0.00E+00", 0), u"0.00E+00"},
        {FormatFloat(u"\"$\"#,##0.00", -1234.567), u"-$1,234.57"},
        {FormatFloat(u"0.0 'km'", 12.34), u"12.3 km"},
        {FormatFloat(u"'#0;'0", 5), u"#0;5"},  // quoted text may hold placeholders and ';'
        {FormatFloat(u"0.00;(0.00)", -3.456), u"(3.46)"},
        {FormatFloat(u"0.00;(0.00);'zero'", 0), u"zero"},
        {FormatFloat(u"0.00;(0.00);'zero'", 0.001), u"zero"},  // rounds to zero
        {FormatFloat(u"0.00;;'zero'", -2), u"-2.00"},          // empty negative section: the first one
        {FormatFloat(u"0.00", -0.001), u"0.00"},
        {FormatFloat(u"", 1.25), u"1.25"},
        {FormatFloat(u";0", 1.25), u"1.25"},
        {FormatFloat(u"0.00", 1e30), u"1E30"},
        {FormatFloat(u"0.00", NAN), u"NAN"},
        {FormatFloat(u"0.00", -INFINITY), u"-INF"},
    });
}

TEST(StrToFloat, ReadsTheSettingsSeparatorOnly) {
    // Blanks around the number are accepted, and a digit may be absent on one side of the point.
    // 1e-400 is too small for a double and reads as 0, whereas 1e400 in the list below is refused.
    struct Good {
        const char16_t* Text;
        double Value;
    } good[] = {{u"1.5", 1.5},   {u" -2.5e3 ", -2500}, {u".5", 0.5},  {u"5.", 5},
                {u"+3", 3},      {u"1E-2", 0.01},      {u"1e-400", 0}, {u"0.1", 0.1},
                {u"007", 7},     {u"-0", -0.0}};
    for (const Good& g : good) {
        // A starting value that no row expects, so a call that returns true without storing a
        // result is noticed.
        double v = -99;
        EXPECT_TRUE(TryStrToFloat(g.Text, v)) << ::testing::PrintToString(UString(g.Text));
        EXPECT_EQ(v, g.Value) << ::testing::PrintToString(UString(g.Text));
    }
    for (const char16_t* t : {u"", u" ", u"abc", u"1,5", u"1.2.3", u"e5", u"1e", u"1e+", u"- 1", u"1e400", u"1 2", u"0x10"}) {
        double v = -99;
        EXPECT_FALSE(TryStrToFloat(t, v)) << ::testing::PrintToString(UString(t));
        // A failed parse must leave the caller's variable as it was.
        EXPECT_EQ(v, -99);
    }
    double v = 0;
    // The special names are read without regard to case, and -inf keeps its sign.
    EXPECT_TRUE(TryStrToFloat(u"INF", v) && std::isinf(v) && v > 0);
    EXPECT_TRUE(TryStrToFloat(u"-inf", v) && std::isinf(v) && v < 0);
    EXPECT_TRUE(TryStrToFloat(u"NAN", v) && std::isnan(v));
    EXPECT_EQ(StrToFloatDef(u"x", 4.5), 4.5);
    try {
        StrToFloat(u"1,5");
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'1,5' is not a valid floating point value");
    }
}

TEST(FormatSettings, ExplicitSettingsReplaceSeparatorsAndCurrency) {
    TFormatSettings fs = TFormatSettings::Create();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    fs.CurrencyString.assign(1, u'\u20AC');
    // Format 3 puts the symbol after the amount with a space between. Negative format 8 does the
    // same with a leading minus, so -2.5 gives -2,50 and then the symbol.
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    ExpectCases({
        {FloatToStr(1.5, fs), u"1,5"},
        {FormatFloat(u"#,##0.00", 1234.5, fs), u"1.234,50"},
        {Format(u"%.2f|%n|%m|%m", {3.14159, 1234.5, 2.5, -2.5}, fs), u"3,14|1.234,50|2,50 \u20AC|-2,50 \u20AC"},
        {FloatToStrF(1e-5, ffGeneral, 15, 0, fs), u"1E-5"},
    });
    EXPECT_EQ(StrToFloat(u"2,5", fs), 2.5);
    // The separator is replaced, not added to: with a comma set, a point no longer parses and the
    // fallback -1 comes back.
    EXPECT_FALSE(StrToFloatDef(u"2.5", -1, fs) == 2.5);
    // A zero separator turns grouping off even though the picture asks for it.
    fs.ThousandSeparator = 0;
    EXPECT_EQ(FormatFloat(u"#,##0", 1234567, fs), u"1234567");
    // The defaults themselves are fixed.
    const TFormatSettings& d = DefaultFormatSettings();
    EXPECT_EQ(d.DecimalSeparator, u'.');
    EXPECT_EQ(d.ThousandSeparator, u',');
    // Name tables are indexed from 1, with Sunday as day 1, so 7 is Saturday. Month index 13
    // raises an error instead of reading past the table.
    EXPECT_EQ(d.LongMonthNames[1], u"January");
    EXPECT_EQ(d.ShortDayNames[7], u"Sat");
    EXPECT_THROW(d.ShortMonthNames[13], ERangeError);
}

TEST(FormatLocale, ResultsAreTheSameUnderACommaDecimalLocale) {
    // Run once before the locale changes, so a failure here points to the formatting itself and
    // not to the locale.
    ExpectLocaleIndependentResults();
    qmt::test::TCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with ',' as decimal separator can be made here";
    // The process really formats with ',' now.
    char buf[32];
    // Proves that the C library is using the comma; without this the second run could pass without
    // testing anything.
    std::snprintf(buf, sizeof buf, "%.2f", 3.14159);
    ASSERT_STREQ(buf, "3,14");
    ExpectLocaleIndependentResults();
}
