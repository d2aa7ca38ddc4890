// Painting inline SVG on the test canvas: the calls each shape makes, the
// user space of the svg element, groups, clips and bad input.
#include "htsvg.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <chrono>
#include "support/svg_page.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TSVGPage;
using test::TTestCanvas;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the shapes call on the canvas themselves (not the paths the base canvas makes of them).
const std::initializer_list<std::string> ShapeCalls = {
    "FillRectangle", "DrawRectangle", "FillRoundRect", "RoundRect", "FillEllipse", "DrawEllipse",
    "DrawArc",       "DrawLine",      "IntersectClip", "SetSmoothingMode"};

// One fragment of SVG and the calls it should cause, in order. The clip of the surrounding svg is
// left out of Calls, because the test checks and removes it for each case.
struct TShapeCase {
    const char* Name;
    const char16_t* Svg;  // inside <svg width=200 height=100>
    std::vector<std::string> Calls;
};

// The argument forms differ between the calls: the plain rectangle and ellipse calls take a corner
// and a size, the rounded ones take the four edges. So the rect at 10,20 of 30 x 40 appears as
// (10,20,30,40) in one and as (10.5,20.5,40.5,60.5) in the other, the latter shifted by half a
// pixel. A stroke of width 1 moves the left and top edges out by 0.5 and enlarges a radius of 4 to
// 4.5.
TEST(HtSVGPaint, EachShapeMakesItsCanvasCalls) {
    const TShapeCase cases[] = {
        {"rect", u"<rect x=10 y=20 width=30 height=40 fill=red stroke=blue />",
         {"FillRectangle(10,20,30,40)", "DrawRectangle(9.5,19.5,31,41)"}},
        {"rx alone is both radii", u"<rect x=10 y=20 width=30 height=40 rx=5 />",
         {"FillRoundRect(10.5,20.5,40.5,60.5,5,5)"}},
        {"ry alone is both radii", u"<rect x=10 y=20 width=30 height=40 ry=4 stroke=red />",
         {"FillRoundRect(10.5,20.5,40.5,60.5,4,4)", "RoundRect(9.5,19.5,40.5,60.5,4.5,4.5)"}},
        {"radii capped at half the size", u"<rect width=30 height=10 rx=50 ry=50 />", {"FillRoundRect(0.5,0.5,30.5,10.5,15,5)"}},
        {"negative width", u"<rect width=-30 height=10 />", {}},
        {"negative rx", u"<rect width=30 height=10 rx=-1 />", {}},
        {"zero height", u"<rect width=30 height=0 stroke=red />", {}},
        {"circle", u"<circle cx=50 cy=40 r=10 stroke=red />", {"FillEllipse(40,30,20,20)", "DrawEllipse(40,30,20,20)"}},
        {"dashed circle is an arc of 359 degrees", u"<circle cx=50 cy=40 r=10 fill=none stroke=red stroke-dasharray=\"4 2\" />",
         {"DrawArc(40,30,20,20,0,359)"}},
        {"negative r", u"<circle cx=50 cy=40 r=-10 stroke=red />", {}},
        {"ellipse", u"<ellipse cx=50 cy=40 rx=20 ry=10 fill=green />", {"FillEllipse(30,30,40,20)"}},
        {"line", u"<line x1=1 y1=2 x2=30 y2=40 stroke=red />", {"DrawLine(1,2,30,40)"}},
        {"line without stroke", u"<line x1=1 y1=2 x2=30 y2=40 />", {}},
        {"stroke-opacity 0 is no stroke", u"<rect width=30 height=10 fill=none stroke=red stroke-opacity=0 />", {}},
        {"stroke-width 0 is no stroke", u"<rect width=30 height=10 fill=none stroke=red stroke-width=0 />", {}},
        {"fill none", u"<rect width=30 height=10 fill=none />", {}},
        {"hidden group", u"<g visibility=hidden><rect width=30 height=10 /><circle r=5 /></g>", {}},
        {"group", u"<g><rect width=30 height=10 /></g>", {"FillRectangle(0,0,30,10)"}},
        {"clip path children", u"<clipPath id=c><rect width=30 height=10 /><path d=\"M0 0 H10 V10 Z\" /></clipPath>", {}},
        {"gradient children", u"<linearGradient id=l><stop offset=0 /><rect width=3 height=3 /></linearGradient>", {}},
        {"display none", u"<rect width=30 height=10 display=none />", {}},
        {"culled outside the view", u"<rect x=5000 width=30 height=10 />", {}},
    };
    // A fresh page for each case keeps the log and the inherited style of one shape away from the
    // next.
    for (const TShapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(UString(u"<svg width=200 height=100>") + c.Svg + u"</svg>");
        p.Paint();
        std::vector<std::string> calls = p.Calls(ShapeCalls);
        // The svg clips its content to its box first.
        ASSERT_FALSE(calls.empty());
        // This clip is expected even where the shape itself draws nothing, so an empty Calls list
        // means a shape that was skipped and not a page that failed to paint.
        EXPECT_EQ(calls.front(), "IntersectClip(0,0,200,100)");
        calls.erase(calls.begin());
        EXPECT_EQ(calls, c.Calls);
    }
}

