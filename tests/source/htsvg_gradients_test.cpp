// Gradient paint servers of inline SVG on the test canvas: the brush a
// url() fill makes, its stops, references between gradients, gradient
// transforms, and the brushes shapes keep between paints.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cmath>
#include "support/svg_page.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::TPointF;
using rtl::TRectF;
using rtl::UString;
using test::TSVGPage;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

// The brush the element's fill makes, after a paint has measured the shape.
std::unique_ptr<THtBrush> BrushOf(TSVGPage& P, const UString& Id) {
    P.Paint();
    auto* e = dynamic_cast<TSVGBaseElement*>(P.E(Id));
    if (!e) return nullptr;
    // CreateRadialBrush returns a raw pointer that the caller owns. Despite its name it makes
    // linear brushes too, and null when the fill names no usable gradient.
    return std::unique_ptr<THtBrush>(e->CreateRadialBrush());
}

// The space before each slash matters: an unquoted attribute value runs up to the next space, so
// "red/" would take the slash into the colour.
const char16_t* const TwoStops = u"<stop offset=0 stop-color=red /><stop offset=1 stop-color=blue />";

// Covers the ways to give the vector: fractions, percentages, defaults, and numbers or lengths in
// user space.
TEST(HtSVGGradients, LinearGradientsRunAlongTheirVector) {
    struct TCase {
        const char* Name;
        const char16_t* Attributes;
        // Along the axis of the vector the rectangle spans the vector itself, and across it the
        // shape's box. With x1=0.25 and x2=0.75 on a box from 10 to 110, x runs from 10 + 25 = 35
        // to 10 + 75 = 85, while y stays 10 to 60.
        TRectF Rect;
        // Degrees clockwise from straight up: 0 runs to the top, 90 to the right, 180 down and 270
        // to the left. The diagonal is measured after scaling to the box, so the vector (1, 1)
        // becomes (100, 50) and the angle is 180 - 63.43 = 116.57, not 135.
        float Angle;
    };
    // The rectangle spans (10, 10) to (110, 60).
    const TCase cases[] = {
        {"left to right", u"x1=0 x2=1 y1=0 y2=0", {10, 10, 110, 60}, 90},
        {"percentages", u"x1=0% x2=100% y1=0% y2=0%", {10, 10, 110, 60}, 90},
        {"no vector given: x2 is 100%", u"", {10, 10, 110, 60}, 90},
        {"top to bottom", u"x1=0 x2=0 y1=0 y2=1", {10, 10, 110, 60}, 180},
        {"right to left", u"x1=1 x2=0", {10, 10, 110, 60}, 270},
        {"bottom to top", u"x2=0 y1=1 y2=0", {10, 10, 110, 60}, 0},
        {"part of the width", u"x1=0.25 x2=0.75", {35, 10, 85, 60}, 90},
        {"diagonal in user space after the box", u"x1=0 y1=0 x2=1 y2=1", {10, 10, 110, 60},
         float(180 - std::atan2(100.0, 50.0) * 180 / M_PI)},
        {"user space numbers", u"gradientUnits=userSpaceOnUse x1=20 x2=80", {20, 10, 80, 60}, 90},
        {"user space lengths", u"gradientUnits=userSpaceOnUse y1=15px y2=45px x2=0", {10, 15, 110, 45}, 180},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The text starts with a UString because two plain character pointers cannot be added.
        TSVGPage p(UString(u"<svg width=200 height=100><linearGradient id=g ") + c.Attributes + u">" + TwoStops +
                   u"</linearGradient><rect id=r x=10 y=10 width=100 height=50 fill=\"url(#g)\" /></svg>");
        std::unique_ptr<THtBrush> b = BrushOf(p, u"r");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Kind, hbGradient);
        EXPECT_EQ(b->GradientRect, c.Rect);
        // The diagonal's angle comes from an arc tangent, hence the tolerance.
        EXPECT_NEAR(b->Angle, c.Angle, 0.001);
        EXPECT_THAT(b->GradientPositions, ElementsAre(0.0f, 1.0f));
        // Colours are ARGB with the alpha in the top byte, so opaque red is 0xFFFF0000.
        EXPECT_THAT(b->GradientColors, ElementsAre(0xFFFF0000u, 0xFF0000FFu));
    }
}

