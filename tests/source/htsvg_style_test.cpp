// The presentation style of SVG content: declarations, inheritance, the
// painting comparison and the fill-opacity transition.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include "support/svg_page.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TTestCanvas;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The page, and the SVG style and element of an id.
struct TStyled : test::TSVGPage {
    using TSVGPage::TSVGPage;
    // The expectation is not fatal: a style of another class is reported and null still comes
    // back, so a test that must stop there asserts the pointer itself, as the transition test
    // does.
    TSVGElementStyle* S(const UString& Id) const {
        auto* s = dynamic_cast<TSVGElementStyle*>(E(Id)->BaseStyle());
        EXPECT_NE(s, nullptr);
        return s;
    }
    TSVGBaseElement* B(const UString& Id) const { return dynamic_cast<TSVGBaseElement*>(E(Id)); }
};

TEST(HtSVGStyle, StartsWithTheInitialValues) {
    TSVGElementStyle s;
    EXPECT_EQ(s.Fill, 0xFF000000u);
    EXPECT_EQ(s.Stroke, 0x1FFFFFFFu);
    EXPECT_EQ(s.FillOpacity, 1);
    EXPECT_EQ(s.StrokeOpacity, 1);
    EXPECT_EQ(s.StopOpacity, 1);
    // The lengths point back to the style that holds them, and the check is on the address: a
    // length bound to some other style object would fail here.
    EXPECT_EQ(s.StopOffset.Style, &s);
    EXPECT_EQ(s.DX.Style, &s);
    EXPECT_TRUE(s.DX.GetAuto());
    EXPECT_EQ(s.TextAnchor, taStart);
    EXPECT_EQ(s.FillRule, frNonZero);
    EXPECT_EQ(s.DominantBaseline, dbAuto);
    // Reset does not go back to what the constructor sets: the stroke turns from 0x1FFFFFFF into
    // 0.
    s.Reset();
    EXPECT_EQ(s.Stroke, 0u);
    // Starts at -1 so that a lookup which writes nothing shows. The prefix and the CSS word
    // together name the enumerator: db and alphabetic give dbAlphabetic.
    int32_t v = -1;
    EXPECT_TRUE(IsEnum2(u"db", u"alphabetic", rtl::EnumInfo<TSVGDominantBaseline>(), v));
    EXPECT_EQ(v, dbAlphabetic);
}

TEST(HtSVGStyle, FillTakesTheLastDeclaration) {
    struct TCase {
        const char16_t* Style;
        uint32_t Fill;
        const char16_t* Url;
        // 0 leaves the text colour of the row unchecked.
        uint32_t TextColor;
    };
    // A url sets FillUrl and leaves Fill as it was, so red followed by url(#g) ends with
    // 0xFFFF0000 beside #g. A colour after a url clears the url. An unknown colour is dropped and
    // the initial black stays, whereas none does count and gives 0.
    const TCase cases[] = {
        {u"fill:url(#g)", 0xFF000000, u"#g", 0},
        {u"fill:red", 0xFFFF0000, u"", 0xFFFF0000},
        {u"fill:url(#g);fill:red", 0xFFFF0000, u"", 0xFFFF0000},
        {u"fill:red;fill:url(#g)", 0xFFFF0000, u"#g", 0xFFFF0000},
        {u"fill:none", 0, u"", 0},
        {u"fill:nosuchcolour", 0xFF000000, u"", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Style));
        TStyled t(UString(u"<svg><rect id=r style=\"") + c.Style + u"\" /></svg>");
        TSVGElementStyle* s = t.S(u"r");
        EXPECT_EQ(s->Fill, c.Fill);
        EXPECT_EQ(s->FillUrl, c.Url);
        if (c.TextColor) {
            EXPECT_EQ(s->TextColor(), c.TextColor);
        }
    }
}

// The paint server comes from the attribute and the blue from a style sheet rule that applies
// under the pointer. Switching the pseudo class on is not enough by itself here: the element is
// marked as not calculated, and RecalcStyles then works the style out again. The pointer s is read
// before and after, so the test relies on the style object being updated in place.
TEST(HtSVGStyle, HoverColourReplacesAPaintServer) {
    TStyled t(u"<style>rect:hover{fill:blue}</style><svg><rect id=r fill=\"url(#g)\" /></svg>");
    TSVGElementStyle* s = t.S(u"r");
    EXPECT_EQ(s->FillUrl, u"#g");
    t.B(u"r")->BaseStyle()->ApplyPseudoClass(pcHover, true);
    t.B(u"r")->SetStyleCalculated(false);
    t.D->RecalcStyles();
    EXPECT_EQ(s->FillUrl, u"");
    EXPECT_EQ(s->Fill, 0xFF0000FFu);
}

