// Drawing on device contexts: the pixel rules of pens and rectangles, saved
// states, world transforms, clip rectangles and the last error of failing calls.
#include "gdi/draw.h"
#include <gtest/gtest.h>
#include <memory>
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Surface pixels read as 0xAARRGGBB, while pen and brush colours passed to the calls carry red in
// the lowest byte. A pen of 0x0000FF therefore reads back as 0xFFFF0000.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;  // COLORREF 0x0000FF

// A context drawing on an image the fixture owns. The destructor body deletes the context before
// the Image member goes, so the context never outlives its surface.
struct TDcFixture {
    gfx::TImageSurface Image{140, 80};
    HDC DC = nullptr;
    TDcFixture() {
        Image.Clear(kWhite);
        DC = CreateImageDC(&Image);
    }
    ~TDcFixture() { DeleteDC(DC); }
    // Any difference from white counts as ink, so painting in white, such as the initial brush
    // does, goes unnoticed here.
    bool Inked(int32_t x, int32_t y) const { return Image.Pixel(x, y) != kWhite; }
    // The inked columns of row y, as a string of 'x' and '.' over [x0, x1).
    std::string Row(int32_t y, int32_t x0, int32_t x1) const {
        std::string s;
        for (int32_t x = x0; x < x1; ++x) s += Inked(x, y) ? 'x' : '.';
        return s;
    }
    std::string Column(int32_t x, int32_t y0, int32_t y1) const {
        std::string s;
        for (int32_t y = y0; y < y1; ++y) s += Inked(x, y) ? 'x' : '.';
        return s;
    }
};

// The pen lies around the edge coordinate, and an even width puts its extra pixel to the right. At
// a left edge of 11, width 3 inks columns 10 to 12 and width 2 inks 11 and 12.
TEST(GdiDraw, RectangleOutlinesCoverThePenWidthAroundInclusiveEdges) {
    struct TCase {
        int32_t Width;
        RECT Box;
        const char* RowAt30;  // columns 8..14, then 104..111
        const char* RightEdge;
    };
    const TCase cases[] = {
        {1, {10, 10, 109, 59}, "..x....", ".....x.."},
        {3, {11, 11, 107, 57}, "..xxx..", "..xxx..."},
        {2, {11, 11, 107, 57}, "...xx..", "...xx..."},
    };
    for (const TCase& c : cases) {
        TDcFixture f;
        HPEN pen = CreatePen(PS_SOLID, c.Width, 0x0000FF);
        SelectPen(f.DC, pen);
        SelectBrush(f.DC, GetStockBrush(NULL_BRUSH));
        ASSERT_TRUE(Rectangle(f.DC, c.Box.left, c.Box.top, c.Box.right, c.Box.bottom));
        EXPECT_EQ(f.Row(30, 8, 15), c.RowAt30) << c.Width;
        EXPECT_EQ(f.Row(30, 104, 112), c.RightEdge) << c.Width;
        // Whatever the width, the column of the edge coordinate itself has the full pen colour.
        EXPECT_EQ(f.Image.Pixel(c.Box.left, 30), kRed);
        EXPECT_FALSE(f.Inked(50, 30)) << "the inside stays untouched";
        // The stock pen goes back in first because the context outlives the pen deleted on the
        // next line.
        SelectPen(f.DC, GetStockPen(BLACK_PEN));
        DeletePen(pen);
    }
    // The 1-px case exactly: rows 10 and 59 are inked, 9 and 60 are not.
    TDcFixture f;
    // This context keeps its initial black 1-px pen. Without a brush the columns read below can
    // only meet the top and bottom edges.
    SelectBrush(f.DC, GetStockBrush(NULL_BRUSH));
    Rectangle(f.DC, 10, 10, 109, 59);
    EXPECT_EQ(f.Column(50, 8, 12), "..x.");
    EXPECT_EQ(f.Column(50, 57, 62), "..x..");
}

TEST(GdiDraw, BrushesFillRectanglesInclusiveAndFillRectExclusive) {
    TDcFixture f;
    HBRUSH brush = CreateSolidBrush(0x00FF00);
    SelectBrush(f.DC, brush);
    SelectPen(f.DC, GetStockPen(NULL_PEN));
    // With no pen the brush alone reaches both edges: 10 to 20 inclusive gives 11 columns.
    Rectangle(f.DC, 10, 10, 20, 20);
    EXPECT_EQ(f.Row(15, 9, 22), ".xxxxxxxxxxx.");
    RECT r{30, 10, 35, 12};
    // FillRect stops before right and bottom, so 30 to 35 gives the 5 columns 30 to 34.
    FillRect(f.DC, &r, brush);
    EXPECT_EQ(f.Row(11, 29, 36), ".xxxxx.");
    EXPECT_EQ(f.Image.Pixel(30, 11), 0xFF00FF00u) << "opaque, unblended";
    SelectBrush(f.DC, GetStockBrush(WHITE_BRUSH));
    DeleteBrush(brush);
}

