// Box sizes: widths against the container, box sizing, minimum and maximum
// sizes, percentage heights, auto margins, shrink-to-fit and replaced boxes.
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include "support/layout_test_support.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::BorderBox;
using test::ElementById;
using test::LayoutBody;

// InnerWidth leaves out padding, border and margin; MarginBoxWidth takes in all three.
struct TWidthCase {
    const char16_t* Style;
    float InnerWidth;
    float MarginBoxWidth;
};

TEST(HtLayoutBoxes, WidthsFollowTheContainerBoxSizingAndLimits) {
    // The container is 800 wide. With 50% and 10 px of padding on both sides the content gets 400
    // and the margin box 420; under border-box the 400 includes the padding, which leaves 380. An
    // auto width gives way to its margins: 800 - 60 = 740.
    const TWidthCase cases[] = {
        {u"width:50%;padding:0 10px", 400, 420},
        {u"width:50%;padding:0 10px;box-sizing:border-box", 380, 400},
        {u"width:50%;max-width:200px", 200, 200},
        {u"width:100px;min-width:150px", 150, 150},
        {u"margin:0 30px", 740, 800},
        {u"width:100px;border-left:5px solid;padding-right:5px", 100, 110},
    };
    for (const TWidthCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Style));
        auto d = LayoutBody(UString(u"<div id=e style=\"") + c.Style + u"\"></div>");
        TElement* e = ElementById(d.get(), u"e");
        EXPECT_FLOAT_EQ(e->InnerWidth, c.InnerWidth);
        EXPECT_FLOAT_EQ(e->OuterRect.Width(), c.MarginBoxWidth);
    }
}

// A percentage radius counts across from the box's width and down from its
// height, whichever way the corner is written.
TEST(HtLayoutBoxes, PercentageRadiiCountFromTheirOwnSideOfTheBox) {
    const char16_t* radii[] = {u"border-radius:10%", u"border-radius:10% / 10%", u"border-top-left-radius:10%"};
    for (const char16_t* r : radii) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(r));
        auto d = LayoutBody(UString(u"<div id=e style=\"width:200px;height:50px;") + r + u"\"></div>");
        const TElementStyle* s = ElementById(d.get(), u"e")->GetStyle();
        // Ten percent of the 200 px width is 20 and of the 50 px height is 5. The third form
        // rounds a single corner, and the maximum over the corners still finds it.
        EXPECT_EQ(s->MaxBorderRadiusX(), 20);
        EXPECT_EQ(s->MaxBorderRadiusY(), 5);
    }
}

TEST(HtLayoutBoxes, TheFirstLayoutUsesTheMediaRulesOfItsWidth) {
    auto d = LayoutBody(u"<style>@media (max-width:420px){#e{width:10px}}</style><div id=e></div>");
    // LayoutBody has already laid the document out at 800, where the rule does not hold, so the
    // auto width fills the container.
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"e")->InnerWidth, 800);
    d->CalcSize(400, 0);
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"e")->InnerWidth, 10);
}

TEST(HtLayoutBoxes, AWidthChangeRestylesOnlyWhenAMediaRuleFlips) {
    auto d = LayoutBody(u"<style>@media (max-width:420px){#e{width:10px}}</style><div id=e></div>");
    // A rule the document is not told of shows which layouts restyle the tree.
    d->Styles->Parse(u"#e{height:7px}");
    // Both 800 and 600 lie above 420, so no rule flips: the new width is applied to the old styles
    // and the height rule stays unseen.
    d->CalcSize(600, 0);
    TElement* e = ElementById(d.get(), u"e");
    EXPECT_FLOAT_EQ(e->InnerWidth, 600);
    EXPECT_FLOAT_EQ(e->InnerHeight, 0);
    // Crossing 420 restyles the element, which brings in the media rule's width and, with it, the
    // height rule added behind the document's back.
    d->CalcSize(400, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 10);
    EXPECT_FLOAT_EQ(e->InnerHeight, 7);
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 800);
    EXPECT_FLOAT_EQ(e->InnerHeight, 7);
}

