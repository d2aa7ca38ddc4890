// Ellipses, rounded rectangles, arcs, and filled and stroked paths: GDI's
// pixel rules (right and bottom included, no anti-aliasing) under the clip.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "gdi/draw.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Draws curves, rectangles and paths on small white pages and checks which pixels take ink and
// which points a path holds. TPage supplies a context with a red pen and, on request, a blue
// brush, and its helpers turn the image into bounds or a comparison with another page. Several
// tests read one shape both ways, first as pixels and then as points from GetPath. Stroking,
// filling or turning a path into a region needs an ended path, which Square prepares for the first
// test.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// A COLORREF keeps red in its low byte while a surface pixel keeps blue there, so the two
// notations for one colour look swapped.
constexpr uint32_t kRed = 0xFFFF0000u;   // COLORREF 0x0000FF
constexpr uint32_t kBlue = 0xFF0000FFu;  // COLORREF 0xFF0000

struct TPage {
    gfx::TImageSurface Image{60, 40};
    HDC DC = nullptr;
    HPEN Pen = nullptr;
    HBRUSH Brush = nullptr;
    explicit TPage(int32_t PenWidth = 1, bool Filled = false) {
        Image.Clear(kWhite);
        DC = CreateImageDC(&Image);
        Pen = CreatePen(PS_SOLID, PenWidth, 0x0000FF);
        SelectPen(DC, Pen);
        Brush = CreateSolidBrush(0xFF0000);
        // The blue brush is created even when the page is unfilled, so the destructor can delete
        // it in either case; NULL_BRUSH leaves interiors white.
        SelectBrush(DC, Filled ? Brush : GetStockBrush(NULL_BRUSH));
    }
    ~TPage() {
        // The context goes first, since it still has the pen and brush selected and draws on
        // Image, which is destroyed after this body.
        DeleteDC(DC);
        DeletePen(Pen);
        DeleteBrush(Brush);
    }
    bool Inked(int32_t x, int32_t y) const { return Image.Pixel(x, y) != kWhite; }
    // The bounds of every inked pixel.
    RECT InkBox() const {
        // The bounds are inclusive, unlike the usual RECT: right and bottom are the last inked
        // column and row. The start values lie outside the 60 x 40 page, so the first inked pixel
        // replaces all four, and a blank page returns them unchanged.
        RECT b{1000, 1000, -1, -1};
        for (int32_t y = 0; y < Image.Height(); ++y)
            for (int32_t x = 0; x < Image.Width(); ++x)
                if (Inked(x, y)) b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
        return b;
    }
    bool SamePixels(const TPage& Other) const {
        for (int32_t y = 0; y < Image.Height(); ++y)
            for (int32_t x = 0; x < Image.Width(); ++x)
                if (Image.Pixel(x, y) != Other.Image.Pixel(x, y)) return false;
        return true;
    }
};

// Between BeginPath and EndPath the rectangle is added to the path instead of being drawn. The
// ended path stays in the context until a call such as StrokePath or FillPath uses it up.
void Square(HDC DC, int32_t l, int32_t t, int32_t r, int32_t b) {
    BeginPath(DC);
    Rectangle(DC, l, t, r, b);
    EndPath(DC);
}