TEST(HtSVGStyle, DeclarationsOfThePaintProperties) {
    TStyled t(u"<svg><rect id=r style=\"stroke:#00ff00;stroke-width:3;fill-opacity:0.25;stroke-opacity:2;"
              u"stop-color:red;stop-opacity:0.5;text-anchor:middle;fill-rule:evenodd;dominant-baseline:central;"
              u"stroke-dashoffset:4\" /><rect id=q style=\"dominant-baseline:nonsense;text-anchor:nonsense\" /></svg>");
    TSVGElementStyle* s = t.S(u"r");
    EXPECT_EQ(s->Stroke, 0xFF00FF00u);
    EXPECT_EQ(s->StrokeWidth.GetFPixels(), 3);
    EXPECT_EQ(s->FillOpacity, 0.25f);
    EXPECT_EQ(s->StrokeOpacity, 1);  // held in 0..1
    EXPECT_EQ(s->StopColor, 0xFFFF0000u);
    EXPECT_EQ(s->StopOpacity, 0.5f);
    EXPECT_EQ(s->TextAnchor, taMiddle);
    EXPECT_EQ(s->FillRule, frEvenOdd);
    EXPECT_EQ(s->DominantBaseline, dbCentral);
    EXPECT_EQ(s->StrokeDashOffset.GetPixels(), 4);
    // A keyword that names no enumerator leaves the property at its initial value.
    EXPECT_EQ(t.S(u"q")->DominantBaseline, dbAuto);
    EXPECT_EQ(t.S(u"q")->TextAnchor, taStart);
}

TEST(HtSVGStyle, DashListsAreNumbersSeparatedByCommasOrBlanks) {
    struct TCase {
        const char16_t* Value;
        std::vector<float> Dashes;
    };
    // One bad entry drops the whole list and not just itself: "5 bad" gives no dashes at all, not
    // {5}. A negative length does the same, and so does a list of zeros. Blanks may stand on
    // either side of a comma, and a px unit is accepted.
    const TCase cases[] = {
        {u"5,10", {5, 10}},         {u"5, 10 2", {5, 10, 2}}, {u"5 , 10", {5, 10}}, {u"none", {}},
        {u"5,-1", {}},              {u"0 0", {}},             {u"5 bad", {}},       {u"1.5px 2", {1.5f, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Value));
        TStyled t(UString(u"<svg><rect id=r stroke-dasharray=\"") + c.Value + u"\" /></svg>");
        EXPECT_EQ(t.S(u"r")->StrokeDashArray, c.Dashes);
    }
}

// The div around the svg sets white-space and zoom, and neither reaches the SVG content: the rect
// has wsNowrap and a zoom of 1. From the group, the rect takes stroke, width, anchor, dashes and
// paint server, while evenodd stays on the group that declares it.
TEST(HtSVGStyle, InheritanceFromGroups) {
    TStyled t(u"<div style=\"white-space:pre;zoom:2\"><svg><g id=g stroke=blue stroke-width=3 fill-rule=evenodd "
              u"text-anchor=middle fill=\"url(#x)\" stroke-dasharray=\"2 1\"><rect id=r /><text id=t text-anchor=start>"
              u"a long line</text></g></svg></div>");
    TSVGElementStyle* r = t.S(u"r");
    EXPECT_EQ(r->Stroke, 0xFF0000FFu);
    EXPECT_EQ(r->StrokeWidthPx(), 3);
    EXPECT_EQ(r->FillRule, frNonZero);
    EXPECT_EQ(r->FillUrl, u"#x");  // a paint server is inherited as a colour is
    EXPECT_EQ(r->TextAnchor, taMiddle);
    EXPECT_EQ(r->StrokeDashArray, (std::vector<float>{2, 1}));
    EXPECT_EQ(r->WhiteSpace, wsNowrap);
    EXPECT_EQ(r->Zoom, 1);
    EXPECT_EQ(t.S(u"g")->FillRule, frEvenOdd);
    // The text element takes its style from the group.
    EXPECT_EQ(test::ElementById(t.D.get(), u"t")->BaseStyle()->WhiteSpace, wsNowrap);
    // The rect declares no stroke of its own; the blue and the width of 3 taken from the group are
    // what make it stroked.
    EXPECT_TRUE(t.B(u"r")->HasStroke());
}

