/*
 * Checks how declaration values become colours, lengths, borders, backgrounds, transforms,
 * reflections and shadows. Most tests build a TDecl, which parses one declaration and puts a
 * cursor on its value tokens, then hand that cursor to a Decode or Parse method and compare the
 * fields it filled. Relative lengths are resolved only when pixels are asked for, through the
 * style and parent number the measure points to, so tests set those pointers first. Several tests
 * apply two declarations to one object to show what the second keeps or replaces.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include "support/comma_locale.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// The value tokens of one property, as a declaration reads them.
struct TDecl {
    // Wraps the value in a full rule so it takes the same path as a style sheet, and keeps the
    // first value only. If nothing was parsed, V stays as constructed and the cursor starts on
    // that.
    explicit TDecl(const UString& Prop, const UString& Value) {
        TCSSParser p(u"a{" + Prop + u":" + Value + u"}", true);
        if (p.NextSection() && !p.Section->Values.empty()) V = p.Section->Values[0];
        TS.Init(&V.Value);
    }
    // TS is given the address of V's token list, so V has to be filled before Init and must live
    // as long as the cursor. Copying a TDecl would leave the copy's cursor on the original's
    // tokens.
    TCSSValue V;
    TCSSTokenSequence TS;
};

// Stands at file scope because a measure's Parent stores its address.
float Base16 = 16;

}  // namespace

// --- Token cursor and colours

TEST(CSSTokenSequence, NextWalksAndStopsPastTheEnd) {
    TDecl d(u"x", u"a b");
    EXPECT_FALSE(d.TS.Eof);
    EXPECT_EQ(d.TS.T->Name, u"a");
    EXPECT_TRUE(d.TS.Next());
    EXPECT_EQ(d.TS.T->Name, u"b");
    // The step past the last token sets Eof and clears T, so a reader has to test one of them
    // before using T.
    EXPECT_FALSE(d.TS.Next());
    EXPECT_TRUE(d.TS.Eof);
    EXPECT_EQ(d.TS.T, nullptr);
    EXPECT_FALSE(d.TS.Next(-100));  // never before the first token either
    EXPECT_EQ(d.TS.T, nullptr);
}

TEST(CSSTokenSequence, ReadColorForms) {
    struct Case {
        const char16_t* Value;
        bool Result;
        // The layout is alpha, red, green, blue from the high byte down. A percentage is taken of
        // 255: 50% is 127.5, which becomes 0x80.
        uint32_t Color;
    } cases[] = {
        {u"rgba(255, 0, 0, 0.5)", true, 0x80FF0000},  // 127.5 rounds to even
        {u"rgb(1, 2, 3)", true, 0xFF010203},
        {u"rgb(100%, 0%, 50%)", true, 0xFFFF0080},
        {u"rgb(256, -4, 0)", true, 0xFFFF0000},        // channels clamp, never wrap
        {u"rgba(0, 0, 255, 7)", true, 0xFF0000FF},     // alpha clamps to 1
        {u"rgba(0, 0, 255, 50%)", true, 0x800000FF},
        {u"red", true, 0xFFFF0000},
        {u"303030", false, 0xFF303030},                // digits without "#" still set it
        {u"inherit", false, 0x12345678},
        {u"3px", false, 0x12345678},
        {u"var(--fg)", false, 0x12345678},             // no colour: the text keeps the one it had
        {u"calc(1px)", false, 0x12345678},
    };
    for (const Case& c : cases) {
        TDecl d(u"color", c.Value);
        // A start value that no row produces shows whether ReadColor wrote anything. A false
        // result alone does not tell, since "303030" returns false and still sets the colour.
        uint32_t color = 0x12345678;
        EXPECT_EQ(d.TS.ReadColor(color), c.Result) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(color, c.Color) << rtl::Utf16ToUtf8(c.Value);
    }
}

TEST(CSSTokenSequence, ReadColorCallsTheConversion) {
    TDecl d(u"color", u"red");
    // Init is given this object's address, so it is a named local that outlives the read. Red has
    // no blue part, so only the opaque alpha is left.
    const THtColorConversionProc blueOnly = [](uint32_t& c) { c = 0xFF000000 | (c & 0xFF); };
    d.TS.Init(&d.V.Value, &blueOnly);
    uint32_t color = 0;
    EXPECT_TRUE(d.TS.ReadColor(color));
    EXPECT_EQ(color, 0xFF000000u);
}

// --- Lengths

TEST(Measure, PixelsByUnit) {
    TBaseElementStyle style;
    style.IntFontSize = 16;
    // The base for percentages: 50% of 301 is 150.5, which gives 151 whole pixels.
    float base301 = 301;
    struct Case {
        const char16_t* Value;
        int32_t Pixels;
        // Whole and fractional answers can differ by more than rounding: for times and angles
        // GetPixels returns the plain number, 300 for "300ms", while GetFPixels returns 0.
        float FPixels;
    } cases[] = {
        {u"2em", 32, 32},       {u"12px", 12, 12},         {u"1in", 96, 96},      {u"1pt", 1, 96.0f / 72},
        {u"9pt", 12, 12},       {u"10mm", 38, 960 / 25.4f}, {u"1pc", 16, 16},     {u"2ex", 22, 22},
        {u"1cm", 38, 96 / 2.54f}, {u"50%", 151, 150.5f},   {u"auto", 0, 0},      {u"0", 0, 0},
        {u"300ms", 300, 0},     {u"45deg", 45, 0},
    };
    for (const Case& c : cases) {
        TDecl d(u"width", c.Value);
        TMeasure m;
        m.Style = &style;
        m.Parent = &base301;
        m.Decode(d.TS);
        EXPECT_EQ(m.GetPixels(), c.Pixels) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_FLOAT_EQ(m.GetFPixels(), c.FPixels) << rtl::Utf16ToUtf8(c.Value);
    }
}

TEST(Measure, ZoomScalesAndHalfEvenOnlyWithoutZoom) {
    TBaseElementStyle style;
    // With a font size of 5, 2.5em is exactly 12.5 px, a tie that shows the rounding rule.
    style.IntFontSize = 5;
    TMeasure m;
    m.Style = &style;
    m.fMUnit = muEM;
    m.SetValue(2.5f);  // 12.5 px
    m.SetMUnit(muEM);
    EXPECT_EQ(m.GetPixels(), 12);  // half to even
    style.Zoom = 2;
    // Zoom is applied before rounding: 12.5 * 2 is 25, whereas doubling the rounded 12 would give
    // 24.
    EXPECT_EQ(m.GetPixels(), 25);
    TMeasure px;
    px.Style = &style;
    // SetPixels takes the length before zoom, so 10 reads back as 20 in a style zoomed by 2.
    px.SetPixels(10);
    EXPECT_EQ(px.GetPixels(), 20);
}

// Pixels are kept once computed: every change of the number, the unit or
// the owner's zoom must show in the next answer, whole and fractional.
TEST(Measure, KeptPixelsFollowEveryChange) {
    TBaseElementStyle style, zoomed;
    zoomed.SetZoom(3);
    // A reference to a margin inside the style, not a separate measure, so that style.SetZoom has
    // to reach it.
    TMeasure& m = style.Margin[3];
    m.SetFPixels(1.25f);
    struct Step {
        const char* What;
        // The steps build on each other and cannot be reordered. "length again" expects 5 because
        // the number 2.5 and the zoom of 2 both survive the time spent as auto.
        std::function<void()> Change;
        float FPixels;
        int32_t Pixels;
    } steps[] = {
        {"value", [&] { m.SetValue(2.5f); }, 2.5f, 3},
        {"unit", [&] { m.SetMUnit(muPt); }, 2.5f * 96 / 72, 3},
        {"back to px", [&] { m.SetMUnit(muPX); }, 2.5f, 3},
        {"zoom", [&] { style.SetZoom(2); }, 5, 5},
        {"auto", [&] { m.SetAuto(true); }, 0, 0},
        {"length again", [&] { m.SetAuto(false); }, 5, 5},
    };
    // Reading before the first step fills the kept pixels; without it, an answer left over from
    // before the change could not show up.
    EXPECT_FLOAT_EQ(m.GetFPixels(), 1.25f);
    for (const Step& s : steps) {
        s.Change();
        EXPECT_FLOAT_EQ(m.GetFPixels(), s.FPixels) << s.What;
        EXPECT_EQ(m.GetPixels(), s.Pixels) << s.What;
        // Asks once more after GetPixels, so that keeping the whole number must not disturb the
        // fraction.
        EXPECT_FLOAT_EQ(m.GetFPixels(), s.FPixels) << s.What << ", asked again";
    }
    // A copy into a style of another zoom answers with that zoom.
    TMeasure copy;
    copy.Style = &zoomed;
    // Assign takes over the number and unit but leaves the target's own Style in place: 2.5 * 3 is
    // 7.5, while the source still answers 5.
    copy.Assign(m);
    EXPECT_FLOAT_EQ(copy.GetFPixels(), 7.5f);
    EXPECT_EQ(copy.GetPixels(), 8);
    EXPECT_FLOAT_EQ(m.GetFPixels(), 5);
}

TEST(Measure, FontSizeEmUsesItsBase) {
    TBaseElementStyle style;
    // An em in a font size counts against the number behind Parent, here 16, so 1.5em is 24 px.
    style.FontSize.Parent = &Base16;
    TDecl d(u"font-size", u"1.5em");
    style.FontSize.Decode(d.TS);
    EXPECT_EQ(style.FontSize.GetPixels(), 24);
}

TEST(Measure, DecodeKeywords) {
    TBaseElementStyle style;
    struct Case {
        const char16_t* Value;
        bool Auto;
        float Value_;
        TMeasureUnit Unit;
        // The flag remembers which keyword was read, since the number alone cannot: "left" is
        // stored as plain 0 percent and "center" as 50.
        TMeasureFlag Flag;
    } cases[] = {
        {u"thin", false, 1, muPX, mfNotAuto},       {u"thick", false, 3, muPX, mfNotAuto},
        {u"medium", false, 2, muPX, mfNotAuto},     {u"left", false, 0, muPercent, mfLeft},
        {u"center", false, 50, muPercent, mfCenter}, {u"bottom", false, 100, muPercent, mfBottom},
        {u"smaller", false, 80, muPercent, mfNotAuto}, {u"inherit", false, 0, muPX, mfInherit},
        {u"normal", true, 0, muPX, mfNotAuto},      {u"calc(1px)", true, 0, muPX, mfNotAuto},
    };
    for (const Case& c : cases) {
        TDecl d(u"width", c.Value);
        TMeasure m;
        m.Style = &style;
        m.Decode(d.TS);
        EXPECT_EQ(m.GetAuto(), c.Auto) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(m.fValue, c.Value_) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(m.fMUnit, c.Unit) << rtl::Utf16ToUtf8(c.Value);
        // Auto rows hold a filler flag that is not compared. A value that cannot be resolved, such
        // as calc(), ends up as auto too.
        if (!c.Auto) {
            EXPECT_TRUE(m.Flags.Contains(c.Flag)) << rtl::Utf16ToUtf8(c.Value);
        }
    }
    // The same keyword depends on where it is used: "medium" is 2 as a width but 18 as a font
    // size.
    TDecl medium(u"font-size", u"medium");
    style.FontSize.Decode(medium.TS);
    EXPECT_EQ(style.FontSize.fValue, 18);
}

TEST(Measure, ParsePlainText) {
    struct Case {
        const char16_t* Text;
        bool Auto;
        float Value;
        // Parse works on plain text, not tokens, and keeps a bare number as muNone, where the
        // tokenizer would report muPX.
        TMeasureUnit Unit;
    } cases[] = {
        {u"12", false, 12, muNone}, {u"12px", false, 12, muPX}, {u"50%", false, 50, muPercent},
        {u"2rem", false, 2, muREM}, {u"1.5s", false, 1.5f, muS}, {u"auto", true, 0, muPX},
        {u"-3em", false, -3, muEM}, {u"abc", false, 7, muPX},   // no number: unchanged
        {u"-", false, 7, muPX},                                 // no number after all: unchanged
    };
    for (const Case& c : cases) {
        TMeasure m;
        // Starting from 7 px makes "unchanged" visible: text without a number must leave both
        // value and unit alone.
        m.SetPixels(7);
        m.Parse(c.Text);
        EXPECT_EQ(m.GetAuto(), c.Auto) << rtl::Utf16ToUtf8(c.Text);
        EXPECT_EQ(m.fValue, c.Value) << rtl::Utf16ToUtf8(c.Text);
        EXPECT_EQ(m.fMUnit, c.Unit) << rtl::Utf16ToUtf8(c.Text);
    }
}

TEST(Measure, AsStringUsesAPointUnderAnyLocale) {
    // Has to be a named object: a temporary would be destroyed at the end of this statement,
    // before the first AsString call.
    qmt::test::TCommaLocale comma;
    TMeasure m;
    // A new measure is auto until a setter gives it a length.
    EXPECT_EQ(m.AsString(), u"auto");
    m.SetFPixels(1.23456f);
    EXPECT_EQ(m.AsString(), u"1.235px");
    m.SetMUnit(muPercent);
    EXPECT_EQ(m.AsString(), u"1.235%");
    m.SetMUnit(muNone);
    EXPECT_EQ(m.AsString(), u"1.235");
    m.SetValue(0);
    EXPECT_EQ(m.AsString(), u"0");
}

TEST(Measure, HugeValuesSaturate) {
    TMeasure m;
    m.Parse(u"1e30in");  // the run stops at "e": 1 with no unit
    EXPECT_EQ(m.fMUnit, muNone);
    // Just below the float maximum of about 3.4e38, so the 96 px per inch push it over. Converting
    // such a float to an integer is undefined in C++, hence the limits expected from both getters.
    m.fValue = 3e38f;
    m.SetMUnit(muIN);
    EXPECT_EQ(m.GetPixels(), INT32_MAX);
    EXPECT_FLOAT_EQ(m.GetFPixels(), FLT_MAX);
}

// --- Borders

TEST(Border, HalfPixelWidthDrawsOnePixel) {
    TDecl d(u"border", u"0.5px solid");
    THtBorder b;
    b.Decode(u"border", d.TS, nullptr);
    // W rounds a thin line up to 1 so that it does not vanish, while FW keeps the exact 0.5.
    EXPECT_EQ(b.B[0].W(), 1);
    EXPECT_FLOAT_EQ(b.B[0].FW(), 0.5f);
    EXPECT_EQ(b.B[2].LineStyle, lsSolid);
}

TEST(Border, ShorthandWithoutColourIsOpaqueBlack) {
    TDecl d(u"border", u"1px solid");
    THtBorder b;
    b.Decode(u"border", d.TS, nullptr);
    // Neither colour nor side was named, so all four sides must get the width and the opaque black
    // default.
    for (const THtBorderStyle& s : b.B) {
        EXPECT_EQ(s.Color, 0xFF000000u);
        EXPECT_EQ(s.W(), 1);
    }
}

TEST(Border, OneSideShorthandAndStyleDefaultsTo3px) {
    THtBorder b;
    TDecl top(u"border-top", u"2px dashed red");
    // The property name passed to Decode picks the sides: "border-top" fills B[0] and leaves the
    // others at lsNone.
    b.Decode(u"border-top", top.TS, nullptr);
    EXPECT_EQ(b.B[0].LineStyle, lsDashed);
    EXPECT_EQ(b.B[0].Color, 0xFFFF0000u);
    EXPECT_EQ(b.B[1].LineStyle, lsNone);
    EXPECT_EQ(b.B[0].CSS(), u"Dashed " + htmlColortoStr(0xFFFF0000) + u" 2px");
    // With a single side set, the text names that side instead of using the "border" shorthand.
    EXPECT_EQ(b.CSS(), u"border-top: " + b.B[0].CSS() + u";");
    THtBorder c;
    TDecl st(u"border-style", u"solid");
    c.Decode(u"border-style", st.TS, nullptr);
    // A style without a width gives 3 px on each side.
    for (const THtBorderStyle& s : c.B) EXPECT_EQ(s.W(), 3);
}

TEST(Border, FourValueRepetition) {
    struct Case {
        const char16_t* Value;
        // The sides run top, right, bottom, left. A missing fourth value repeats the second, a
        // missing third repeats the first, so "1px 2px 3px" ends with 2.
        int32_t W[4];
    } cases[] = {
        {u"1px", {1, 1, 1, 1}},
        {u"1px 2px", {1, 2, 1, 2}},
        {u"1px 2px 3px", {1, 2, 3, 2}},
        {u"1px 2px 3px 4px", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        THtBorder b;
        // The style alone already makes each side 3 px, so the widths compared below must come
        // from the second Decode, which adds to the first.
        TDecl s(u"border-style", u"solid");
        b.Decode(u"border-style", s.TS, nullptr);
        TDecl d(u"border-width", c.Value);
        b.Decode(u"border-width", d.TS, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.B[i].W(), c.W[i]) << rtl::Utf16ToUtf8(c.Value) << i;
    }
}

TEST(Border, RadiusCorners) {
    TBaseElementStyle style;
    TDecl d(u"border-radius", u"10px 20px");
    // The border stays reachable as style.fBorder, so the test does not delete it. Passing the
    // style lets Decode also record the first corner in fBorderRadius.
    style.CreateBorder()->Decode(u"border-radius", d.TS, &style);
    const int32_t want[4] = {10, 20, 10, 20};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(style.fBorder->B[i].Radius.GetPixels(), want[i]);
        EXPECT_EQ(style.fBorder->B[i].Radius2.GetPixels(), want[i]);
    }
    EXPECT_EQ(style.fBorderRadius, 10);
    TDecl slash(u"border-radius", u"10px / 5px");
    style.fBorder->Decode(u"border-radius", slash.TS, &style);
    EXPECT_EQ(style.fBorder->B[0].Radius.GetPixels(), 10);
    // Values after the slash go to Radius2 only. Without a slash both radii of a corner are equal,
    // as the loop above checks.
    EXPECT_EQ(style.fBorder->B[0].Radius2.GetPixels(), 5);
    EXPECT_EQ(style.fBorder->B[3].Radius2.GetPixels(), 5);
}

TEST(Border, ColorRepetitionAndSame) {
    TBaseElementStyle style;
    TDecl d(u"border-color", u"red blue");
    THtBorder* b = style.CreateBorder();
    b->Decode(u"border-color", d.TS, &style);
    EXPECT_EQ(b->B[0].Color, 0xFFFF0000u);
    EXPECT_EQ(b->B[1].Color, 0xFF0000FFu);
    EXPECT_EQ(b->B[2].Color, 0xFFFF0000u);
    EXPECT_EQ(b->B[3].Color, 0xFF0000FFu);
    // The style receives the colour of the first side as well.
    EXPECT_EQ(style.fBorderColor, 0xFFFF0000u);
    THtBorder copy;
    copy.Assign(*b);
    EXPECT_TRUE(copy.Same(*b));
    // Changing just the last side shows that Same looks at all four, not only at the first.
    copy.B[3].Color = 0xFF000000;
    EXPECT_FALSE(copy.Same(*b));
}

// --- Backgrounds

TEST(Background, LinearGradientDirectionAndStops) {
    TDecl d(u"background", u"linear-gradient(to right, red, blue 80%, green)");
    TElementBackground b;
    b.Parse(d.TS);
    EXPECT_EQ(b.Gradient.Angle, 90);
    EXPECT_EQ(b.Gradient.Direction, gsRight);
    ASSERT_EQ(b.Gradient.Colors.size(), 3u);
    // Stops without a position get one: the first 0 and the last 100 percent, while blue keeps its
    // written 80.
    const float pos[3] = {0, 80, 100};
    const uint32_t col[3] = {0xFFFF0000, 0xFF0000FF, 0xFF008000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.Gradient.Colors[i].Pos.fValue, pos[i]);
        EXPECT_EQ(b.Gradient.Colors[i].Pos.fMUnit, muPercent);
        EXPECT_EQ(b.Gradient.Colors[i].Color, col[i]);
    }
    EXPECT_TRUE(b.Present());
}

TEST(Background, GradientAngles) {
    struct Case {
        const char16_t* Value;
        // Zero points up and angles grow clockwise. The old form "top" names the side where the
        // gradient starts, so it equals 180, while "to top" names its end and gives 0. Without a
        // direction it runs downwards.
        float Angle;
    } cases[] = {
        {u"linear-gradient(red, blue)", 180},          {u"linear-gradient(top, red, blue)", 180},
        {u"linear-gradient(to top, red, blue)", 0},     {u"linear-gradient(to left top, red, blue)", -45},
        {u"linear-gradient(to bottom right, red, blue)", 135}, {u"linear-gradient(30deg, red, blue)", 30},
    };
    for (const Case& c : cases) {
        TDecl d(u"background", c.Value);
        TElementBackground b;
        b.Parse(d.TS);
        EXPECT_EQ(b.Gradient.Angle, c.Angle) << rtl::Utf16ToUtf8(c.Value);
    }
}

TEST(Background, ImageRepeatAndPosition) {
    TDecl d(u"background", u"url(a%20b.png) no-repeat right top");
    TElementBackground b;
    b.Parse(d.TS);
    // The address is stored decoded, with "%20" turned into a space.
    EXPECT_EQ(b.Image, u"a b.png");
    EXPECT_EQ(b.BgRepeat, brNoRepeat);
    // Position keywords become percentages, "right" 100 and "top" 0, and the flags keep the
    // keyword itself.
    EXPECT_EQ(b.PositionX.fValue, 100);
    EXPECT_TRUE(b.PositionX.Flags.Contains(mfRight));
    EXPECT_EQ(b.PositionY.fValue, 0);
    EXPECT_TRUE(b.PositionY.Flags.Contains(mfTop));
}

TEST(Background, NoneAndVendorValues) {
    TElementBackground b;
    // One object takes both declarations: the vendor value must leave this red in place, and only
    // "none" may clear it.
    b.Color = 0xFFFF0000;
    TDecl vendor(u"background", u"-webkit-gradient(linear)");
    b.Parse(vendor.TS);
    EXPECT_EQ(b.Color, 0xFFFF0000u);
    TDecl none(u"background", u"none");
    b.Parse(none.TS);
    EXPECT_EQ(b.Color, 0x1FFFFFFFu);
    EXPECT_FALSE(b.Present());
}

TEST(Background, AssignKeepsSizeAndGradientsCompareByContent) {
    TElementBackground a, b;
    TDecl d(u"background", u"linear-gradient(red, blue)");
    a.Parse(d.TS);
    // Set by hand because the parsed value carries no size, so Assign has to copy it as a separate
    // field.
    a.BackgroundSize = bsCover;
    b.Assign(a);
    EXPECT_EQ(b.BackgroundSize, bsCover);
    EXPECT_TRUE(b.Gradient.Same(a.Gradient));
    // Both objects must own their stops; if they shared them, this change would show in both and
    // Same would still be true.
    b.Gradient.Colors[1].Color = 0xFF000000;
    EXPECT_FALSE(b.Gradient.Same(a.Gradient));
}

// --- Transforms, reflections and shadows

TEST(Transform, DecodeFillsMissingSecondArguments) {
    TBaseElementStyle style;
    // The caller owns the result of CreateTransform. The style is declared first, so it is
    // destroyed after the transform.
    std::unique_ptr<TTransform> t(style.CreateTransform());
    TDecl d(u"transform", u"translate(5px) scale(2) rotate(45deg)");
    t->Decode(d.TS);
    ASSERT_EQ(t->Items.size(), 3u);
    EXPECT_EQ(t->Items[0].TransformType, ttTranslate);
    ASSERT_EQ(t->Items[0].Values.size(), 2u);
    EXPECT_EQ(t->Items[0].Values[0].GetPixels(), 5);
    // The missing second argument depends on the function: translate fills in 0, scale repeats the
    // first, so scale(2) means 2 on both axes.
    EXPECT_EQ(t->Items[0].Values[1].GetPixels(), 0);
    EXPECT_EQ(t->Items[1].Values[1].fValue, 2);
    EXPECT_EQ(t->Rotate(false)->fValue, 45);
    // The accessors return the address of the stored value, not a copy, so writing through it
    // changes the item.
    EXPECT_EQ(t->TranslateY(false), &t->Items[0].Values[1]);
    EXPECT_EQ(t->ScaleY(false)->fValue, 2);
    t->SetScaleY(3);
    EXPECT_EQ(t->Items[1].Values[1].fValue, 3);
    EXPECT_EQ(t->RotateX(false), nullptr);
    // False only looks an item up and may return null; true appends a missing one with value 0,
    // which takes the list from three items to four.
    EXPECT_EQ(t->RotateX(true)->fValue, 0);
    EXPECT_EQ(t->Items.size(), 4u);
}

TEST(Transform, SameComparesItemsAndOriginFlags) {
    TBaseElementStyle style;
    std::unique_ptr<TTransform> a(style.CreateTransform()), b(style.CreateTransform());
    TDecl d1(u"transform", u"scale(2)"), d2(u"transform", u"scale(2)"), d3(u"transform", u"scale(3)");
    a->Decode(d1.TS);
    b->Decode(d2.TS);
    EXPECT_TRUE(a->Same(*b));
    b->Decode(d3.TS);
    EXPECT_FALSE(a->Same(*b));
    // The origin is flagged as centred although no origin was declared.
    EXPECT_TRUE(a->OriginX.Flags.Contains(mfCenter));
}

TEST(BoxReflect, SideOffsetAndMask) {
    TDecl d(u"box-reflect", u"below 2px linear-gradient(top, transparent, red 40%)");
    TBoxReflect r;
    r.Decode(d.TS);
    EXPECT_EQ(r.Position, brBelow);
    EXPECT_EQ(r.Offset.GetPixels(), 2);
    ASSERT_EQ(r.Gradient.Colors.size(), 2u);
    EXPECT_EQ(r.Gradient.Colors[0].Pos.fValue, 0);
    // An explicit position on the last stop is kept; 100 is only used when none is written.
    EXPECT_EQ(r.Gradient.Colors[1].Pos.fValue, 40);
}

TEST(Shadow, PositionalValues) {
    TElementShadow s;
    // "inset" may come first without taking the place of a length, so 1px is still the horizontal
    // offset.
    TDecl box(u"box-shadow", u"inset 1px 2px 3px 4px red");
    s.Parse(box.TS);
    EXPECT_TRUE(s.Inset);
    EXPECT_EQ(s.HOffset.GetPixels(), 1);
    EXPECT_EQ(s.Blur.GetPixels(), 3);
    EXPECT_EQ(s.Color, 0xFFFF0000u);
    EXPECT_EQ(s.Opacity, 1);
    EXPECT_FALSE(s.NoShadow());

    TElementShadow t;
    TDecl text(u"text-shadow", u"1px 1px red");  // the third value is the blur, not the colour
    t.ParseTextShadow(text.TS);
    // Values are read by place, so "red" in the third place is taken for the blur and the colour
    // keeps its initial 0.
    EXPECT_EQ(t.Color, 0u);
    // With the colour in front, the three lengths after it fill both offsets and the blur.
    TDecl text2(u"text-shadow", u"red 1px 1px 2px");
    t.ParseTextShadow(text2.TS);
    EXPECT_EQ(t.Color, 0xFFFF0000u);
    EXPECT_EQ(t.Blur.GetPixels(), 2);
}

TEST(Shadow, AssignAndSameIncludeInset) {
    TElementShadow a, b;
    TDecl d(u"box-shadow", u"inset 1px 2px 3px red");
    a.Parse(d.TS);
    b.Assign(a);
    EXPECT_TRUE(b.Inset);
    EXPECT_TRUE(b.Same(a));
    // All other fields are still equal here, so the difference can only come from Inset.
    b.Inset = false;
    EXPECT_FALSE(b.Same(a));
}
