/*
 * Turns short pieces of CSS text into values, applies them to TBaseElementStyle objects and checks
 * the fields, flags and pixel sizes that result. Apply is the usual way in: it parses the text and
 * passes the values to ApplyCSSValue, though some tests set fields by hand to stand for inherited
 * or running state. The first tests cover the life of a style, from its defaults through Inherit,
 * Same, Assign and Reset; the later ones cover how properties and shorthands are read. Where a
 * style is applied to more than once, order matters, because a later call works on what the
 * earlier ones left behind.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <memory>
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// Applies the declarations of one rule's block to a style, as the cascade does.
void Apply(TBaseElementStyle& S, const UString& Declarations) {
    // The parser reads whole rules, so the declarations are wrapped in a dummy one, and
    // NextSection must succeed before Section may be read. A failed ASSERT returns from this
    // helper only; the calling test then carries on with an unchanged style.
    TCSSParser p(u"a{" + Declarations + u"}", true);
    ASSERT_TRUE(p.NextSection());
    for (TCSSValue& v : p.Section->Values) S.ApplyCSSValue(v);
}

}  // namespace

// --- Computed style

TEST(ElementStyle, CreateDefaults) {
    TBaseElementStyle s;
    // Margins start without the auto flag and paddings start with it, so the two arrays cannot
    // share one initial value.
    EXPECT_FALSE(s.Margin[0].GetAuto());
    EXPECT_TRUE(s.Padding[0].GetAuto());
    EXPECT_EQ(s.Zoom, 1);
    EXPECT_EQ(s.fOpacity, 1);
    // A measure points back to the style that holds it. The same must hold for an object made
    // through the class object, whose measures have to point at itself and not at some other
    // instance.
    EXPECT_EQ(s.Width.Style, &s);
    EXPECT_EQ(s.ClassType(), &TBaseElementStyle::StaticClass());
    std::unique_ptr<TBaseElementStyle> made(TBaseElementStyle::StaticClass().Create());
    EXPECT_EQ(made->LineHeight.Style, made.get());
}

// A relative size is resolved once, in the parent: 2em against 16 gives 32. The child receives 32
// in pixels rather than 2em, otherwise the factor would be applied again at each level of the
// tree.
TEST(ElementStyle, InheritResolvesARelativeFontSize) {
    float grand = 16;
    TBaseElementStyle parent, child;
    // The base is held by address, so grand has to outlive the style; it is declared first and is
    // therefore destroyed last.
    parent.FontSize.Parent = &grand;
    Apply(parent, u"font-size: 2em");
    child.Reset();
    child.Inherit(parent);
    EXPECT_EQ(child.FontSize.fMUnit, muPX);
    EXPECT_EQ(child.FontSize.fValue, 32);
    EXPECT_EQ(child.FontSize.GetPixels(), 32);
    EXPECT_EQ(child.IntFontSize, 32);
    // Copying the measure whole would also bring over the parent's back pointer, so Inherit has to
    // leave the child's own in place.
    EXPECT_EQ(child.FontSize.Style, &child);
}

TEST(ElementStyle, InheritCopiesTheInheritedFields) {
    TBaseElementStyle parent, child;
    Apply(parent, u"color: red; text-align: center; line-height: 1.5; white-space: nowrap; vertical-align: sub");
    // thXCenter is set directly on the parent, and the child gets plain thCenter: the special form
    // holds for the element that carries it and is not passed on.
    parent.HAlign = thXCenter;
    child.Inherit(parent);
    EXPECT_EQ(child.HAlign, thCenter);
    EXPECT_EQ(child.fTextColor, parent.fTextColor);
    EXPECT_EQ(child.LineHeight.fValue, 1.5f);
    // The bare factor 1.5 is inherited, not a length worked out from the parent's font, so the
    // child can apply it to its own font size.
    EXPECT_EQ(child.LineHeight.fMUnit, muNone);
    EXPECT_EQ(child.WhiteSpace, wsNowrap);
    EXPECT_EQ(child.VAlign, vaSub);
}

TEST(ElementStyle, SameSeparatesLayoutFromPainting) {
    TBaseElementStyle a, b;
    Apply(a, u"color: red; width: 10px");
    Apply(b, u"color: blue; width: 10px");
    // With true as the second argument only differences that affect layout count, so red against
    // blue passes; with false the colour counts as well.
    EXPECT_TRUE(a.Same(b, true));
    EXPECT_FALSE(a.Same(b, false));
    Apply(b, u"width: 11px");
    EXPECT_FALSE(a.Same(b, true));
    // The flag on one side is enough. The widths are still 10 and 11, yet the measure is left out
    // of the comparison.
    b.Width.Flags += mfChanged;  // excluded from the comparison
    EXPECT_TRUE(a.Same(b, true));
}

TEST(ElementStyle, SameSeesBordersShadowsAndBackgroundSize) {
    TBaseElementStyle a, b;
    Apply(a, u"border: 1px solid red; box-shadow: 1px 1px 2px red");
    Apply(b, u"border: 2px solid red; box-shadow: 1px 1px 2px red");
    // The two shadows are equal, so the false answer comes from the border widths, 1px against
    // 2px.
    EXPECT_FALSE(a.Same(b, false));
    TBaseElementStyle c, d;
    Apply(c, u"background-size: cover");
    Apply(d, u"background-size: contain");
    EXPECT_FALSE(c.Same(d, false));
}

TEST(ElementStyle, AssignCopiesAndGivesEveryCornerTheOneRadius) {
    TBaseElementStyle s, copy;
    Apply(s, u"border-radius: 4px 8px; margin: 3px; background: red");
    // Of the two radii given, the first, 4, is kept as the single radius. Assign then writes it to
    // the four sides of the copy, so 8 appears nowhere.
    EXPECT_EQ(s.fBorderRadius, 4);
    copy.Assign(s);
    for (const THtBorderStyle& side : copy.fBorder->B) EXPECT_EQ(side.Radius.GetPixels(), 4);
    EXPECT_EQ(copy.Margin[2].GetPixels(), 3);
    ASSERT_NE(copy.fBackground, nullptr);
    EXPECT_EQ(copy.fBackground->Color, s.fBackground->Color);
    EXPECT_TRUE(copy.Same(s, true));
}

TEST(ElementStyle, ResetReturnsToInitialValues) {
    TBaseElementStyle s;
    Apply(s, u"display: block; z-index: 3; opacity: 0.5; margin: 4px; width: 5px; transform: scale(2)");
    s.Reset();
    EXPECT_EQ(s.fDisplay, dsInline);
    // The initial 0 is not what z-index: auto stores, which is 10, so an untouched style can be
    // told from one with an explicit auto.
    EXPECT_EQ(s.ZIndex, 0);
    EXPECT_EQ(s.fOpacity, 1);
    EXPECT_EQ(s.Margin[1].GetPixels(), 0);
    EXPECT_FALSE(s.Margin[1].GetAuto());
    EXPECT_TRUE(s.Width.GetAuto());
    EXPECT_EQ(s.Width.fValue, 5);  // the value stays, only the flags go
    // The transform object survives the reset and only its items are removed, so emptiness has to
    // be tested through Items and not through the pointer.
    ASSERT_NE(s.Transform, nullptr);
    EXPECT_TRUE(s.Transform->Items.empty());
}

// The return value tells whether the state really changed, so a caller can skip restyling when
// hover is set or cleared a second time.
TEST(ElementStyle, PseudoClassChangesOnlyOnce) {
    TBaseElementStyle s;
    EXPECT_TRUE(s.ApplyPseudoClass(pcHover, true));
    EXPECT_FALSE(s.ApplyPseudoClass(pcHover, true));
    EXPECT_TRUE(s.ApplyPseudoClass(pcHover, false));
    EXPECT_FALSE(s.ApplyPseudoClass(pcHover, false));
}

TEST(ElementStyle, AlignFollowsDirection) {
    TBaseElementStyle s;
    // Without an explicit alignment the result is the start edge, which is left, or right under
    // cdRTL. thEnd is the opposite edge, hence left in right-to-left text, while thCenter ignores
    // the direction.
    EXPECT_EQ(s.Align(), thLeftJustify);
    s.Direction = cdRTL;
    EXPECT_EQ(s.Align(), thRightJustify);
    s.HAlign = thEnd;
    EXPECT_EQ(s.Align(), thLeftJustify);
    s.HAlign = thCenter;
    EXPECT_EQ(s.Align(), thCenter);
}

TEST(ElementStyle, AnimationSetters) {
    TBaseElementStyle s;
    s.SetBorderColor(0xFF00FF00);
    for (const THtBorderStyle& side : s.fBorder->B) EXPECT_EQ(side.Color, 0xFF00FF00u);
    s.SetZoom(2);
    Apply(s, u"width: 10px");
    // The zoom of 2 is counted in the pixel result: 10px becomes 20.
    EXPECT_EQ(s.Width.GetPixels(), 20);
    s.SetBackgroundColor(0xFF112233);
    EXPECT_TRUE(s.BackgroundPresent());
    s.SetSolidBorder(2, 0xFF000000);
    EXPECT_TRUE(s.BorderPresent());
    // SetSolidBorder treats the four sides alike, which is what BorderOneStyle reports.
    EXPECT_TRUE(s.BorderOneStyle());
}

// --- Property dispatch

TEST(StyleDispatch, MarginAndPaddingShorthands) {
    TBaseElementStyle s;
    Apply(s, u"margin: 1px 2px; padding: 5px");
    // Sides are indexed top, right, bottom, left. The two-value shorthand 1px 2px gives the first
    // to top and bottom and the second to right and left; index 3 is therefore the side that
    // margin-left changes below.
    const int32_t m[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.Margin[i].GetPixels(), m[i]);
        EXPECT_EQ(s.Padding[i].GetPixels(), 5);
    }
    Apply(s, u"margin-left: 7px");
    EXPECT_EQ(s.Margin[3].GetPixels(), 7);
}

// Numeric weights fall into classes rather than being stored: 200 is ultra light, 300 light, 700
// bold, and 600 sets none of the three flags.
TEST(StyleDispatch, FontWeights) {
    struct Case {
        const char16_t* Value;
        bool Bold, Light, UltraLight;
    } cases[] = {
        {u"600", false, false, false}, {u"700", true, false, false}, {u"200", false, false, true},
        {u"300", false, true, false},  {u"bold", true, false, false}, {u"lighter", false, true, false},
        {u"normal", false, false, false},
    };
    for (const Case& c : cases) {
        // A fresh style for each case keeps flags set by an earlier weight from leaking into the
        // next check.
        TBaseElementStyle s;
        Apply(s, UString(u"font-weight: ") + c.Value);
        EXPECT_EQ(s.TextStyle.Contains(hfsBold), c.Bold) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(s.TextStyle.Contains(hfsLight), c.Light) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(s.TextStyle.Contains(hfsUltraLight), c.UltraLight) << rtl::Utf16ToUtf8(c.Value);
    }
}

// The unit tells how the number is to be used: 1.5 and normal, which stands for 1.2, are factors
// with muNone, while 150% keeps the value 150 with muPercent.
TEST(StyleDispatch, LineHeights) {
    struct Case {
        const char16_t* Value;
        float V;
        TMeasureUnit Unit;
    } cases[] = {{u"1.5", 1.5f, muNone}, {u"150%", 150, muPercent}, {u"normal", 1.2f, muNone}, {u"20px", 20, muPX}};
    for (const Case& c : cases) {
        TBaseElementStyle s;
        Apply(s, UString(u"line-height: ") + c.Value);
        EXPECT_FALSE(s.LineHeight.GetAuto()) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_FLOAT_EQ(s.LineHeight.fValue, c.V) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(s.LineHeight.fMUnit, c.Unit) << rtl::Utf16ToUtf8(c.Value);
        // The base is the address of the style's own font size, not a copy of it. Below, a font
        // size of 10 makes 150% come out as 15.
        EXPECT_EQ(s.LineHeight.Parent, &s.IntFontSize);
    }
    TBaseElementStyle s;
    s.IntFontSize = 10;
    Apply(s, u"line-height: 150%");
    EXPECT_EQ(s.LineHeight.GetPixels(), 15);
}

TEST(StyleDispatch, ZIndexOpacityAndZoom) {
    TBaseElementStyle s;
    Apply(s, u"z-index: 5");
    // An explicit z-index is stored 10 higher than written, so 5 becomes 15, and auto takes the
    // value 10.
    EXPECT_EQ(s.ZIndex, 15);
    Apply(s, u"z-index: auto");
    EXPECT_EQ(s.ZIndex, 10);
    s.fOpacity = 0.25f;
    Apply(s, u"opacity: inherit");  // keeps the inherited value
    EXPECT_EQ(s.fOpacity, 0.25f);
    Apply(s, u"opacity: 0.5");
    EXPECT_EQ(s.fOpacity, 0.5f);
    Apply(s, u"zoom: 150%");
    EXPECT_EQ(s.Zoom, 1.5f);
    Apply(s, u"zoom: normal");
    EXPECT_EQ(s.Zoom, 1.5f);
}

TEST(StyleDispatch, KeywordProperties) {
    TBaseElementStyle s;
    Apply(s, u"float: left");
    EXPECT_EQ(s.Float, fLeft);
    EXPECT_EQ(s.fDisplay, dsBlock);  // a floated span is a block
    Apply(s, u"display: inline-block; position: absolute; overflow: hidden; box-sizing: border-box;"
             u"cursor: pointer; clear: both; list-style-type: disc; visibility: hidden; white-space: pre;"
             u"text-align: right; text-decoration: underline; page-break-inside: avoid");
    EXPECT_EQ(s.fDisplay, dsInlineBlock);
    EXPECT_EQ(s.fPosition, epAbsolute);
    EXPECT_EQ(s.OverflowX, eoHidden);
    EXPECT_EQ(s.OverflowY, eoHidden);
    EXPECT_EQ(s.BoxSizing, bsBorderbox);
    EXPECT_EQ(s.ElementCursor, ecPointer);
    // One keyword becomes a set with both sides in it, so left and right can be tested separately.
    EXPECT_EQ(s.Clear, (TElementClears{ecLeft, ecRight}));
    EXPECT_EQ(s.ListStyleType, lstCircle);  // the keyword is "disk"
    EXPECT_EQ(s.Visibility, cvHidden);
    EXPECT_EQ(s.WhiteSpace, wsPre);
    EXPECT_TRUE(s.TextStyle.Contains(hfsUnderline));
    EXPECT_EQ(s.PageBreakInside, pbAvoid);
    // An unknown display word leaves the earlier inline-block standing. For running(header) the
    // position records the kind and RunningBlock records the name in the brackets.
    Apply(s, u"display: bogus; position: running(header)");
    EXPECT_EQ(s.fDisplay, dsInlineBlock);
    EXPECT_EQ(s.fPosition, epRunning);
    EXPECT_EQ(s.RunningBlock, u"header");
}

TEST(StyleDispatch, TransitionShorthand) {
    TBaseElementStyle s;
    Apply(s, u"transition: opacity 0.3s ease, background 1s");
    ASSERT_NE(s.Transitions, nullptr);
    // Two items give three entries because background is split into its colour and its image. The
    // entries come out sorted by name, which puts opacity last although it was written first.
    ASSERT_EQ(s.Transitions->Count(), 3);
    struct Want {
        const char16_t* Name;
        int32_t Time;
    } want[] = {{u"background-color", 1000}, {u"background-image", 1000}, {u"opacity", 300}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.Transitions->Strings(i), want[i].Name);
        // The object stored beside a name is its TCSSTransition; the unchecked cast relies on
        // that.
        auto* t = static_cast<TCSSTransition*>(s.Transitions->Objects(i));
        EXPECT_EQ(t->Time, want[i].Time);
        EXPECT_EQ(t->Timing, tmEase);
        // No delay was written, and -1 marks that, which keeps it apart from an explicit delay of
        // 0.
        EXPECT_EQ(t->Delay, -1);
    }
    // The longhand works on the entries the shorthand made: 0.2s is written into the first one as
    // 200 milliseconds.
    Apply(s, u"transition-delay: 0.2s");
    EXPECT_EQ(static_cast<TCSSTransition*>(s.Transitions->Objects(0))->Delay, 200);
}

TEST(StyleDispatch, FontShorthandAndFamilies) {
    TBaseElementStyle s;
    // The slash joins two values in one place: 12px before it is the font size and 1.5 after it
    // the line height, kept as a bare factor.
    Apply(s, u"font: bold 12px/1.5 Arial, sans-serif");
    EXPECT_TRUE(s.TextStyle.Contains(hfsBold));
    EXPECT_EQ(s.FontSize.GetPixels(), 12);
    EXPECT_EQ(s.LineHeight.fValue, 1.5f);
    EXPECT_EQ(s.LineHeight.fMUnit, muNone);
    EXPECT_EQ(s.FontName, u"Arial sans-serif");
    // Generic names are replaced by a concrete font, monospace by Courier New and sans-serif, in
    // whatever case, by Arial. With several families the first one is taken, and a quoted part
    // followed by a bare word is joined with a space.
    Apply(s, u"font-family: monospace");
    EXPECT_EQ(s.FontName, u"Courier New");
    Apply(s, u"font-family: \"Times New\" Roman, serif");
    EXPECT_EQ(s.FontName, u"Times New Roman");
    // The family the style holds, the parent's, stays.
    Apply(s, u"font-family: inherit");
    EXPECT_EQ(s.FontName, u"Times New Roman");
    Apply(s, u"font-family: SANS-SERIF, monospace");
    EXPECT_EQ(s.FontName, u"Arial");
}

TEST(StyleDispatch, ValueObjects) {
    TBaseElementStyle s;
    Apply(s, u"border: 1px solid; box-shadow: 1px 2px 3px red; text-shadow: red 1px 1px; transform: rotate(5deg)");
    ASSERT_NE(s.fBorder, nullptr);
    // A border written without a colour gets opaque black; the top byte of the number is the
    // opacity.
    EXPECT_EQ(s.fBorder->B[0].Color, 0xFF000000u);
    ASSERT_NE(s.BoxShadow, nullptr);
    EXPECT_FALSE(s.NoShadow());
    ASSERT_NE(s.TextShadow, nullptr);
    ASSERT_NE(s.Transform, nullptr);
    EXPECT_EQ(s.Transform->Items[0].TransformType, ttRotate);
    Apply(s, u"box-shadow: none; border-spacing: 3px; background-position: top left; page: 3");
    // The keyword none removes the shadow object altogether, so a null pointer means no shadow.
    EXPECT_EQ(s.BoxShadow, nullptr);
    EXPECT_EQ(s.BorderSpacingY.GetPixels(), 3);
    // Position keywords go to the axis they belong to and not by their order, so top reaches
    // PositionY though it is written first.
    EXPECT_TRUE(s.Background()->PositionY.Flags.Contains(mfTop));
    EXPECT_TRUE(s.Background()->PositionX.Flags.Contains(mfLeft));
    EXPECT_EQ(s.Page, 3);
}

TEST(StyleDispatch, AnimationShorthand) {
    struct Case {
        // Made says whether an animation object is expected. It is false when no duration is
        // present, and the other expectations are then not read.
        const char16_t* Declaration;
        bool Made;
        const char16_t* Name;
        int32_t Time, Delay;
        TCSSTiming Timing;
    };
    // Times are kept in whole milliseconds. A half goes to the even neighbour, so 2.5 gives 2 and
    // 3.5 gives 4, and 200s is capped at 100000. In "spin 1s 2s" the 2s stands in the timing place
    // and is not taken as a delay; with infinite in that place, the 2s that follows becomes a
    // delay of 2000.
    const Case cases[] = {
        {u"animation: spin 2s linear infinite", true, u"spin", 2000, 0, tmLinear},
        {u"animation: spin 2s linear 1s", true, u"spin", 2000, 1000, tmLinear},
        {u"animation: pulse 300ms ease-in-out 50ms", true, u"pulse", 300, 50, tmEaseInOut},
        // the last identifier before the duration names it; a timing word there is not the timing
        {u"animation: first ease-in second 1.5s", true, u"second", 1500, 0, tmEase},
        // timing and delay have fixed places after the duration
        {u"animation: spin 1s 2s", true, u"spin", 1000, 0, tmEase},
        {u"animation: spin 1s infinite 2s", true, u"spin", 1000, 2000, tmEase},
        {u"animation: spin 2.5ms", true, u"spin", 2, 0, tmEase},
        {u"animation: spin 3.5ms", true, u"spin", 4, 0, tmEase},
        {u"animation: slow 200s ease-out", true, u"slow", 100000, 0, tmEaseOut},
        {u"animation: spin infinite", false, u"", 0, 0, tmEase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Declaration));
        TBaseElementStyle s;
        Apply(s, c.Declaration);
        ASSERT_EQ(s.Animation != nullptr, c.Made);
        if (!c.Made) continue;
        EXPECT_EQ(s.Animation->Name, c.Name);
        EXPECT_EQ(s.Animation->Time, c.Time);
        EXPECT_EQ(s.Animation->Delay, c.Delay);
        EXPECT_EQ(s.Animation->Timing, c.Timing);
        EXPECT_EQ(s.Animation->IterationCount, 1);
        EXPECT_TRUE(s.Animation->Present);
    }
}

// A restyle resets the style and applies the rules again. The running animation must live through
// that, or its progress would be lost each time. Reset therefore only clears Present, and the
// shorthand, finding an object, sets Present again and leaves name, duration and elapsed time
// alone.
TEST(StyleDispatch, AnimationShorthandKeepsARunningAnimation) {
    TBaseElementStyle s;
    Apply(s, u"animation: spin 2s linear 1s");
    TCSSAnimation* made = s.Animation;
    ASSERT_NE(made, nullptr);
    made->TimePassed = 700;
    s.Reset();
    EXPECT_FALSE(made->Present);
    Apply(s, u"animation: other 5s");
    EXPECT_EQ(s.Animation, made);
    EXPECT_EQ(made->Name, u"spin");
    EXPECT_EQ(made->Time, 2000);
    EXPECT_EQ(made->TimePassed, 700);
    EXPECT_TRUE(made->Present);
}

// Unlike the shorthand, the longhands write into an animation that already exists: 40ms replaces
// the earlier 250. Whichever longhand comes first creates the object, so a duration alone gives an
// animation with an empty name.
TEST(StyleDispatch, AnimationLonghands) {
    TBaseElementStyle s;
    Apply(s, u"animation-name: pulse; animation-duration: 0.25s; animation-timing-function: ease-in");
    ASSERT_NE(s.Animation, nullptr);
    EXPECT_EQ(s.Animation->Name, u"pulse");
    EXPECT_EQ(s.Animation->Time, 250);
    EXPECT_EQ(s.Animation->Timing, tmEaseIn);
    EXPECT_EQ(s.Animation->IterationCount, 1);
    EXPECT_TRUE(s.Animation->Present);
    // words that are no time or timing leave the fields
    Apply(s, u"animation-duration: auto; animation-timing-function: steps(4)");
    EXPECT_EQ(s.Animation->Time, 250);
    EXPECT_EQ(s.Animation->Timing, tmEaseIn);
    Apply(s, u"animation-duration: 40ms");
    EXPECT_EQ(s.Animation->Time, 40);
    TBaseElementStyle fresh;
    Apply(fresh, u"animation-duration: 1s");
    ASSERT_NE(fresh.Animation, nullptr);
    EXPECT_EQ(fresh.Animation->Name, u"");
    EXPECT_EQ(fresh.Animation->Time, 1000);
}

// The call is repeatable: it makes the object once, and later calls return the same pointer and
// only mark it present again.
TEST(ElementStyle, CreateAnimationMakesOneAndMarksIt) {
    TBaseElementStyle s;
    TCSSAnimation* a = s.CreateAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IterationCount, 1);
    EXPECT_TRUE(a->Present);
    a->Present = false;
    EXPECT_EQ(s.CreateAnimation(), a);
    EXPECT_TRUE(a->Present);
}

TEST(ElementStyle, AssignLeavesEachStyleItsOwnAnimation) {
    auto* source = new TBaseElementStyle();
    auto* copy = new TBaseElementStyle();
    Apply(*source, u"animation: spin 2s linear infinite");
    copy->Assign(*source);
    EXPECT_EQ(copy->Animation, nullptr);
    Apply(*copy, u"animation: fade 1s");
    ASSERT_NE(copy->Animation, nullptr);
    // The target already has an animation of its own, which Assign neither replaces nor
    // overwrites; spin stays although the source of the copy has fade.
    source->Assign(*copy);
    EXPECT_NE(source->Animation, copy->Animation);
    EXPECT_EQ(source->Animation->Name, u"spin");
    // the snapshot of a restyle is a style of its own
    source->Old = new TBaseElementStyle();
    source->Old->Assign(*source);
    EXPECT_EQ(source->Old->Animation, nullptr);
    // Had the two styles shared one animation, the second delete would free it again.
    delete source;
    delete copy;
}