TEST(GdiDraw, LineToLeavesOutItsEndPixel) {
    TDcFixture f;
    MoveToEx(f.DC, 10, 5, nullptr);
    LineTo(f.DC, 20, 5);
    EXPECT_EQ(f.Row(5, 9, 22), ".xxxxxxxxxx..");
    // The second line starts at (20, 5), the pixel the first one left out, and inks rows 5 to 14.
    LineTo(f.DC, 20, 15);
    EXPECT_EQ(f.Column(20, 4, 17), ".xxxxxxxxxx..");
    POINT old;
    // MoveToEx hands back the previous position, which is the end point given to LineTo although
    // that pixel was not drawn.
    MoveToEx(f.DC, 0, 0, &old);
    EXPECT_EQ(old.x, 20);
    EXPECT_EQ(old.y, 15);
}

TEST(GdiDraw, SaveAndRestoreBringBackPenTransformAndClip) {
    TDcFixture f;
    // SaveDC returns the level it stored. Level 1 holds the untouched state; levels 2 and 3 hold
    // the shift, the clip and the null pen.
    EXPECT_EQ(SaveDC(f.DC), 1);
    XFORM shift{1, 0, 0, 1, 50, 0};
    ASSERT_TRUE(SetWorldTransform(f.DC, &shift));
    // The clip is given in logical units, so the shift has to be set first: 0 to 10 becomes device
    // columns 50 to 60.
    IntersectClipRect(f.DC, 0, 0, 10, 10);
    SelectPen(f.DC, GetStockPen(NULL_PEN));
    EXPECT_EQ(SaveDC(f.DC), 2);
    EXPECT_EQ(SaveDC(f.DC), 3);
    RECT box;
    // The box comes back in logical units, so the device range 50 to 60 reads as 0 to 10 under the
    // shift.
    EXPECT_EQ(GetClipBox(f.DC, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    // Back two levels at once, then to the first.
    EXPECT_TRUE(RestoreDC(f.DC, -2));
    EXPECT_FALSE(RestoreDC(f.DC, 3)) << "dropped with the levels above 1";
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
    // Going back two levels from 3 restored level 2 and dropped it with level 3, so level 1 is the
    // one still stored. Restoring it empties the stack, which is why the -1 at the end fails.
    EXPECT_TRUE(RestoreDC(f.DC, 1));
    XFORM now;
    GetWorldTransform(f.DC, &now);
    EXPECT_EQ(now.eDx, 0);
    // The corner (110, 50) is inked only if all three settings are undone: the null pen would draw
    // no edge, the clip ended at column 60, and the shift would move the corner to column 160,
    // outside the image.
    Rectangle(f.DC, 100, 40, 110, 50);
    EXPECT_TRUE(f.Inked(110, 50)) << "the black pen and no clip are back";
    EXPECT_FALSE(RestoreDC(f.DC, -1));
}

TEST(GdiDraw, ClipAndTransformApplyInDevicePixels) {
    TDcFixture f;
    XFORM scale{2, 0, 0, 2, 10, 0};
    ASSERT_TRUE(SetWorldTransform(f.DC, &scale));
    IntersectClipRect(f.DC, 0, 0, 20, 20);  // device (10, 0) - (50, 40)
    RECT r{0, 0, 100, 100};
    HBRUSH brush = CreateSolidBrush(0);
    FillRect(f.DC, &r, brush);
    // The fill would reach device column 210, but the clip leaves columns 10 to 49, which are 40
    // pixels. Row 40 is already outside, as the clip's bottom is exclusive.
    EXPECT_EQ(f.Row(5, 8, 52), "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..");
    EXPECT_FALSE(f.Inked(20, 40));
    POINT p{5, 5};
    LPtoDP(f.DC, &p, 1);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 10);
    XFORM shift{1, 0, 0, 1, 5, 0};
    ASSERT_TRUE(ModifyWorldTransform(f.DC, &shift, MWT_LEFTMULTIPLY));
    p = {5, 5};
    LPtoDP(f.DC, &p, 1);
    // (5 + 5) * 2 + 10 = 30; with the shift applied last it would be 5 * 2 + 10 + 5 = 25.
    EXPECT_EQ(p.x, 30) << "the shift applies before the scale";
    // A matrix of zeros has no inverse, so it is refused.
    XFORM singular{0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(SetWorldTransform(f.DC, &singular));
    DeleteBrush(brush);
}

TEST(GdiDraw, DeletedOrNilContextsFailWithInvalidHandle) {
    gfx::TImageSurface image(4, 4);
    HDC dc = CreateImageDC(&image);
    EXPECT_TRUE(IsValidDC(dc));
    DeleteDC(dc);
    EXPECT_FALSE(IsValidDC(dc));
    // The last error is cleared before each failing call, so the code read afterwards must come
    // from that call.
    rtl::SetLastError(0);
    EXPECT_EQ(SaveDC(dc), 0);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
    rtl::SetLastError(0);
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
    try {
        // This raises from the error LineTo has just left, so no other call that sets the last
        // error may come between. FAIL is reached only if nothing is raised.
        rtl::RaiseLastOSError();
        FAIL();
    } catch (const rtl::EOSError& e) {
        EXPECT_EQ(e.ErrorCode, 6);
        EXPECT_NE(e.Message().find(u"The handle is invalid."), rtl::UString::npos);
    }
    // Stock objects are shared and cannot be deleted.
    EXPECT_FALSE(DeletePen(GetStockPen(BLACK_PEN)));
}

}  // namespace

namespace {

TEST(GdiDraw, MemoryContextsDrawOnTheSelectedBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(Rectangle(dc, 0, 0, 4, 4)) << "no bitmap: dropped, not an error";
    HBITMAP a = CreateCompatibleBitmap(dc, 8, 8), b = CreateCompatibleBitmap(dc, 8, 8);
    // SelectBitmap returns the bitmap selected before, which is null for a new memory context.
    EXPECT_EQ(SelectBitmap(dc, a), nullptr);
    RECT r{0, 0, 2, 2};
    FillRect(dc, &r, GetStockBrush(BLACK_BRUSH));
    EXPECT_EQ(a->Image->Pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(SelectBitmap(dc, b), a);
    // The new bitmap starts as zeros and still is: the fill reached only the bitmap selected at
    // the time.
    EXPECT_EQ(b->Image->Pixel(1, 1), 0u);
    EXPECT_FALSE(DeleteBitmap(b)) << "still selected";
    SelectBitmap(dc, a);
    EXPECT_TRUE(DeleteBitmap(b));
    gfx::TImageSurface image(2, 2);
    HDC other = CreateImageDC(&image);
    EXPECT_EQ(SelectBitmap(other, a), nullptr) << "only memory contexts take bitmaps";
    DeleteDC(other);
    // Deleting the context releases the bitmap selected in it, so the bitmap can be deleted only
    // afterwards.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteBitmap(a)) << "freed with its context";
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
}

TEST(GdiDraw, PathsRecordDevicePointsWithTheirTypes) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 20, 20);
    SelectBitmap(dc, bmp);
    XFORM shift{1, 0, 0, 1, 100, 0};
    SetWorldTransform(dc, &shift);
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "no path ended yet";
    ASSERT_TRUE(BeginPath(dc));
    MoveToEx(dc, 1, 1, nullptr);
    LineTo(dc, 5, 1);
    const POINT bez[3] = {{6, 1}, {7, 2}, {7, 3}};
    PolyBezierTo(dc, bez, 3);
    // Closing adds no point; it sets PT_CLOSEFIGURE on the last one, here the end of the Bézier.
    CloseFigure(dc);
    Rectangle(dc, 0, 10, 4, 14);
    const POINT drawn[2] = {{2, 2}, {3, 3}};
    const BYTE kinds[2] = {PT_MOVETO, PT_LINETO | PT_CLOSEFIGURE};
    ASSERT_TRUE(PolyDraw(dc, drawn, kinds, 2));
    ASSERT_TRUE(EndPath(dc));
    EXPECT_EQ(bmp->Image->Pixel(101 - 100, 1), 0u) << "recording draws nothing";
    // Called with a size of 0, GetPath returns only the number of points, which sizes the arrays.
    // The 11 are 1 move, 1 line end and 3 Bézier points, then 4 for the rectangle and 2 from
    // PolyDraw.
    const int32_t n = GetPath(dc, nullptr, nullptr, 0);
    ASSERT_EQ(n, 11);
    std::vector<POINT> pts(static_cast<size_t>(n));
    std::vector<BYTE> types(static_cast<size_t>(n));
    ASSERT_EQ(GetPath(dc, pts.data(), types.data(), n), n);
    const BYTE want[11] = {PT_MOVETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE,
                           PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE,
                           PT_MOVETO, PT_LINETO | PT_CLOSEFIGURE};
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(types[size_t(i)], want[i]) << i;
    EXPECT_EQ(pts[0].x, 101) << "device coordinates";
    // Point 6 is the second corner of the rectangle: logical (4, 10) moved by the shift of 100.
    EXPECT_EQ(pts[6].x, 104);
    EXPECT_EQ(pts[6].y, 10);
    EXPECT_FALSE(EndPath(dc)) << "nothing open";
    // A Bézier without its three points is refused whole.
    const BYTE broken[2] = {PT_MOVETO, PT_BEZIERTO};
    BeginPath(dc);
    EXPECT_FALSE(PolyDraw(dc, drawn, broken, 2));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
    // The refused PolyDraw leaves the path open, and AbortPath discards it.
    AbortPath(dc);
    // Once the context is gone, adding to its path fails with an invalid handle.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteBitmap(bmp));
    EXPECT_FALSE(LineTo(dc, 1, 1));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