TEST(HtSVGStyle, AttributesSetLaterTakeEffect) {
    TStyled t(u"<svg><path id=p d=\"M0 0 H10\" fill=red cx=3 /></svg>");
    TSVGBaseElement* p = t.B(u"p");
    p->SetAttribute(u"fill", u"blue");
    p->SetAttribute(u"d", u"M0 0 V20");
    // Without this mark the recalculation could pass the element by and keep the red fill.
    p->SetStyleCalculated(false);
    t.D->RecalcStyles();
    EXPECT_EQ(t.S(u"p")->Fill, 0xFF0000FFu);
    ASSERT_NE(static_cast<TSVGPathElement*>(p)->BasePath, nullptr);
    // The path is rebuilt from the new d and written out in absolute commands, each followed by a
    // blank: V20 from (0, 0) reads back as L0 20.
    EXPECT_EQ(static_cast<TSVGPathElement*>(p)->BasePath->AsString(), u"M0 0 L0 20 ");
}

// The tolerance lies between the two steps tried: a difference of 0.000009 counts as the same, one
// of 0.0001 does not. With the second argument true, that same 0.0001 no longer matters.
TEST(HtSVGStyle, PaintingComparisonIgnoresTinyOpacityChanges) {
    TSVGElementStyle a, b;
    a.FillOpacity = 0.5f;
    b.FillOpacity = 0.500009f;
    EXPECT_TRUE(a.Same(b, false));
    b.FillOpacity = 0.5001f;
    EXPECT_FALSE(a.Same(b, false));
    EXPECT_TRUE(a.Same(b, true));
    // Each value is put back before the next one changes, so that a single property decides each
    // result.
    b.FillOpacity = 0.5f;
    b.Stroke = 0xFFFF0000;
    EXPECT_FALSE(a.Same(b, false));
    b.Stroke = a.Stroke;
    b.StrokeDashArray = {1, 2};
    EXPECT_FALSE(a.Same(b, false));
}

TEST(HtSVGStyle, AssignCopiesThePaint) {
    // The colours differ from the initial ones, so a property that Assign leaves out would show up
    // as a mismatch.
    TSVGElementStyle a, b;
    a.Fill = 0xFF112233;
    a.Stroke = 0xFF445566;
    a.StrokeWidth.SetValue(4);
    a.StrokeDashArray = {3, 1};
    a.FillUrl = u"#g";
    b.Assign(a);
    EXPECT_EQ(b.Fill, a.Fill);
    EXPECT_EQ(b.Stroke, a.Stroke);
    EXPECT_EQ(b.StrokeWidth.Value(), 4);
    EXPECT_EQ(b.StrokeDashArray, a.StrokeDashArray);
    EXPECT_EQ(b.FillUrl, u"#g");
}

// An SVG element without transform-origin turns about (0, 0), where CSS turns an HTML box about
// its centre. So the origin must not carry the mfCenter flag.
TEST(HtSVGStyle, SVGTransformsTurnAboutTheUserSpaceOrigin) {
    TStyled t(u"<svg><rect id=r transform=\"rotate(90)\" /><rect id=q transform=\"rotate(90)\" "
              u"style=\"transform-origin:right bottom\" x=10 width=20 height=10 /></svg>");
    TTransform* tr = t.S(u"r")->Transform;
    ASSERT_NE(tr, nullptr);
    EXPECT_FALSE(tr->OriginX.Flags.Contains(mfCenter));
    // Set to -1 first, so that the zeros below must have been written by the call.
    float x = -1, y = -1;
    t.B(u"r")->GetTransformOrigin(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(HtSVGStyle, FillOpacityTransitionsExceptOnPaper) {
    for (bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "paged" : "screen");
        TStyled t(u"<style>g.o{fill-opacity:0.2}</style><svg><g id=g style=\"transition:fill-opacity 1s\">"
                  u"<rect id=r /></g></svg>");
        t.Paint();
        TSVGElementStyle* s = t.S(u"g");
        ASSERT_NE(s, nullptr);
        // The transition is set up by hand: Old is the style to start from, here a copy of the
        // current one with another opacity. The style keeps the pointer, so the previous Old is
        // deleted before it is overwritten.
        auto* old = new TSVGElementStyle();
        old->Assign(*s);
        delete s->Old;
        s->Old = old;
        old->FillOpacity = 1;
        s->FillOpacity = 0.2f;
        // Must be set before ApplyTransitions, whose result is what tells paper from screen.
        if (paged) t.D->Surface->fPaged = true;
        const int32_t started = s->ApplyTransitions();
        // On the screen the change from 1 to 0.2 starts at least one transition; on a paged
        // surface it starts none.
        EXPECT_EQ(started >= 1, !paged);
        if (!paged) {
            // Stands for one step of the transition. The rect has no opacity of its own, so the
            // value set on the group has to reach it at once, with no recalculation in between.
            s->SetFillOpacity(0.6f);
            EXPECT_EQ(t.S(u"r")->FillOpacity, 0.6f);
        }
    }
}

}  // namespace
}  // namespace qmt
