// Hit tests of SVG shapes in their user space, and the mapping of page
// points into the user space of a scaled svg.
#include "htsvg.h"
#include <gtest/gtest.h>
#include "htcanvasGDIP.h"
#include "support/svg_page.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;
using test::TTestCanvas;

using TSVGDoc = test::TSVGPage;

// One probe and the answer it should get. The point is given in the space around the element,
// before the element's own transform is undone, so a rect at 10,10 under translate(100,100) is
// probed near 150,130.
struct TPoint {
    float X, Y;
    bool Hit;
};

// Failures do not stop the loop, and the trace names the point, so one run shows each wrong answer
// of a shape. Both trailing arguments stay false here; tests that need the last one set call
// HitTest directly.
void ExpectHits(TElement* E, std::initializer_list<TPoint> Points) {
    for (const TPoint& p : Points) {
        SCOPED_TRACE(testing::Message() << "(" << p.X << ", " << p.Y << ")");
        EXPECT_EQ(E->HitTest(p.X, p.Y, false, false), p.Hit);
    }
}

// Six rects share one geometry, x 10 to 110 and y 10 to 60, so that only fill, stroke and
// transform can explain a different answer.
TEST(HtSVGHitTest, RectanglesAnswerOnTheirAreaOrTheirStrokeBand) {
    TSVGDoc d(u"<svg width=300 height=300><rect id=s x=10 y=10 width=100 height=50 fill=none stroke=red />"
              u"<rect id=f x=10 y=10 width=100 height=50 /><rect id=n x=10 y=10 width=100 height=50 fill=none />"
              u"<rect id=t x=10 y=10 width=100 height=50 transform=\"translate(100,100)\" />"
              u"<rect id=z x=10 y=10 width=100 height=50 transform=\"scale(0)\" />"
              u"<rect id=w x=10 y=10 width=100 height=50 fill=none stroke=red stroke-width=10 /></svg>");
    // Without a fill only the band around the outline answers. At the default stroke width a point
    // 2 units off the right edge (112) still hits, while points 3 units off the left edge (7 and
    // 13) miss.
    ExpectHits(d.E(u"s"), {{11, 30, true}, {13, 30, false}, {7, 30, false}, {50, 59, true}, {112, 30, true}});
    ExpectHits(d.E(u"f"), {{11, 30, true}, {50, 30, true}, {7, 30, false}});
    // With neither fill nor stroke even a point exactly on the edge misses.
    ExpectHits(d.E(u"n"), {{50, 30, false}, {10, 30, false}});
    ExpectHits(d.E(u"t"), {{150, 130, true}, {50, 30, false}});
    // scale(0) has no inverse, so no point can be mapped back into the rect, not even the origin
    // onto which it collapses.
    ExpectHits(d.E(u"z"), {{50, 30, false}, {0, 0, false}});
    // A stroke of 10 reaches 5 to each side of x = 10: 6 and 14 are 4 away and hit, 4 and 16 are 6
    // away and miss.
    ExpectHits(d.E(u"w"), {{6, 30, true}, {14, 30, true}, {16, 30, false}, {4, 30, false}});
    // The same point hit above; setting the last argument alone turns the answer to false.
    EXPECT_FALSE(d.E(u"f")->HitTest(50, 30, false, true));
    // NAN compares false with everything, so a test written as a chain of rejections would let it
    // through as a hit.
    EXPECT_FALSE(d.E(u"f")->HitTest(NAN, 30, false, false));
}

TEST(HtSVGHitTest, EllipsesAnswerInsideOrOnTheirBand) {
    TSVGDoc d(u"<svg width=300 height=300><circle id=f cx=50 cy=50 r=20 /><circle id=s cx=50 cy=50 r=20 "
              u"fill=none stroke=red /><ellipse id=e cx=50 cy=50 rx=40 ry=10 transform=\"translate(0,100)\" /></svg>");
    // The point (66, 66) lies in the bounding box but outside the circle: 16² + 16² = 512 exceeds
    // 20² = 400, whereas (65, 60) gives 325. A fill has no tolerance, so 21 above the centre
    // misses.
    ExpectHits(d.E(u"f"), {{50, 50, true}, {65, 60, true}, {66, 66, false}, {50, 29, false}});
    ExpectHits(d.E(u"s"), {{50, 50, false}, {50, 31, true}, {50, 69, true}, {50, 26, false}});
    ExpectHits(d.E(u"e"), {{85, 150, true}, {50, 50, false}});
}