TEST(HtLayoutBoxes, AMediaRuleFoundToMatchWhereItDoesNotHoldRestylesOnTheNextFlip) {
    auto d = LayoutBody(u"<style>@media (max-width:420px){.n{width:10px}}</style><div id=e></div>");
    TElement* e = ElementById(d.get(), u"e");
    d->CalcSize(400, 0);  // the rule flips and matches nothing yet
    EXPECT_FLOAT_EQ(e->InnerWidth, 400);
    d->CalcSize(800, 0);
    // The class arrives at a width where the rule does not hold: the element
    // is restyled for its class, and the rule known to match from then on.
    e->SetStyleClass(u"n");
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 800);
    // The flip has to reach an element that came to match while the rule was off. If matches were
    // noted only where the rule holds, the width here would be 400.
    d->CalcSize(400, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 10);
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 800);
}

TEST(HtLayoutBoxes, AFlippedMediaRuleRestylesWhatItMatchesWithDescendantsAndGeneratedContent) {
    auto d = LayoutBody(u"<style>@media (max-width:420px){#p{padding-left:20px;font-size:30px} #p b{width:5px} "
                        u"#g::before{content:'x'}} #p b{display:block}</style>"
                        u"<div id=p><div id=c><b id=b></b></div></div><div id=g></div>");
    auto fontSize = [&](const char16_t* Id) { return ElementById(d.get(), Id)->BaseStyle()->FontSize.GetFPixels(); };
    // The starting size depends on the default font, so it is kept for the comparison after the
    // flip back instead of being written as a number.
    const float size = fontSize(u"c");
    EXPECT_EQ(ElementById(d.get(), u"g")->Before, nullptr);
    d->CalcSize(400, 0);
    // The padding takes 20 of the 400. The rule names p, but b and c below it must be restyled
    // too: b has a media rule of its own, and c inherits its font size.
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"p")->InnerWidth, 380);
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"b")->InnerWidth, 5);
    EXPECT_FLOAT_EQ(fontSize(u"c"), 30);  // inherited from the element the rule matches
    EXPECT_NE(ElementById(d.get(), u"g")->Before, nullptr);
    d->CalcSize(800, 0);
    // Flipping back has to undo what the rule gave: the padding goes, b fills the container again,
    // and c returns to the size it had at first.
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"p")->InnerWidth, 800);
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"b")->InnerWidth, 800);
    EXPECT_FLOAT_EQ(fontSize(u"c"), size);
}

TEST(HtLayoutBoxes, PercentageHeightNeedsADefiniteContainerHeight) {
    auto d = LayoutBody(u"<div><div id=a style='height:50%'><div style='height:30px'></div></div></div>"
                        u"<div style='height:100px'><div id=b style='height:50%'></div></div>");
    // The container of a has an auto height, so 50% has nothing to count from and the content's 30
    // decides. For b it is half of 100.
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"a")->InnerHeight, 30);
    EXPECT_FLOAT_EQ(ElementById(d.get(), u"b")->InnerHeight, 50);
}

TEST(HtLayoutBoxes, AutoMarginsCentreOrPushRight) {
    auto d = LayoutBody(u"<div id=c style='width:300px;margin:0 auto'></div>"
                        u"<div id=r style='width:300px;margin-left:auto'></div>");
    // The free 500 px are split evenly when both margins are auto, giving 250, and go wholly to
    // the left when that margin alone is auto.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"c").Left, 250);
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"r").Left, 500);
}

// The three styles reach shrink-to-fit by different ways, yet each box must end at its child's 120
// and not at the container's 800.
TEST(HtLayoutBoxes, ShrinkToFitBoxesTakeTheirContentWidth) {
    for (const char16_t* style : {u"display:inline-block", u"float:left", u"position:absolute;left:10px"}) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(style));
        auto d = LayoutBody(UString(u"<div id=e style=\"") + style + u"\"><div style='width:120px;height:10px'></div></div>");
        EXPECT_FLOAT_EQ(BorderBox(d.get(), u"e").Width(), 120);
    }
}