// Start and end are the same point, so there is no direction to blend along. Both stops of the
// brush take the last colour, blue, and the rectangle is the shape's whole box.
TEST(HtSVGGradients, AVectorWithoutLengthPaintsTheLastStop) {
    TSVGPage p(UString(u"<svg width=200 height=100><linearGradient id=g x1=0.5 x2=0.5 y1=0.5 y2=0.5>") + TwoStops +
               u"</linearGradient><rect id=r x=10 y=10 width=100 height=50 fill=\"url(#g)\" /></svg>");
    std::unique_ptr<THtBrush> b = BrushOf(p, u"r");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GradientRect, (TRectF{10, 10, 110, 60}));
    EXPECT_THAT(b->GradientColors, ElementsAre(0xFF0000FFu, 0xFF0000FFu));
}

// In box units the centre is 20 + 0.5 * 200 = 120 and 30 + 0.5 * 100 = 80, and the radius is a
// fraction of the width, 0.5 * 200 = 100. A focus coordinate that is not given follows the centre:
// the last row sets only fx, and FY stays at cy, 60.
TEST(HtSVGGradients, RadialGradientsMeasureTheShape) {
    struct TCase {
        const char* Name;
        const char16_t* Attributes;
        float CX, CY, FX, FY, R;
    };
    // The ellipse's box is 200 x 100 at (20, 30).
    const TCase cases[] = {
        {"percentages", u"cx=50% cy=50% r=50%", 120, 80, 120, 80, 100},
        {"fractions", u"cx=0.5 cy=0.5 r=0.5", 120, 80, 120, 80, 100},
        {"SVG's initial values", u"", 120, 80, 120, 80, 100},
        {"focus of its own", u"fx=0.25 fy=0", 120, 80, 70, 30, 100},
        {"user space numbers", u"gradientUnits=userSpaceOnUse cx=50 cy=60 r=30 fx=40", 50, 60, 40, 60, 30},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(UString(u"<svg width=300 height=200><radialGradient id=g ") + c.Attributes + u">" + TwoStops +
                   u"</radialGradient><ellipse id=e cx=120 cy=80 rx=100 ry=50 fill=\"url(#g)\" /></svg>");
        std::unique_ptr<THtBrush> b = BrushOf(p, u"e");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Kind, hbRadial);
        // The five numbers go into one vector so that a single matcher can apply the tolerance to
        // them all.
        EXPECT_THAT((std::vector<float>{b->CX, b->CY, b->FX, b->FY, b->Radius}),
                    Pointwise(FloatNear(0.001), std::vector<float>{c.CX, c.CY, c.FX, c.FY, c.R}));
        // Without a gradientTransform there is no matrix at all, not an identity matrix.
        EXPECT_EQ(b->Matrix, nullptr);
    }
}

// Offsets are held in 0 to 1 and never run backwards: 0.3 after 0.6 becomes 0.6. When the last
// stop lies below 1, a further stop at 1 repeats its colour. Opacities multiply into the alpha:
// 0.5 * 0.5 * 255 = 63.75 gives 0x40, and 0.5 alone gives 0x80.
TEST(HtSVGGradients, StopsAreClampedAndClosed) {
    struct TCase {
        const char* Name;
        const char16_t* Stops;
        const char16_t* Fill;  // attributes of the shape
        std::vector<float> Positions;
        std::vector<uint32_t> Colors;
    };
    const TCase cases[] = {
        {"stop and fill opacity multiply",
         u"<stop offset=0% stop-color=red stop-opacity=0.5 /><stop offset=100% stop-color=red stop-opacity=0.5 />",
         u"fill-opacity=0.5", {0, 1}, {0x40FF0000, 0x40FF0000}},
        {"a closing stop in the last colour", u"<stop offset=0 stop-color=red /><stop offset=0.5 stop-color=lime />", u"",
         {0, 0.5, 1}, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00}},
        {"an offset below the one before", u"<stop offset=0.6 stop-color=red /><stop offset=0.3 stop-color=lime />", u"",
         {0.6f, 0.6f, 1}, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00}},
        {"offsets held in 0..1", u"<stop offset=-0.5 stop-color=red /><stop offset=150% stop-color=lime />", u"",
         {0, 1}, {0xFFFF0000, 0xFF00FF00}},
        {"a stop without offset keeps its colour", u"<stop stop-color=red /><stop offset=1 stop-color=lime />", u"",
         {0, 1}, {0xFFFF0000, 0xFF00FF00}},
        {"no stop colour is black", u"<stop offset=0 /><stop offset=1 stop-color=lime />", u"", {0, 1},
         {0xFF000000, 0xFF00FF00}},
        {"opacity of the shape", u"<stop offset=0 stop-color=red /><stop offset=1 stop-color=red />", u"opacity=0.5",
         {0, 1}, {0x80FF0000, 0x80FF0000}},
        {"no stops", u"", u"", {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(UString(u"<svg width=200 height=100><linearGradient id=g>") + c.Stops +
                   u"</linearGradient><rect id=r width=100 height=50 fill=\"url(#g)\" " + c.Fill + u"/></svg>");
        std::unique_ptr<THtBrush> b = BrushOf(p, u"r");
        // Holds for the row without stops as well: the gradient exists, so there is a brush, only
        // with empty lists.
        ASSERT_NE(b, nullptr);
        EXPECT_THAT(b->GradientPositions, Pointwise(FloatNear(0.0001), c.Positions));
        EXPECT_EQ(b->GradientColors, c.Colors);
    }
}