TEST(GdiShapes, StrokedAndFilledPathsFollowRectangleAndClip) {
    // A stroked square path inks exactly what Rectangle's outline does.
    TPage path, rect;
    Square(path.DC, 10, 10, 30, 20);
    ASSERT_TRUE(StrokePath(path.DC));
    Rectangle(rect.DC, 10, 10, 30, 20);
    EXPECT_TRUE(path.SamePixels(rect));
    EXPECT_FALSE(StrokePath(path.DC)) << "the path was used up";
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
    // FillPath takes pixel centres, writes the brush opaque and stays in the clip.
    TPage fill(1, true);
    // The clip excludes x = 20, which makes 19 the last column. It reaches down to y = 40, so the
    // last row of 19 comes from the fill itself: that row's centre, 19.5, lies inside the edge at
    // 20, while 20.5 does not.
    IntersectClipRect(fill.DC, 0, 0, 20, 40);
    Square(fill.DC, 10, 10, 30, 20);
    ASSERT_TRUE(FillPath(fill.DC));
    const RECT b = fill.InkBox();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.right, 19) << "cut by the clip";
    EXPECT_EQ(b.bottom, 19) << "a filled path leaves out its right and bottom edges";
    EXPECT_EQ(fill.Image.Pixel(15, 15), kBlue);
    EXPECT_FALSE(FillPath(nullptr));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GdiShapes, EllipsesAndRoundRectsIncludeRightAndBottom) {
    struct TCase {
        int32_t Pen;
        RECT Ink;  // the inked bounds of Ellipse(10, 10, 30, 20)
    };
    // A pen of 3 is centred on the outline and adds one pixel on each side, so 10..30 grows to
    // 9..31 and 10..20 to 9..21.
    for (const TCase& c : {TCase{1, {10, 10, 30, 20}}, TCase{3, {9, 9, 31, 21}}}) {
        TPage e(c.Pen, true);
        ASSERT_TRUE(Ellipse(e.DC, 10, 10, 30, 20));
        const RECT b = e.InkBox();
        EXPECT_EQ(b.left, c.Ink.left) << c.Pen;
        EXPECT_EQ(b.top, c.Ink.top) << c.Pen;
        EXPECT_EQ(b.right, c.Ink.right) << c.Pen;
        EXPECT_EQ(b.bottom, c.Ink.bottom) << c.Pen;
        EXPECT_EQ(e.Image.Pixel(20, 15), kBlue) << "filled inside";
        EXPECT_EQ(e.Image.Pixel(10, 15), kRed) << "outlined at the left";
        EXPECT_FALSE(e.Inked(10, 10)) << "corners stay out";
        // With both edges included the box 10..30 has its centre on column 20, so x mirrors to 40
        // - x. A shape that left out its right edge would be centred at 19.5 and fail here.
        for (int32_t y = 8; y < 23; ++y)
            for (int32_t x = 8; x < 20; ++x) EXPECT_EQ(e.Inked(x, y), e.Inked(40 - x, y)) << x << "," << y;
        // RoundRect without corners is Rectangle, pixel for pixel.
        TPage round(c.Pen, true), rect(c.Pen, true);
        RoundRect(round.DC, 10, 10, 30, 20, 0, 0);
        Rectangle(rect.DC, 10, 10, 30, 20);
        EXPECT_TRUE(round.SamePixels(rect)) << c.Pen;
    }
    TPage r;
    RoundRect(r.DC, 10, 10, 40, 30, 10, 10);
    // The rounding keeps the corner pixel clear, while the middles of the top, right and bottom
    // sides are inked at exactly 10, 40 and 30.
    EXPECT_FALSE(r.Inked(10, 10));
    EXPECT_TRUE(r.Inked(25, 10));
    EXPECT_TRUE(r.Inked(40, 20));
    EXPECT_TRUE(r.Inked(25, 30));
    // In a path, an ellipse is a closed figure of four Béziers.
    BeginPath(r.DC);
    Ellipse(r.DC, 0, 0, 20, 10);
    EndPath(r.DC);
    // With a size of 0 GetPath only returns the number of points: one start and three for each of
    // the four curves, 1 + 4 * 3 = 13.
    EXPECT_EQ(GetPath(r.DC, nullptr, nullptr, 0), 13);
}