TEST(HtLayoutBoxes, ABoxFollowsItsSidesFromPassToPassAndItsPercentagesWithinOne) {
    auto d = LayoutBody(u"<div id=e style='padding:0 10px;margin:0 5px;border-left:3px solid'></div>"
                        u"<div style='display:inline-block'><div style='width:200px'></div>"
                        u"<div id=p style='padding-left:10%;margin-right:5%'></div></div>");
    TElement* e = ElementById(d.get(), u"e");
    // From 800 go 20 of padding, 10 of margins and 3 of border, 33 in all, which the two deltas
    // must add up to.
    EXPECT_FLOAT_EQ(e->InnerWidth, 767);
    EXPECT_EQ(e->InnerDeltaX() + e->OuterDeltaX(), 33);
    // A percentage counts from the width the shrinking box ends with.
    TElement* p = ElementById(d.get(), u"p");
    // The sibling makes the shrinking box 200 wide. Of that, p gives 20 to padding and 10 to
    // margin, keeping 170; its border box adds the padding back and is 190.
    EXPECT_FLOAT_EQ(p->InnerWidth, 170);
    EXPECT_FLOAT_EQ(p->BorderRect.Width(), 190);
    // New sides must replace the old ones in the next pass: 800 - 60 = 740, with nothing left of
    // the former 33.
    e->CSS(u"padding:0 30px;margin:0;border-left:0");
    d->CalcSize(800, 0);
    EXPECT_FLOAT_EQ(e->InnerWidth, 740);
    EXPECT_EQ(e->InnerDeltaX() + e->OuterDeltaX(), 60);
    // Laying out again must not count the percentages from an already reduced width, so p comes
    // out as before.
    EXPECT_FLOAT_EQ(p->InnerWidth, 170);
}

struct TReplacedCase {
    const char16_t* Markup;
    float Width, Height;
};

TEST(HtLayoutBoxes, ReplacedInlineBoxesKeepTheirRatio) {
    // Without a style the box takes iw by ih. With keep=1 a width of 100 gives a height of 50 by
    // the ratio 200 to 100; without it the height stays 100. A max-height cuts the height to 20
    // and leaves the width at 100.
    const TReplacedCase cases[] = {
        {u"<x-replaced id=e iw=200 ih=100 keep=1></x-replaced>", 200, 100},
        {u"<x-replaced id=e iw=200 ih=100 keep=1 style='width:100px'></x-replaced>", 100, 50},
        // The width follows the height unclamped.
        {u"<x-replaced id=e iw=200 ih=100 keep=1 style='height:50px;max-width:80px'></x-replaced>", 100, 50},
        // No height to take a ratio from: 1.
        {u"<x-replaced id=e iw=200 ih=0 keep=1 style='width:100px'></x-replaced>", 100, 100},
        {u"<x-replaced id=e iw=200 ih=100 style='width:100px'></x-replaced>", 100, 100},
        {u"<x-replaced id=e iw=200 ih=100 keep=1 style='width:100px;max-height:20px'></x-replaced>", 100, 20},
        {u"<x-replaced id=e style='width:30px'></x-replaced>", 30, 0},
    };
    for (const TReplacedCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Markup));
        auto d = LayoutBody(c.Markup);
        const rtl::TRectF r = BorderBox(d.get(), u"e");
        EXPECT_FLOAT_EQ(r.Width(), c.Width);
        EXPECT_FLOAT_EQ(r.Height(), c.Height);
    }
}

TEST(HtLayoutBoxes, DeepNestingAndHugeLengthsLayOutFinite) {
    UString html;
    for (int i = 0; i < 500; ++i) html += u"<div style='margin-left:1px'>";
    html += u"<div id=in style='height:5px'></div>";
    for (int i = 0; i < 500; ++i) html += u"</div>";
    auto d = LayoutBody(html);
    // Each of the 500 levels moves its content right by 1 px, so the sum shows that no level was
    // lost.
    EXPECT_FLOAT_EQ(BorderBox(d.get(), u"in").Left, 500);

    // 1e30 fits a float, but 1e39 is beyond its largest value of about 3.4e38 and would turn into
    // infinity if stored as it is. Sums and differences of such lengths must not yield infinity or
    // NaN either.
    for (const char16_t* style : {u"width:1e30px", u"margin-left:-1e39px", u"height:1e39px", u"width:1e30px;padding:1e30px"}) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(style));
        auto h = LayoutBody(UString(u"<div id=e style=\"") + style + u"\"><div style='display:inline-block;width:10px;height:10px'></div></div>");
        const rtl::TRectF r = BorderBox(h.get(), u"e");
        EXPECT_TRUE(std::isfinite(r.Left) && std::isfinite(r.Right) && std::isfinite(r.Top) && std::isfinite(r.Bottom));
        EXPECT_TRUE(std::isfinite(h->ContentWidth) && std::isfinite(h->ContentHeight));
    }
}