// a and b refer to each other, so following references without a limit would never end. Only one
// step is taken: a paints b's own stops and b paints a's, even though each has stops itself.
TEST(HtSVGGradients, HrefTakesTheOtherGradientsStopsOnce) {
    TSVGPage p(u"<svg width=200 height=100>"
               u"<linearGradient id=a xlink:href=\"#b\" x2=0 y2=1><stop offset=0 stop-color=red /></linearGradient>"
               u"<linearGradient id=b href=\"#a\"><stop offset=0 stop-color=lime /><stop offset=1 stop-color=blue />"
               u"</linearGradient>"
               u"<linearGradient id=c xlink:href=\"#b\" />"
               u"<linearGradient id=d xlink:href=\"other.svg#b\"><stop offset=0 stop-color=gray /></linearGradient>"
               u"<rect id=ra width=100 height=50 fill=\"url(#a)\" /><rect id=rb width=100 height=50 fill=\"url(#b)\" />"
               u"<rect id=rc width=100 height=50 fill=\"url(#c)\" /><rect id=rd width=100 height=50 fill=\"url(#d)\" />"
               u"</svg>");
    std::unique_ptr<THtBrush> a = BrushOf(p, u"ra"), b = BrushOf(p, u"rb"), c = BrushOf(p, u"rc"), d = BrushOf(p, u"rd");
    ASSERT_TRUE(a && b && c && d);
    // a keeps its own vector (downwards) and paints b's stops; b paints a's.
    EXPECT_EQ(a->Angle, 180);
    EXPECT_THAT(a->GradientColors, ElementsAre(0xFF00FF00u, 0xFF0000FFu));
    // b takes only the stops of a, not its vector: it keeps the default direction, left to right.
    // The single red stop at 0 is closed by a second red one at 1.
    EXPECT_EQ(b->Angle, 90);
    EXPECT_THAT(b->GradientColors, ElementsAre(0xFFFF0000u, 0xFFFF0000u));
    // c has no stops and gets those written in b, not the ones b itself borrows from a.
    EXPECT_THAT(c->GradientColors, ElementsAre(0xFF00FF00u, 0xFF0000FFu));
    // Another file is never looked into.
    EXPECT_THAT(d->GradientColors, ElementsAre(0xFF808080u, 0xFF808080u));
}