TEST(HtSVGHitTest, LinesAnswerWithinTheirTolerance) {
    TSVGDoc d(u"<svg width=300 height=300><line id=h x1=10 y1=10 x2=100 y2=10 stroke=red />"
              u"<line id=d x1=0 y1=0 x2=100 y2=100 stroke=red stroke-width=6 /></svg>");
    // Distances of 1 and 2 hit and 4 misses. The point (105, 10) is on the endless line but 5 past
    // its end, so the segment's ends must count too.
    ExpectHits(d.E(u"h"), {{50, 11, true}, {50, 12, true}, {50, 14, false}, {105, 10, false}});
    // The distance is measured at right angles to the line: (50, 52) is 2 / √2, about 1.4 away,
    // and (50, 60) about 7.1, beyond the half width of 3. The corner (0, 100) is inside the
    // bounding box and still misses.
    ExpectHits(d.E(u"d"), {{50, 52, true}, {50, 60, false}, {0, 100, false}});
}

// A test canvas class that counts its point-in-path questions.
class TCountingCanvasClass : public test::TTestCanvasClass {
public:
    using TTestCanvasClass::TTestCanvasClass;
    // It says yes to every point, so a miss in the test below can only have been decided before
    // the canvas was asked.
    bool PointInPath(float, float, const THtPath*) const override {
        ++Questions;
        return true;
    }
    // Mutable because the overridden method is const.
    mutable int32_t Questions = 0;
};

// A path query is answered from memory while the point stays in the same rounded pixel.
TEST(HtSVGHitTest, PathRemembersItsLastPixel) {
    static TCountingCanvasClass cls("TCountingCanvas", &THtCanvas::StaticClass());
    TSVGDoc d(u"<svg width=300 height=300><path id=p d=\"M0 0 H100 V100 Z\" /></svg>", &cls);
    TElement* p = d.E(u"p");
    // Counting starts here, so questions asked while the page loads cannot disturb the numbers
    // below.
    cls.Questions = 0;
    EXPECT_TRUE(p->HitTest(50.2f, 20.4f, false, false));
    // Both points round to pixel (50, 20), so the second answer comes without a new question; x =
    // 51 below is another pixel and needs one.
    EXPECT_TRUE(p->HitTest(49.8f, 19.6f, false, false));
    EXPECT_EQ(cls.Questions, 1);
    EXPECT_TRUE(p->HitTest(51, 20, false, false));
    EXPECT_EQ(cls.Questions, 2);
    // Outside of the bounds the path is not asked.
    EXPECT_FALSE(p->HitTest(150, 20, false, false));
    EXPECT_EQ(cls.Questions, 2);
}

// Here a real canvas decides about the geometry. The triangle covers the side where x is greater
// than y, and the path in the clipPath has the same outline but misses at (90, 10), since clip
// content is not a target.
TEST(HtSVGHitTest, PathsOnTheGDIPlusCanvasAnswerOnAreaOrStroke) {
    TSVGDoc d(u"<svg width=300 height=300><path id=f d=\"M0 0 H100 V100 Z\" />"
              u"<path id=s d=\"M10 200 H100\" fill=none stroke=red /><path id=o d=\"M0 0 H100 V100 H0 Z M25 25 H75 V75 H25 Z\" "
              u"fill-rule=evenodd /><clipPath id=c><path id=c1 d=\"M0 0 H100 V100 Z\" /></clipPath></svg>",
              &THtCanvasGP::StaticClass());
    ExpectHits(d.E(u"f"), {{90, 10, true}, {10, 90, false}});
    ExpectHits(d.E(u"s"), {{50, 201, true}, {50, 199, true}, {50, 210, false}, {5, 200, false}});
    // By the even-odd rule (50, 50) is enclosed by two outlines and so lies in a hole, while (10,
    // 10) is enclosed by one.
    ExpectHits(d.E(u"o"), {{10, 10, true}, {50, 50, false}});
    ExpectHits(d.E(u"c1"), {{90, 10, false}});
}