TEST(GdiShapes, AngleArcsRunCounterClockwiseFromTheCurrentPosition) {
    TPage a;
    // Starting at the centre makes the joining line run along row 20 to the arc's start at (30,
    // 20).
    MoveToEx(a.DC, 20, 20, nullptr);
    ASSERT_TRUE(AngleArc(a.DC, 20, 20, 10, 0, 90));
    EXPECT_TRUE(a.Inked(25, 20)) << "the line to the arc's start";
    // At 45 degrees the point is 20 + 7.07 across and 20 - 7.07 down, about (27.07, 12.93), so one
    // of three neighbouring pixels may take the ink. Counter-clockwise leads upward because y
    // grows downward.
    EXPECT_TRUE(a.Inked(27, 13) || a.Inked(27, 12) || a.Inked(28, 13)) << "45 degrees, above on screen";
    EXPECT_FALSE(a.Inked(27, 27)) << "nothing below";
    POINT at;
    // MoveToEx hands back the position it replaces, which here is the arc's end: a quarter turn
    // from (30, 20) to (20, 10).
    MoveToEx(a.DC, 0, 0, &at);
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(at.y, 10);
    // A full circle in a path: the line, then four quarter Béziers.
    BeginPath(a.DC);
    MoveToEx(a.DC, 20, 20, nullptr);
    AngleArc(a.DC, 20, 20, 10, 0, 360);
    EndPath(a.DC);
    POINT pts[14];
    BYTE types[14];
    // Two points for the move and the line, then 4 * 3 for the curves. Points 2 and 3 are the
    // first curve's controls and point 4 is its end, at the top of the circle; point 13 closes the
    // turn back at (30, 20).
    ASSERT_EQ(GetPath(a.DC, pts, types, 14), 14);
    EXPECT_EQ(types[1], PT_LINETO);
    EXPECT_EQ(pts[1].x, 30);
    EXPECT_EQ(types[4], PT_BEZIERTO);
    EXPECT_EQ(pts[4].x, 20);
    EXPECT_EQ(pts[4].y, 10);
    EXPECT_EQ(pts[13].x, 30);
    EXPECT_EQ(pts[13].y, 20);
}

TEST(GdiShapes, ArcsTakeTheirRadialsCounterClockwiseInTheInclusiveBox) {
    TPage whole;
    // Both radials pass through the same point, which asks for the whole ellipse.
    ASSERT_TRUE(Arc(whole.DC, 10, 10, 30, 20, 30, 15, 30, 15));
    const RECT b = whole.InkBox();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.right, 30);
    EXPECT_EQ(b.bottom, 20);
    TPage upper;
    // Parks the position far below the arc. If Arc drew a line from it as AngleArc does, the ink
    // would reach past row 15.
    MoveToEx(upper.DC, 55, 35, nullptr);
    Arc(upper.DC, 10, 10, 30, 20, 30, 15, 10, 15);
    EXPECT_LE(upper.InkBox().bottom, 15) << "from the right radial over the top to the left one";
    EXPECT_EQ(upper.InkBox().top, 10);
    POINT at;
    MoveToEx(upper.DC, 0, 0, &at);
    EXPECT_EQ(at.x, 55) << "the current position stays";
    // In a path an arc starts its own figure.
    BeginPath(upper.DC);
    LineTo(upper.DC, 5, 5);
    Arc(upper.DC, 10, 10, 30, 20, 30, 15, 10, 15);
    EndPath(upper.DC);
    POINT pts[9];
    BYTE types[9];
    // The first two points are the start and end of the LineTo. The arc adds a move to (30, 15)
    // and two quarter curves of three points, 2 + 1 + 6 = 9.
    ASSERT_EQ(GetPath(upper.DC, pts, types, 9), 9);
    EXPECT_EQ(types[2], PT_MOVETO);
    EXPECT_EQ(pts[2].x, 30);
}

TEST(GdiShapes, HugeUprightPathsMakeSmallRegions) {
    TPage p;
    BeginPath(p.DC);
    // The outer square is 200 million rows high, so building the region row by row would be
    // hopeless. Only the edges at y = 10 and y = 20 change the spans, which gives three bands, the
    // middle one split in two by the hole.
    Rectangle(p.DC, -100000000, -100000000, 100000000, 100000000);
    Rectangle(p.DC, 10, 10, 20, 20);
    EndPath(p.DC);
    std::unique_ptr<TGdiRegion, BOOL (*)(HRGN)> r(PathToRegion(p.DC), DeleteRgn);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Rects.size(), 4u) << "above, the two sides of the hole, below";
    EXPECT_FALSE(PtInRegion(r.get(), 15, 15));
    EXPECT_TRUE(PtInRegion(r.get(), -99999999, 99999998));
}

}  // namespace