TEST(HtSVGGradients, MissingGradientsLeaveTheShapeUnfilled) {
    struct TCase {
        const char* Name;
        const char16_t* Body;
    };
    // In each row url() leads to no usable gradient: the id is unknown, lies in another file,
    // belongs to a rectangle, or stands outside an svg element.
    const TCase cases[] = {
        {"no such id", u"<svg width=200 height=100><rect id=r width=30 height=10 fill=\"url(#missing)\" stroke=red /></svg>"},
        {"another file", u"<svg width=200 height=100><linearGradient id=g /><rect id=r width=30 height=10 "
                         u"fill=\"url(other.svg#g)\" stroke=red /></svg>"},
        {"not a gradient", u"<svg width=200 height=100><rect id=g width=3 height=3 fill=none /><rect id=r width=30 height=10 "
                           u"fill=\"url(#g)\" stroke=red /></svg>"},
        {"outside any svg", u"<linearGradient id=g><stop offset=0 stop-color=red /></linearGradient>"
                            u"<rect id=r width=30 height=10 fill=\"url(#g)\" stroke=red />"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(c.Body);
        EXPECT_EQ(BrushOf(p, u"r"), nullptr);
        // BrushOf has already painted the page, so the log shows that no fill was drawn either.
        EXPECT_TRUE(p.Calls({"FillRectangle"}).empty());
    }
    TSVGPage p(cases[0].Body);
    p.Paint();
    // The stroke is still drawn. The outline is the 30 x 10 shape grown by half the line width of
    // 1 on each side, which gives -0.5 and 31 x 11.
    EXPECT_EQ(p.Calls({"DrawRectangle"}), std::vector<std::string>{"DrawRectangle(-0.5,-0.5,31,11)"});
    // use is not supported: it draws nothing of what it names.
    TSVGPage use(u"<svg width=200 height=100><rect id=r width=30 height=10 /><use xlink:href=\"#r\" x=50 /></svg>");
    use.Paint();
    // The single fill is that of the rectangle itself.
    EXPECT_EQ(use.Calls({"FillRectangle"}), std::vector<std::string>{"FillRectangle(0,0,30,10)"});
}

// In a list the last transform reaches the point first: with "translate(10,0) scale(2)" the point
// (1, 0) becomes (2, 0) and then (12, 0). rotate(90 10 10) turns about (10, 10): (10, 0) lies at
// (0, -10) from there, turns to (10, 0) and ends at (20, 10). Arguments may be separated by commas
// or spaces.
TEST(HtSVGGradients, TransformListsMapPoints) {
    struct TCase {
        const char16_t* List;
        TPointF From, To;
    };
    const TCase cases[] = {
        {u"translate(10,0) scale(2)", {1, 0}, {12, 0}},
        {u"rotate(0) scale(1)", {3, 4}, {3, 4}},
        {u"scale(1, 2)", {1, 1}, {1, 2}},
        {u"scale(3)", {1, 1}, {3, 3}},
        {u"matrix(1,0,0,1,5,0) translate(10,0)", {0, 0}, {15, 0}},
        {u"translate(10,0) matrix(2 0 0 2 0 0)", {1, 0}, {12, 0}},
        {u"rotate(90)", {1, 0}, {0, 1}},
        {u"rotate(90 10 10)", {10, 0}, {20, 10}},
        {u"skewX(45)", {0, 1}, {1, 1}},
        {u"skewY(45) translate(1 0)", {0, 0}, {1, 1}},
    };
    TSVGPage p(u"<svg width=200 height=100><rect id=r width=30 height=10 /></svg>");
    // The rectangle only lends its method; the lists come from the table, not from its attributes.
    auto* r = dynamic_cast<TSVGBaseElement*>(p.E(u"r"));
    ASSERT_NE(r, nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.List));
        // The caller owns the matrix.
        std::unique_ptr<THtMatrix> m(r->CreateTransformMatrix(c.List));
        ASSERT_NE(m, nullptr);
        const TPointF to = m->TransformPoint(c.From);
        EXPECT_NEAR(to.X, c.To.X, 0.0001);
        EXPECT_NEAR(to.Y, c.To.Y, 0.0001);
    }
    // An empty or blank list gives null instead of an identity matrix.
    EXPECT_EQ(r->CreateTransformMatrix(u""), nullptr);
    EXPECT_EQ(r->CreateTransformMatrix(u"  "), nullptr);
}

TEST(HtSVGGradients, GradientTransformBecomesTheBrushMatrix) {
    TSVGPage p(UString(u"<svg width=200 height=100><radialGradient id=g gradientUnits=userSpaceOnUse cx=10 cy=10 "
                       u"r=10 gradientTransform=\"translate(20,0) scale(2)\">") +
               TwoStops + u"</radialGradient><circle id=c cx=40 cy=20 r=20 fill=\"url(#g)\" /></svg>");
    std::unique_ptr<THtBrush> b = BrushOf(p, u"c");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->Matrix, nullptr);
    const TPointF centre = b->Matrix->TransformPoint(TPointF{b->CX, b->CY});
    // The brush keeps the untransformed centre (10, 10). The matrix doubles it to (20, 20) and
    // then moves it to (40, 20), the centre of the circle.
    EXPECT_EQ(centre, (TPointF{40, 20}));
    // In bounding-box units the transform scales the unit square of the bounds.
    TSVGPage box(UString(u"<svg width=200 height=100><radialGradient id=g gradientTransform=\"scale(0.5)\">") +
                 TwoStops + u"</radialGradient><rect id=r x=10 y=10 width=100 height=50 fill=\"url(#g)\" /></svg>");
    b = BrushOf(box, u"r");
    ASSERT_TRUE(b && b->Matrix);
    // The centre (0.5, 0.5) of the unit square is scaled to (0.25, 0.25) and only then mapped to
    // the box: 10 + 25 = 35 and 10 + 12.5 = 22.5. Scaling the finished centre (60, 35) would give
    // (30, 17.5) instead.
    const TPointF moved = b->Matrix->TransformPoint(TPointF{b->CX, b->CY});
    EXPECT_NEAR(moved.X, 35, 0.001);
    EXPECT_NEAR(moved.Y, 22.5, 0.001);
}