TEST(HtSVGHitTest, PathsOnACanvasClassWithoutPathsLoadAndHitNothing) {
    // The abstract canvas class has no path class of its own to parse into.
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&THtCanvas::StaticClass()));
    EXPECT_NO_THROW(d->Parse(u"<svg width=100 height=100><path id=p d=\"M0 0 H100 V100 Z\" /></svg><p>after</p>", heUTF16, 0));
    TElement* p = test::ElementById(d.get(), u"p");
    ASSERT_NE(p, nullptr);
    // The point lies inside the triangle, so the miss comes from the lacking path and not from the
    // geometry. The paragraph checked next shows that parsing went on past the svg.
    EXPECT_FALSE(p->HitTest(90, 10, false, false));
    EXPECT_NE(d->GetInnerHTML().find(u"after"), UString::npos);
}

TEST(HtSVGHitTest, GroupsAskTheirChildrenInTheirSpace) {
    TSVGDoc d(u"<svg width=300 height=300><g id=g transform=\"translate(100,0)\"><rect x=0 y=0 width=10 height=10 />"
              u"<circle cx=50 cy=50 r=5 /></g><g id=e></g></svg>");
    // The group's translation is undone first: (105, 5) becomes (5, 5) in the rect and (150, 50)
    // the circle's centre. The point (130, 30) falls between the children and misses, as a group
    // has no area of its own.
    ExpectHits(d.E(u"g"), {{105, 5, true}, {150, 50, true}, {5, 5, false}, {130, 30, false}});
    EXPECT_FALSE(d.E(u"g")->HitTest(105, 5, false, true));
    EXPECT_FALSE(d.E(u"e")->HitTest(0, 0, false, false));
}

TEST(HtSVGHitTest, PagePointsMapIntoTheUserSpaceAsDrawn) {
    TSVGDoc d(u"<div style=\"height:30px\"></div><svg id=s width=200 viewBox=\"10 10 50 50\" style=\"display:block;"
              u"margin-left:20px\"><rect id=r x=20 y=20 width=10 height=10 /></svg>");
    auto* s = static_cast<TSVGElement*>(d.E(u"s"));
    // TranslatetoCanvas changes the rect in place. The scale of 4 is the width of 200 over the
    // viewBox width of 50.
    rtl::TRectF r{20, 20, 30, 30};
    s->TranslatetoCanvas(r);
    // (20 - 10) x 4 + 20 across, (20 - 10) x 4 + 30 down.
    EXPECT_EQ(r.Left, 60);
    EXPECT_EQ(r.Top, 70);
    EXPECT_EQ(r.Right, 100);
    EXPECT_EQ(r.Bottom, 110);
    // The way back divides by the same scale: (99, 109) becomes (29.75, 29.75), still inside the
    // rect. Each point is a copy because the call overwrites it.
    for (rtl::TPointF p : {rtl::TPointF{60, 70}, rtl::TPointF{99, 109}, rtl::TPointF{80, 90}}) {
        s->TranslatePointtoChildren(p);
        EXPECT_TRUE(d.E(u"r")->HitTest(p.X, p.Y, false, false)) << p.X << ", " << p.Y;
    }
    // One pixel further left gives (59 - 20) / 4 + 10 = 19.75, just outside the rect's left edge
    // at 20.
    rtl::TPointF outside{59, 70};
    s->TranslatePointtoChildren(outside);
    EXPECT_FALSE(d.E(u"r")->HitTest(outside.X, outside.Y, false, false));
    ASSERT_NE(s->fTranslateMatrix, nullptr);
    // The mapping above has built the matrix; it belongs to the old canvas class and has to be
    // dropped when that changes.
    s->CanvasClassChanged();
    EXPECT_EQ(s->fTranslateMatrix, nullptr);
}

TEST(HtSVGHitTest, UserSizeBecomesTheAttributes) {
    TSVGDoc d(u"<svg id=s width=20 height=20></svg>");
    TElement* s = d.E(u"s");
    s->SetUserWidth(300);
    // A user size of 0 counts as not set, so the height attribute keeps its 20 while the width
    // becomes 300.
    s->SetUserHeight(0);
    s->ApplyUserSize();
    EXPECT_EQ(s->GetAttribute(u"width"), u"300");
    EXPECT_EQ(s->GetAttribute(u"height"), u"20");
}

}  // namespace
}  // namespace qmt