// The log writes a path in absolute form, with H and V turned into L, so different spellings of
// the same outline can be compared as text. Closed paths end in Z and open ones in a blank, which
// the expected strings must keep.
TEST(HtSVGPaint, PathsPolylinesAndPolygons) {
    struct TCase {
        const char* Name;
        const char16_t* Svg;
        std::vector<std::string> Calls;
    };
    // The relative path starts at 10,20 and adds 5,0, then 5 down, then 5 back, giving 15,20,
    // 15,25 and 10,25. Opacities multiply into the alpha byte: 0.5 gives $80, and 0.5 x 0.5 = 0.25
    // gives $40. Data with an error keeps the segments before it, so the L20 20 after the X is
    // lost.
    const TCase cases[] = {
        {"polygon closes", u"<polygon points=\"0,0 10,0 10,10\" fill=red />", {"FillPath($FFFF0000,\"M0 0 L10 0 L10 10 Z\")"}},
        {"polyline stays open", u"<polyline points=\"0,0 10,0 10,10\" fill=none stroke=red />",
         {"DrawPath(1,$FFFF0000,\"M0 0 L10 0 L10 10 \")"}},
        {"path up to its error", u"<path d=\"M0 0 L10 10 X5 L20 20\" fill=none stroke=red />",
         {"DrawPath(1,$FFFF0000,\"M0 0 L10 10 \")"}},
        {"relative commands", u"<path d=\"m10 20 l5 0 v5 h-5 z\" fill=red />",
         {"FillPath($FFFF0000,\"M10 20 L15 20 L15 25 L10 25 Z\")"}},
        {"fill-opacity", u"<path d=\"M0 0 H10 V10 Z\" fill=red fill-opacity=0.5 />", {"FillPath($80FF0000,\"M0 0 L10 0 L10 10 Z\")"}},
        {"opacity and stroke opacity", u"<path d=\"M0 0 H10\" fill=none stroke=red opacity=0.5 stroke-opacity=0.5 />",
         {"DrawPath(1,$40FF0000,\"M0 0 L10 0 \")"}},
        {"stroke width and colour from the group", u"<g stroke=blue stroke-width=3><path d=\"M0 0 H10\" fill=none /></g>",
         {"DrawPath(3,$FF0000FF,\"M0 0 L10 0 \")"}},
        {"path in a clip path", u"<clipPath id=c><path d=\"M0 0 H10 V10 Z\" /></clipPath>", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(UString(u"<svg width=200 height=100>") + c.Svg + u"</svg>");
        p.Paint();
        // The comparison covers the order and the number of calls, so a path that was both filled
        // and stroked by mistake would fail here.
        EXPECT_EQ(p.Calls({"FillPath", "DrawPath"}), c.Calls);
    }
}

// The attribute stands on the svg and is inherited by both shapes. Each shape switches smoothing
// off and on again for itself, so nothing drawn later is affected.
TEST(HtSVGPaint, CrispEdgesSwitchAntiAliasingOffAroundPaths) {
    TSVGPage p(u"<svg width=200 height=100 shape-rendering=crispEdges><path d=\"M0 0 H10 V10 Z\" fill=red />"
               u"<circle cx=5 cy=5 r=5 /></svg>");
    p.Paint();
    // The wildcard takes one more logged call between the ellipse and the switch back, as the base
    // canvas makes a path of the ellipse.
    EXPECT_THAT(p.Calls({"SetSmoothingMode", "FillPath", "FillEllipse"}),
                ElementsAre("SetSmoothingMode(0)", "FillPath($FFFF0000,\"M0 0 L10 0 L10 10 Z\")", "SetSmoothingMode(1)",
                            "SetSmoothingMode(0)", "FillEllipse(0,0,10,10)", ::testing::_, "SetSmoothingMode(1)"));
    // The log shows the calls, this the state they leave behind: the canvas must be smooth again
    // after painting.
    EXPECT_TRUE(p.G()->Smooth);
}

TEST(HtSVGPaint, TransformsOfShapesAndGroups) {
    TSVGPage p(u"<svg width=200 height=100><g transform=\"translate(10,20)\"><rect width=5 height=5 "
               u"transform=\"scale(2)\" /></g></svg>");
    p.Paint();
    // The group's matrix has to come before that of its child. The rect is still drawn with its
    // own 5 x 5, since the scaling is left to the canvas and must not be applied to the
    // coordinates as well.
    EXPECT_THAT(p.Calls({"MatrixTransform", "FillRectangle"}),
                ElementsAre("MatrixTransform(1,0,0,1,10,20,1)", "MatrixTransform(2,0,0,2,0,0,1)", "FillRectangle(0,0,5,5)"));
    // Each saved canvas state has to be restored, or the group's translation would leak into what
    // is painted next.
    EXPECT_EQ(p.G()->SavedStates(), 0u);
}

// A list of transforms is folded into one matrix, so one call is expected for each case, however
// many functions the list holds.
TEST(HtSVGPaint, TransformListsAsSVGWritesThem) {
    struct TCase {
        const char16_t* Transform;
        const char* Matrix;
    };
    // The order within the list matters. With translate(5,0) before the doubling, x becomes 2x +
    // 5; with the doubling first, it becomes 2(x + 5) = 2x + 10, which is why the offset is 10 in
    // the one case and 5 in the others. A translate with one number leaves y at 0.
    const TCase cases[] = {
        {u"translate(10 20)", "MatrixTransform(1,0,0,1,10,20,1)"},
        {u"translate(10)", "MatrixTransform(1,0,0,1,10,0,1)"},
        {u"matrix(1 0 0 2 5 6)", "MatrixTransform(1,0,0,2,5,6,1)"},
        {u"translate(5,0) scale(2)", "MatrixTransform(2,0,0,2,5,0,1)"},
        {u"matrix(2 0 0 2 0 0) translate(5,0)", "MatrixTransform(2,0,0,2,10,0,1)"},
        {u"translate(5,0) matrix(2 0 0 2 0 0)", "MatrixTransform(2,0,0,2,5,0,1)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Transform));
        TSVGPage p(UString(u"<svg width=200 height=100><rect width=5 height=5 transform=\"") + c.Transform +
                   u"\" /></svg>");
        p.Paint();
        EXPECT_EQ(p.Calls({"MatrixTransform"}), std::vector<std::string>{c.Matrix});
    }
}

// The block of 2000 pixels pushes the svg below the view. The whole element is skipped then,
// including the clip to its box, which an svg in view makes even if all its shapes are culled.
TEST(HtSVGPaint, SvgOutsideTheViewIsNotDrawn) {
    TSVGPage p(u"<div style=\"height:2000px\"></div><svg width=200 height=100><rect width=5 height=5 /></svg>");
    p.Paint();
    EXPECT_THAT(p.Calls({"FillRectangle", "IntersectClip"}), IsEmpty());
}

TEST(HtSVGPaint, ClipPathClipsTheShapeAndItsChildren) {
    // The clip path sits in defs ahead of its users, and the third rect names an id that does not
    // exist.
    TSVGPage p(u"<svg width=200 height=100><defs><clipPath id=c><path d=\"M0 0 H10 V10 Z\" /></clipPath></defs>"
               u"<rect width=50 height=50 clip-path=\"url(#c)\" /><g clip-path=\"url(#c)\"><circle r=3 /></g>"
               u"<rect width=5 height=5 clip-path=\"url(#missing)\" /></svg>");
    p.Paint();
    const std::string clip = "IntersectClipPath(\"M0 0 L10 0 L10 10 Z\")";
    // The clip is set before the rect and again before the group's circle. An unknown reference
    // means no clip: the last rect is drawn in full and not dropped.
    EXPECT_THAT(p.Calls({"IntersectClip", "IntersectClipPath", "FillRectangle", "FillEllipse"}),
                ElementsAre("IntersectClip(0,0,200,100)", clip, "FillRectangle(0,0,50,50)", clip,
                            "FillEllipse(-3,-3,6,6)", "FillRectangle(0,0,5,5)"));
}

TEST(HtSVGPaint, ViewBoxMapsTheUserSpaceOntoTheBox) {
    struct TCase {
        const char* Name;
        const char16_t* Svg;
        std::vector<std::string> Calls;  // the mapping, the first shape
    };
    // The scale is the box over the viewBox, 200 / 100 = 2 in the first case, and an origin of
    // 50,50 becomes a shift of -50,-50. The position on the page and the x and y of a nested svg
    // enter the same matrix. Where the mapping would change nothing, no matrix call is made, so
    // the cases with an unusable viewBox list the rectangle alone. A viewBox width of 0 is
    // different: it is accepted and suppresses all drawing.
    const TCase cases[] = {
        {"scaled", u"<svg width=200 viewBox=\"0 0 100 50\"><rect x=10 y=10 width=10 height=10 /></svg>",
         {"MatrixTransform(2,0,0,2,0,0,1)", "FillRectangle(10,10,10,10)"}},
        {"origin shifted", u"<svg width=100 viewBox=\"50 50 100 100\"><rect x=50 y=50 width=10 height=10 /></svg>",
         {"MatrixTransform(1,0,0,1,-50,-50,1)", "FillRectangle(50,50,10,10)"}},
        {"placed below a block", u"<div style=\"height:30px\"></div><svg width=50 height=50 style=\"display:block\">"
                                 u"<rect width=10 height=10 /></svg>",
         {"MatrixTransform(1,0,0,1,0,30,1)", "FillRectangle(0,0,10,10)"}},
        {"nested at x and y", u"<svg width=200 height=100><svg x=20 y=30 width=50 height=50><rect width=10 height=10 />"
                              u"</svg></svg>",
         {"MatrixTransform(1,0,0,1,20,30,1)", "FillRectangle(0,0,10,10)"}},
        {"width of 0", u"<svg width=200 viewBox=\"0 0 0 10\"><rect width=10 height=10 /></svg>", {}},
        {"three numbers are no viewBox", u"<svg width=20 height=20 viewBox=\"0 0 10\"><rect width=10 height=10 /></svg>",
         {"FillRectangle(0,0,10,10)"}},
        {"negative size is no viewBox", u"<svg width=20 height=20 viewBox=\"0 0 -10 10\"><rect width=10 height=10 /></svg>",
         {"FillRectangle(0,0,10,10)"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSVGPage p(c.Svg);
        p.Paint();
        EXPECT_EQ(p.Calls({"MatrixTransform", "FillRectangle"}), c.Calls);
    }
}

// Layout and scale are derived from the same attributes, so both are checked together; a mismatch
// would stretch the drawing or leave it cut off by the clip.
TEST(HtSVGPaint, SizeFromWidthHeightAndViewBox) {
    struct TCase {
        const char16_t* Svg;
        double XRatio, YRatio;
        float W, H;  // the laid-out content box
    };
    // With one side given, the other follows from the viewBox: 200 / 100 = 2, and 50 x 2 = 100
    // high. With both given, the axes scale apart, 2 across and 200 / 50 = 4 down, as no common
    // ratio is enforced. With neither, the viewBox size is the size, and without a viewBox the
    // scale is 1. An svg with no attributes at all takes no room.
    const TCase cases[] = {
        {u"<svg id=s width=200 viewBox=\"0 0 100 50\"></svg>", 2, 2, 200, 100},
        {u"<svg id=s height=100 viewBox=\"0 0 100 50\"></svg>", 2, 2, 200, 100},
        {u"<svg id=s viewBox=\"0 0 100 50\"></svg>", 1, 1, 100, 50},
        {u"<svg id=s width=200 height=200 viewBox=\"0 0 100 50\"></svg>", 2, 4, 200, 200},
        {u"<svg id=s width=30 height=40></svg>", 1, 1, 30, 40},
        {u"<svg id=s></svg>", 1, 1, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Svg));
        TSVGPage p(c.Svg);
        auto* s = dynamic_cast<TSVGElement*>(p.E(u"s"));
        // The pointer is used right below, so a wrong class has to end the test here.
        ASSERT_NE(s, nullptr);
        EXPECT_DOUBLE_EQ(s->VXRatio, c.XRatio);
        EXPECT_DOUBLE_EQ(s->VYRatio, c.YRatio);
        EXPECT_EQ(s->InnerRect().Width(), c.W);
        EXPECT_EQ(s->InnerRect().Height(), c.H);
    }
}

// The inputs share no expected drawing. What counts is that loading, painting and hit testing come
// to an end and leave the canvas balanced.
TEST(HtSVGPaint, BadInputPaintsQuickly) {
    struct TCase {
        const char* Name;
        UString Svg;
    };
    // The groups are never closed, so each one nests in the one before. Code that recurses once
    // per level without a limit could run out of stack on this.
    UString deep;
    for (int i = 0; i < 10000; ++i) deep += u"<g>";
    deep += u"<rect width=5 height=5 />";
    const TCase cases[] = {
        {"tiny dashes on a huge circle", u"<circle cx=0 cy=0 r=10000 fill=none stroke=red stroke-dasharray=0.001 />"},
        {"tiny dashes on a long path", u"<path d=\"M0 0 H100000 V100000\" fill=none stroke=red stroke-dasharray=0.001 />"},
        {"10,000 nested groups", deep},
        {"huge numbers", u"<rect x=1e30 y=-1e30 width=1e38 height=1e38 rx=1e38 /><circle r=1e38 /><line x2=1e38 stroke=red />"},
        {"empty path data", u"<path d=\"\" /><path d=\"   \" stroke=red /><polygon points=\"\" />"},
        {"broken numbers", u"<path d=\"M 1e39 1e39 L nan 5 A -1 -1 0 1 1 5 5\" stroke=red /><polygon points=\"1,2,3\" "
                           u"stroke=red /><rect width=nan height=inf rx=1e999 /><circle r=\"-0\" stroke-dasharray=1e38 />"},
        {"broken references", u"<rect width=5 height=5 clip-path=\"url(#\" /><rect width=5 height=5 clip-path=\"url(#)\" />"
                              u"<rect width=5 height=5 fill=\"url(\" stroke=\"url(#x)\" />"},
        {"broken transforms", u"<rect width=5 height=5 transform=\"scale(1e38)\" /><rect width=5 height=5 "
                              u"transform=\"rotate(nan)\" /><g transform=\"matrix(0 0 0 0 0 0)\"><rect width=5 height=5 /></g>"},
        {"nested svg with broken sizes", u"<svg x=1e38 y=-1e38 width=-5 height=nan viewBox=\"nan nan 1 1\">"
                                         u"<rect width=5 height=5 /></svg><svg viewBox=\"0 0 1e38 1e-38\"><circle r=5 /></svg>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The clock covers parsing and the hit tests as well as the painting, because bad input
        // can be slow in any of them.
        const auto start = std::chrono::steady_clock::now();
        TSVGPage p(u"<svg width=200 height=100>" + c.Svg + u"</svg>");
        p.Paint();
        // Shapes that give up early on broken numbers or matrices must still restore what they
        // saved.
        EXPECT_EQ(p.G()->SavedStates(), 0u);
        // Hit tests through every svg answer without fault, as the mouse code asks them.
        std::vector<THtNode*> pending{p.D.get()};
        // The walk keeps its own list of pending nodes instead of recursing, so the 10,000 nested
        // groups cannot exhaust the stack of the test itself.
        while (!pending.empty()) {
            THtNode* n = pending.back();
            pending.pop_back();
            if (auto* svg = dynamic_cast<TSVGElement*>(n))
                for (int32_t i = 0; i < svg->Count(); ++i)
                    if (auto* c = dynamic_cast<TElement*>(svg->GetNode(i)))
                        for (float x : {0.0f, 3.0f, 1e30f}) {
                            // The mapping overwrites the point, so it is built anew for every
                            // child and every x. The value 1e30 probes what happens far outside
                            // any sensible page.
                            rtl::TPointF pt{x, 3};
                            svg->TranslatePointtoChildren(pt);
                            c->HitTest(pt.X, pt.Y, false, false);
                        }
            for (int32_t i = 0; i < n->GetCount(); ++i) pending.push_back(n->GetNode(i));
        }
        // No hang: this is no speed target, only a bound far above any machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    // The dash pattern is dropped: the circle strokes solid.
    TSVGPage p(u"<svg width=200 height=100><circle r=10000 fill=none stroke=red stroke-dasharray=0.001 /></svg>");
    p.Paint();
    // A dashed circle would be logged as DrawArc, so a lone DrawEllipse proves that the dashes are
    // gone. The radius of 10000 around 0,0 gives the corner -10000 and the size 20000.
    EXPECT_EQ(p.Calls({"DrawArc", "DrawEllipse"}), std::vector<std::string>{"DrawEllipse(-10000,-10000,20000,20000)"});
}

// The parent decides about the class of a link: directly in the svg it becomes a TSVGAElement,
// inside a group it gets the class registered for the plain tag.
TEST(HtSVGPaint, LinksRightInsideTheSvgAreSVGLinks) {
    TSVGPage p(u"<svg><a id=direct><rect width=5 height=5 /></a><g><a id=deep></a></g></svg>");
    // An exact comparison, since a derived class would pass a dynamic_cast unnoticed.
    EXPECT_TRUE(rtl::IsExactly<TSVGAElement>(p.E(u"direct")));
    EXPECT_EQ(p.E(u"deep")->ClassType(), HtGetElementClass(u"a"));
}

// A pen and a path belong to the canvas class they were made for, so a change of class must
// replace both.
TEST(HtSVGPaint, CanvasClassChangeRebuildsThePath) {
    TSVGPage p(u"<svg width=200 height=100><path id=p d=\"M0 0 H10\" stroke=red /><polygon id=q points=\"0,0 5,5\" />"
               u"</svg>");
    auto* path = static_cast<TSVGPathElement*>(p.E(u"p"));
    // Polygons are path elements too; they keep their points as a BasePath and take part in the
    // same rebuild.
    auto* poly = static_cast<TSVGPathElement*>(p.E(u"q"));
    p.Paint();
    // Painting has to create the pen first, otherwise the check for null after the change would
    // pass without proving anything.
    ASSERT_NE(path->fPen, nullptr);
    p.D->SetCanvasClass(&TTestCanvas::CachingClass());
    EXPECT_EQ(path->fPen, nullptr);
    // The path is there again without another paint, unlike the pen, which stays null here. Its
    // text shows that the data was parsed anew for the new class and did not come back empty.
    ASSERT_NE(path->BasePath, nullptr);
    EXPECT_EQ(path->BasePath->AsString(), u"M0 0 L10 0 ");
    ASSERT_NE(poly->BasePath, nullptr);
    EXPECT_EQ(poly->BasePath->AsString(), u"M0 0 L5 5 Z");
}

}  // namespace
}  // namespace qmt