TEST(HtLayoutBoxes, ALineBesideEndlessFloatsGoesBelowThem) {
    auto d = LayoutBody(u"<div style='width:100px'><div style='float:left;width:60px;height:1e30px'></div>"
                        u"<div style='float:right;width:30px;height:1e30px'></div>"
                        u"<div id=e style='display:inline-block;width:20px;height:5px'></div></div>");
    // The floats leave 100 - 60 - 30 = 10 px between them, too little for a box 20 wide, so its
    // line has to move down past both.
    const float top = BorderBox(d.get(), u"e").Top;  // on the first line below them
    // The floats' height is expected to count as about 1e7 rather than 1e30. Neighbouring floats
    // are 1 apart at that size, so a position within 20 px of it can still be told.
    EXPECT_GE(top, 1e7f);
    EXPECT_LT(top, 1e7f + 20);
}

TEST(HtLayoutBoxes, MixedStylesLayOutFiniteAndEnd) {
    // Every mix of floats, positions, displays, extreme lengths and directions ends with finite boxes.
    const char16_t* props[] = {u"float:left", u"float:right", u"position:absolute", u"position:relative;left:-5px",
                               u"position:fixed;bottom:3px", u"display:inline-block", u"display:inline", u"display:none",
                               u"clear:both", u"margin:-20px 0", u"margin:0 auto", u"width:50%", u"width:1e30px",
                               u"height:1e39px", u"margin-left:-1e39px", u"padding:1e30px", u"direction:rtl",
                               u"text-align:center", u"text-align:justify", u"white-space:nowrap", u"vertical-align:middle",
                               u"vertical-align:bottom", u"vertical-align:text-top", u"vertical-align:text-bottom",
                               u"vertical-align:sub", u"line-height:0", u"line-height:3", u"box-sizing:border-box;padding:5px",
                               u"overflow:hidden", u"min-width:300px", u"max-width:10px", u"height:50%", u"text-indent:30px",
                               u"border:3px solid", u"display:table-cell", u"display:list-item", u"display:flex",
                               u"transform:scale(0)", u"transform:rotate(45deg)", u"zoom:2", u"word-wrap:break-word"};
    // The fixed seed makes a build produce the same documents on each run, so a failure can be
    // repeated.
    std::mt19937 rng(11);
    for (int doc = 0; doc < 120; ++doc) {
        UString html;
        // Counts open divs alone. A closing tag is written just when this is above zero; whatever
        // is open at the end is left to the parser.
        int open = 0;
        for (int i = 0; i < 40; ++i) {
            int r = rng() % 10;
            if (r < 3 && open > 0) {
                html += u"</div>";
                --open;
                continue;
            }
            UString style;
            // The loop runs down to and including 0, so a box gets one to three properties,
            // possibly the same one twice.
            for (int k = rng() % 3; k >= 0; --k) style += UString(props[rng() % std::size(props)]) + u";";
            // One digit from 1 to 9 is drawn for each length, giving a width of 10 to 90 px and a
            // height of 1 to 9 px.
            style += u"width:" + UString(1, char16_t(u'1' + rng() % 9)) + u"0px;height:" + UString(1, char16_t(u'1' + rng() % 9)) + u"px";
            // One box in four is replaced, with ih from 0 to 2, so the case without a ratio turns
            // up as well.
            if (rng() % 4 == 0)
                html += u"<x-replaced iw=30 ih=" + UString(1, char16_t(u'0' + rng() % 3)) + u" keep=1 style='" + style + u"'></x-replaced>";
            else if (rng() % 3 == 0)
                html += u"<span style='" + style + u"'>";  // left open: the parser closes it
            else {
                html += u"<div style='" + style + u"'>";
                ++open;
            }
        }
        const int w = 200 + int(rng() % 600);
        auto d = test::LayoutBody(html, w);
        // A failure stops the test and prints the markup, which is enough to lay out that document
        // by itself.
        ASSERT_TRUE(std::isfinite(d->ContentWidth) && std::isfinite(d->ContentHeight)) << rtl::Utf16ToUtf8(html);
        // A narrow width and a width of zero are laid out on the same tree. Nothing is compared
        // afterwards: these passes just have to come to an end.
        d->CalcSize(123, 0);
        d->CalcSize(0, 0);
    }
}
}  // namespace
}  // namespace qmt