// One gradient serves three shapes and is measured anew for each. The logged call lists the
// rectangle, the angle, the positions and the colours; the circle at (50, 50) with radius 10 gives
// 40 to 60 on both axes.
TEST(HtSVGGradients, ShapesPaintTheirGradient) {
    TSVGPage p(UString(u"<svg width=200 height=100><linearGradient id=g>") + TwoStops +
               u"</linearGradient><rect x=10 y=10 width=100 height=50 fill=\"url(#g)\" />"
               u"<path d=\"M0 0 H10 V10 Z\" fill=\"url(#g)\" />"
               u"<g fill=\"url(#g)\"><circle cx=50 cy=50 r=10 /><rect width=5 height=5 fill=red /></g></svg>");
    p.Paint();
    // The group's fill is inherited, and a colour of the child's own replaces it.
    EXPECT_THAT(p.Calls({"Gradient"}), ElementsAre("Gradient(10,10,110,60,90,0,1,$FFFF0000,$FF0000FF)",
                                                   "Gradient(0,0,10,10,90,0,1,$FFFF0000,$FF0000FF)",
                                                   "Gradient(40,40,60,60,90,0,1,$FFFF0000,$FF0000FF)"));
    // A rectangle with a gradient still ends in a FillRectangle call, so the first one appears
    // here beside the plain red child.
    EXPECT_THAT(p.Calls({"FillRectangle"}), ElementsAre("FillRectangle(10,10,100,50)", "FillRectangle(0,0,5,5)"));
}

TEST(HtSVGGradients, KeptBrushesFollowTheFill) {
    TSVGPage p(u"<svg width=200 height=100>"
               u"<linearGradient id=a><stop offset=0 stop-color=red /></linearGradient>"
               u"<linearGradient id=b><stop offset=0 stop-color=blue /></linearGradient>"
               u"<path id=p d=\"M0 0 H10 V10 Z\" fill=\"url(#a)\" /></svg>");
    auto* path = dynamic_cast<TSVGPathElement*>(p.E(u"p"));
    ASSERT_NE(path, nullptr);
    // Changes the fill and returns what the next paint draws. The style has to be marked as not
    // calculated before RecalcStyles so that the new attribute is taken up, and the log is cleared
    // just before painting so that earlier calls do not mix in.
    auto repaint = [&](const UString& Fill) {
        path->SetAttribute(u"fill", Fill);
        path->SetStyleCalculated(false);
        p.D->RecalcStyles();
        p.G()->ClearLog();
        p.Paint();
        return p.Calls({"Gradient", "FillPath"});
    };
    p.Paint();
    // A bare pointer for comparison only; the element keeps ownership of the brush.
    const THtBrush* kept = path->fBrush.get();
    ASSERT_NE(kept, nullptr);
    p.Paint();
    // A repaint with the same fill must reuse the brush object, not build an equal one.
    EXPECT_EQ(path->fBrush.get(), kept);
    // The kept brush must give way once the fill names another gradient. b has a single stop, so
    // blue appears twice.
    EXPECT_THAT(repaint(u"url(#b)"), ElementsAre("Gradient(0,0,10,10,90,0,1,$FF0000FF,$FF0000FF)",
                                                 "FillPath($00000000,\"M0 0 L10 0 L10 10 Z\")"));
    EXPECT_THAT(repaint(u"lime"), ElementsAre("FillPath($FF00FF00,\"M0 0 L10 0 L10 10 Z\")"));
    // After a plain colour the kept brush is solid, with no gradient left in it. The last step
    // goes back to a gradient to check the opposite change.
    EXPECT_EQ(path->fBrush->Kind, hbSolid);
    EXPECT_THAT(repaint(u"url(#a)"), ElementsAre("Gradient(0,0,10,10,90,0,1,$FFFF0000,$FFFF0000)",
                                                 "FillPath($00000000,\"M0 0 L10 0 L10 10 Z\")"));
}

}  // namespace
}  // namespace qmt
