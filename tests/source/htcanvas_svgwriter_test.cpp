/*
 * Compares the markup written by an SVG writer with expected text, character for character, blanks
 * included. Most tests pass a lambda to one helper, which runs it on a new writer and returns the
 * text, so no case sees another's output. Numbers have two roundings, four decimals for
 * coordinates and two for stroke widths, and the appending calls are held to the same text as the
 * static formatting functions. The element tests then rely on those roundings in whole tags.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include <string>
#include "htcanvas.h"
#include "support/comma_locale.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UString;

namespace {

// The text is returned by value because the writer ends with the call. A chained call's result can
// be dropped inside the lambda, since the text is taken from the writer itself.
UString Written(const std::function<void(THtSVGWriter&)>& f) {
    THtSVGWriter w(1024);
    f(w);
    return w.GetAsString();
}

TEST(HtSVGWriter, NumbersNeverDependOnTheLocale) {
    // Must stay in scope for the whole test: number formatting that follows the C locale would now
    // give "1,2346", which SVG reads as two numbers.
    qmt::test::TCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with ',' as decimal separator can be made here";
    struct Case {
        float v;
        const char16_t* f;
        const char16_t* width;
    };
    // Trailing zeros are dropped, so 2 stays "2". 0.125 is exact in binary and a true tie at two
    // decimals, rounded away from zero to 0.13. -0.00001 rounds to zero and must lose its sign as
    // well.
    const Case cases[] = {
        {1.23456f, u"1.2346", u"1.23"}, {2, u"2", u"2"},         {-0.5f, u"-0.5", u"-0.5"},
        {1234567, u"1234567", u"1234567"}, {-0.00001f, u"0", u"0"}, {0.125f, u"0.125", u"0.13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(THtSVGWriter::FormatNumber(c.v), c.f) << c.v;
        EXPECT_EQ(THtSVGWriter::FormatWidth(c.v), c.width) << c.v;
        EXPECT_EQ(Written([&](THtSVGWriter& w) { w.F(c.v); }), c.f);
        // FS differs from F only by the blank after the number.
        EXPECT_EQ(Written([&](THtSVGWriter& w) { w.FS(c.v); }), UString(c.f) + u" ");
    }
}

TEST(HtSVGWriter, AppendedNumbersMatchTheFormattedOnes) {
    // Halves at the fifth decimal (k / 32), values near the fast path's limit,
    // and a spread of magnitudes and fractions.
    std::vector<float> values = {0.03125f, -0.03125f, 0.00005f, 0.99995f, 999999999.0f, 1e9f, -1e9f, 3e38f, 1e-20f};
    // 29 and 32 share no factor, so the steps reach every 32nd fraction. An odd i gives a fifth
    // decimal of exactly 5, such as 1/32 = 0.03125, which is a tie at four decimals.
    for (int i = -20000; i <= 20000; i += 29) values.push_back(float(i) / 32.0f);
    uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i) {
        // Unsigned arithmetic wraps by definition and the seed is fixed, so each run tests the
        // same values and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float without rounding and give a fraction in [0, 1). The
        // exponent runs from -10 to 29, so magnitudes stay below 2^29, and the lowest bit picks
        // the sign.
        values.push_back(std::ldexp(float(seed >> 8) / float(1 << 24), int(seed % 40) - 10) * (seed & 1 ? -1 : 1));
    }
    for (float v : values) {
        ASSERT_EQ(Written([&](THtSVGWriter& w) { w.F(v); }), THtSVGWriter::FormatNumber(v)) << v;
        // A width of exactly zero writes no stroke-width attribute, so the text below would not
        // match. 1e-20f is not zero and still gets the attribute, whatever its rounded text is.
        if (v == 0) continue;
        ASSERT_EQ(Written([&](THtSVGWriter& w) { w.BeginPath(0, 0, v, u"", false, u""); }),
                  u"<path  fill=\"none\" stroke-width=\"" + THtSVGWriter::FormatWidth(v) + u"\"  d=\"")
            << v;
    }
}

TEST(HtSVGWriter, NonFiniteNumbersWriteAsNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    // SVG numbers have no form for infinity or NaN. An infinity becomes the largest finite float
    // with its sign, to 15 significant digits, and NaN becomes 0.
    EXPECT_EQ(THtSVGWriter::FormatNumber(inf), u"3.40282346638529E38");
    EXPECT_EQ(THtSVGWriter::FormatNumber(-inf), u"-3.40282346638529E38");
    EXPECT_EQ(THtSVGWriter::FormatNumber(std::numeric_limits<float>::quiet_NaN()), u"0");
    EXPECT_EQ(THtSVGWriter::FormatWidth(inf), u"3.40282346638529E38");
}

TEST(HtSVGWriter, PathDataCommands) {
    // Each coordinate leaves a blank behind it, so commands can follow one another without a
    // separator; z adds none.
    EXPECT_EQ(Written([](THtSVGWriter& w) { w.Move(10, 20).LineTo(30, 40).Z(); }), u"M10 20 L30 40 z");
    EXPECT_EQ(Written([](THtSVGWriter& w) { w.MoveRel(1, 2).LineRel(-3, 4.5f).H(1).HRel(2).V(3).VRel(-4); }),
              u"m1 2 l-3 4.5 H1 h2 V3 v-4 ");
    EXPECT_EQ(Written([](THtSVGWriter& w) { w.Arc(5, 6, 30, 1, 0, 7, 8); }), u"A5 6 30 1 0 7 8 ");
    THtSVGWriter w(16);
    EXPECT_TRUE(w.Empty());
    w.S(u"x");
    EXPECT_FALSE(w.GetEmpty());
}

TEST(HtSVGWriter, Elements) {
    struct Case {
        UString got;
        const char16_t* want;
    };
    // Colours hold alpha in the top byte. Full alpha gives #RRGGBB, anything less gives rgba: 0x80
    // is 128 / 255, written as 0.5. Colour 0 as a fill is "none" on a path but leaves the
    // attribute out on a circle.
    const Case cases[] = {
        {Written([](THtSVGWriter& w) { w.BeginPath(0, 0, 0, u"", false, u"").S(u"M0 0 ").EndPath(); }),
         u"<path  fill=\"none\"  d=\"M0 0 \"/>"},
        {Written([](THtSVGWriter& w) {
             // Quotes in the style text are escaped, but the last argument is taken as finished
             // attributes and written unchanged, so its caller must escape it.
             w.BeginPath(0xFFFF0000, 0x80000000, 1.5f, u"a:\"b\"", true, u"id=\"p\"").EndPath();
         }),
         u"<path  fill=\"#FF0000\" stroke=\"rgba(0,0,0,0.5)\" stroke-width=\"1.5\" style=\"a:&quot;b&quot;\""
         u" shape-rendering=\"crispEdges\" id=\"p\" d=\"\"/>"},
        {Written([](THtSVGWriter& w) { w.Path(u"M0 0 & <", 0xFF00FF00, 0, 0); }),
         u"<path  fill=\"#00FF00\"  d=\"M0 0 &amp; &lt;\"/>"},
        {Written([](THtSVGWriter& w) { w.Circle(1, 2, 3, 0, 0, 0); }), u"<circle r=\"3\" cx=\"1\" cy=\"2\"/>"},
        {Written([](THtSVGWriter& w) { w.Line(0, 1, 2, 3, 0xFF0000FF, 2.345f); }),
         u"<line x1=\"0\" y1=\"1\" x2=\"2\" y2=\"3\" stroke=\"#0000FF\" stroke-width=\"2.35\"/>"},
        {Written([](THtSVGWriter& w) { w.Rect(0, 0, 4, 5, 0xFF112233, 0, 0, u"opacity:0.5"); }),
         u"<rect x=\"0\" y=\"0\" width=\"4\" height=\"5\" fill=\"#112233\" style=\"opacity:0.5\"/>"},
        {Written([](THtSVGWriter& w) { w.Stroke(0xFFABCDEF, 0.25f); }), u" stroke=\"#ABCDEF\" stroke-width=\"0.25\""},
        {Written([](THtSVGWriter& w) {
             // The pen ends with the lambda, before the writer's text is read, so Stroke has to
             // take the colour and width during the call.
             THtPen pen(0xFF102030, 1.5f);
             w.Stroke(&pen);
         }),
         u" stroke=\"#102030\" stroke-width=\"1.5\""},
        {Written([](THtSVGWriter& w) { w.Text(1, 2, u"middle", u"a<b & c", u"", u"rotate(\"9\")", u"k=\"<\""); }),
         u"<text x=\"1 \" y=\"2 \" text-anchor=\"middle\" transform=\"rotate(&quot;9&quot;)\" k=\"<\">a&lt;b &amp; "
         u"c</text>"},
        {Written([](THtSVGWriter& w) { w.Color(0x00FFFFFF); }), u"rgba(255,255,255,0.0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
