// Pattern brushes, gradient fills, dashed pens, arc directions, pixel
// transfers under the world transform and the clip, and objects selected
// and deleted by their handles.
#include <gtest/gtest.h>
#include <cstring>
#include "gdi/draw.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// A white surface with its own context. The destructor deletes the context while the image still
// exists.
struct TDcFixture {
    gfx::TImageSurface Image{120, 80};
    HDC DC = nullptr;
    TDcFixture() {
        Image.Clear(kWhite);
        DC = CreateImageDC(&Image);
    }
    ~TDcFixture() { DeleteDC(DC); }
    std::string Row(int32_t y, int32_t x0, int32_t x1) const {
        std::string s;
        // White counts as untouched, so the white pixels of a pattern read as gaps.
        for (int32_t x = x0; x < x1; ++x) s += Image.Pixel(x, y) != kWhite ? 'x' : '.';
        return s;
    }
};

TEST(GdiFills, PatternBrushesTileFromTheBrushOrigin) {
    // A 2 x 1 pattern: black, then white.
    HBITMAP bits = CreateCompatibleBitmap(nullptr, 2, 1);
    bits->Image->SetPixel(0, 0, kBlack);
    bits->Image->SetPixel(1, 0, kWhite);
    HBRUSH brush = CreatePatternBrush(bits);
    ASSERT_NE(brush, nullptr);
    DeleteBitmap(bits);  // the brush keeps its own copy
    struct TCase {
        int32_t OriginX;
        const char* Row;
    };
    // The pattern repeats from the origin, not from the rectangle. Column 10 is an even distance
    // from origin 0 and takes the black pixel; from origin 1 the distance is 9, which takes the
    // white one.
    for (const TCase& c : {TCase{0, "x.x.x."}, TCase{1, ".x.x.x"}}) {
        TDcFixture f;
        SetBrushOrgEx(f.DC, c.OriginX, 0, nullptr);
        RECT r{10, 10, 16, 12};
        FillRect(f.DC, &r, brush);
        EXPECT_EQ(f.Row(10, 10, 16), c.Row);
        // Row 12 is the exclusive bottom of the rectangle and stays white.
        EXPECT_EQ(f.Row(12, 10, 16), "......");
        // The same through a path fill, under a clip.
        SelectBrush(f.DC, brush);
        IntersectClipRect(f.DC, 0, 0, 40, 80);
        BeginPath(f.DC);
        // Between BeginPath and EndPath the rectangle is only recorded; FillPath then paints it
        // with the selected brush.
        Rectangle(f.DC, 30, 20, 50, 30);
        EndPath(f.DC);
        FillPath(f.DC);
        // The clip ends the 30 to 50 rectangle at column 40, leaving the ten columns 30 to 39
        // between two blank ones on each side.
        EXPECT_EQ(f.Row(25, 28, 42), std::string("..") + (c.OriginX ? ".x.x.x.x.x" : "x.x.x.x.x.") + "..");
        // Both rounds share the brush, so it is taken out of this context before the context goes
        // and the brush is deleted after the loop.
        SelectBrush(f.DC, GetStockBrush(WHITE_BRUSH));
    }
    DeleteBrush(brush);
    EXPECT_EQ(CreatePatternBrush(nullptr), nullptr);
}

TEST(GdiFills, GradientRectanglesRunAlongTheirAxisOpaque) {
    TDcFixture f;
    TRIVERTEX v[2];
    // Vertex colours have 16 bits per channel, and the upper byte is what reaches the pixel:
    // 0xFF00 gives 0xFF.
    v[0].x = 10, v[0].y = 10, v[0].Red = 0xFF00;
    v[1].x = 20, v[1].y = 30, v[1].Blue = 0xFF00;
    // The rectangle names two vertices by index as opposite corners. Right and bottom are
    // exclusive, so it covers columns 10 to 19 and rows 10 to 29.
    GRADIENT_RECT r{0, 1};
    ASSERT_TRUE(GradientFill(f.DC, v, 2, &r, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(f.Image.Pixel(10, 15), 0xFFFF0000u) << "the first column has the first colour";
    EXPECT_EQ(f.Image.Pixel(10, 29), 0xFFFF0000u) << "columns are uniform";
    EXPECT_EQ(f.Row(9, 8, 22), "..............");
    EXPECT_EQ(f.Row(15, 8, 22), "..xxxxxxxxxx..");
    EXPECT_EQ(f.Image.Pixel(19, 15), 0xFF0000FFu) << "the last column has the last colour";
    // Ten columns make nine steps from the first colour to the last. Column 15 is five steps in,
    // so red is 255 * 4/9 = 113 and blue is 255 * 5/9 = 142.
    const uint32_t mid = f.Image.Pixel(15, 15);
    EXPECT_EQ(mid >> 24, 0xFFu);
    EXPECT_NEAR(int((mid >> 16) & 0xFF), 113, 2);  // 4/9 of the way
    EXPECT_NEAR(int(mid & 0xFF), 142, 2);
    // Vertical: rows uniform, the first row in the first colour.
    ASSERT_TRUE(GradientFill(f.DC, v, 2, &r, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(f.Image.Pixel(12, 10), 0xFFFF0000u);
    // The horizontal fill had left this pixel blue, so red here shows that the vertical fill
    // replaced it.
    EXPECT_EQ(f.Image.Pixel(19, 10), 0xFFFF0000u);
    EXPECT_EQ(f.Image.Pixel(12, 29), 0xFF0000FFu);
    // Under a clip only the clipped part changes.
    TDcFixture g;
    IntersectClipRect(g.DC, 0, 0, 15, 80);
    GradientFill(g.DC, v, 2, &r, 1, GRADIENT_FILL_RECT_H);
    // The clip at 15 leaves columns 10 to 14. The gradient itself still belongs to the whole
    // rectangle.
    EXPECT_EQ(g.Row(15, 8, 22), "..xxxxx.......");
    // Bad indices draw nothing and fail.
    GRADIENT_RECT bad{0, 2};
    // Only vertices 0 and 1 are passed, so index 2 is out of range.
    EXPECT_FALSE(GradientFill(g.DC, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GdiFills, GradientTrianglesCoverTheirPixelCentres) {
    TDcFixture f;
    // The colours are left at their initial values, and the triangle is expected to come out
    // opaque black.
    TRIVERTEX v[3];
    v[0].x = 10, v[0].y = 10;
    v[1].x = 50, v[1].y = 10;
    v[2].x = 10, v[2].y = 50;
    GRADIENT_TRIANGLE t{0, 1, 2};
    ASSERT_TRUE(GradientFill(f.DC, v, 3, &t, 1, GRADIENT_FILL_TRIANGLE));
    EXPECT_EQ(f.Image.Pixel(11, 11), kBlack);
    // The slanted side runs along x + y = 60. The point (45, 45) sums to 90 and lies outside,
    // while (11, 11) sums to 22 and lies inside.
    EXPECT_EQ(f.Image.Pixel(45, 45), kWhite) << "outside the hypotenuse";
    EXPECT_EQ(f.Row(9, 8, 14), "......");
}

TEST(GdiFills, DashedPensLeaveGaps) {
    struct TCase {
        int32_t Style;
        const char* Start;  // the first 30 pixels of a horizontal line
    };
    // The pattern starts with the line at column 10. A dash is 18 pixels on and 6 off, a dot 3 and
    // 3, and dash-dot 9 on, 6 off, 3 on, 6 off, which repeats after 24.
    const TCase cases[] = {
        {PS_SOLID, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {PS_DASH, "xxxxxxxxxxxxxxxxxx......xxxxxx"},
        {PS_DOT, "xxx...xxx...xxx...xxx...xxx..."},
        {PS_DASHDOT, "xxxxxxxxx......xxx......xxxxxx"},
    };
    for (const TCase& c : cases) {
        TDcFixture f;
        HPEN pen = CreatePen(c.Style, 1, 0);
        SelectPen(f.DC, pen);
        MoveToEx(f.DC, 10, 20, nullptr);
        LineTo(f.DC, 100, 20);
        EXPECT_EQ(f.Row(20, 10, 40), c.Start) << c.Style;
        SelectPen(f.DC, GetStockPen(BLACK_PEN));
        DeletePen(pen);
    }
    // A user style through ExtCreatePen, and the pattern running on round a rectangle's corner.
    TDcFixture f;
    LOGBRUSH lb;
    // User style lengths alternate between drawn and skipped pixels: two on, one off.
    const DWORD style[2] = {2, 1};
    HPEN pen = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 2, style);
    ASSERT_NE(pen, nullptr);
    SelectPen(f.DC, pen);
    SelectBrush(f.DC, GetStockBrush(NULL_BRUSH));
    MoveToEx(f.DC, 10, 30, nullptr);
    LineTo(f.DC, 30, 30);
    EXPECT_EQ(f.Row(30, 10, 22), "xx.xx.xx.xx.");
    Rectangle(f.DC, 40, 40, 46, 50);
    // The top edge starts the pattern at the left corner. Columns 40 to 46 are positions 0 to 6 of
    // a period of 3, so 42 and 45 are gaps and the corner at 46 is drawn.
    EXPECT_EQ(f.Row(40, 40, 47), "xx.xx.x");
    SelectPen(f.DC, GetStockPen(BLACK_PEN));
    DeleteObject(pen);
    // Bad styles are refused.
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 0, nullptr), nullptr);
    // A cosmetic pen is one pixel wide, so a width of 3 is refused.
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 3, &lb, 0, nullptr), nullptr);
}

TEST(GdiFills, ArcDirectionChoosesTheSideOfTheEllipse) {
    // From the right end to the left end of a circle: counter-clockwise on
    // screen goes over the top, clockwise under the bottom.
    struct TCase {
        int32_t Direction;
        bool Top;
    };
    for (const TCase& c : {TCase{AD_COUNTERCLOCKWISE, true}, TCase{AD_CLOCKWISE, false}}) {
        TDcFixture f;
        // The call returns the direction set before. Each round has a new context, so that is the
        // counter-clockwise default both times.
        EXPECT_EQ(SetArcDirection(f.DC, c.Direction), AD_COUNTERCLOCKWISE);
        MoveToEx(f.DC, 0, 40, nullptr);
        // The box gives a circle of radius 20 around (40, 40). The arc runs from (60, 40) to (20,
        // 40), so its halfway point is (40, 20) over the top or (40, 60) under the bottom.
        ASSERT_TRUE(ArcTo(f.DC, 20, 20, 60, 60, 60, 40, 20, 40));
        EXPECT_EQ(f.Image.Pixel(40, 20) != kWhite, c.Top) << c.Direction;
        EXPECT_EQ(f.Image.Pixel(40, 60) != kWhite, !c.Top) << c.Direction;
        // ArcTo first draws a line from the current position (0, 40) to the start of the arc,
        // which passes through (10, 40).
        EXPECT_NE(f.Image.Pixel(10, 40), kWhite) << "joined from the current position";
        POINT at;
        MoveToEx(f.DC, 0, 0, &at);
        // The current position moves to the end of the arc.
        EXPECT_EQ(at.x, 20);
        EXPECT_EQ(at.y, 40);
    }
    TDcFixture f;
    // An unknown direction returns 0, which is neither of the valid directions.
    EXPECT_EQ(SetArcDirection(f.DC, 7), 0);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GdiFills, TransfersFollowTheWorldTransformAndTheClip) {
    // A 4 x 4 source of opaque red.
    HDC src = CreateCompatibleDC(nullptr);
    HBITMAP bits = CreateCompatibleBitmap(nullptr, 4, 4);
    bits->Image->Clear(0xFFFF0000u);
    // Only a memory context takes a bitmap, and through it the bitmap becomes the source of the
    // transfers.
    SelectBitmap(src, bits);
    struct TCase {
        const char* Name;
        XFORM World;
        RECT Clip;  // device; empty: none
        const char* Row;  // row 21, columns 8..24
    };
    // A new XFORM is the identity, so the cases set only the fields that differ.
    XFORM id, shift, twice;
    shift.eDx = 2;
    twice.eM11 = 2, twice.eM22 = 2;
    const TCase cases[] = {
        {"plain", id, {}, "..xxxx.........."},
        {"shifted", shift, {}, "....xxxx........"},
        {"scaled", twice, {}, "..xxxxxxxx......"},
        {"clipped", id, {0, 0, 12, 80}, "..xx............"},
    };
    for (const TCase& c : cases) {
        // The source is opaque and the sizes are equal, so the plain copy, the stretch and the
        // blend must all leave the same pixels.
        for (int kind = 0; kind < 3; ++kind) {
            TDcFixture f;
            SetWorldTransform(f.DC, &c.World);
            // A right edge of 0 stands for no clip. The call takes logical units, which match the
            // device values in the table because the one clipped case uses the identity.
            if (c.Clip.right) IntersectClipRect(f.DC, c.Clip.left, c.Clip.top, c.Clip.right, c.Clip.bottom);
            // The scaled case halves the position so that it still starts at device (10, 20): 5 *
            // 2 and 10 * 2. Its 4 pixels then cover 8 columns.
            const int32_t x = c.World.eM11 == 2 ? 5 : 10, y = c.World.eM11 == 2 ? 10 : 20;
            BOOL done = 0;
            if (kind == 0) done = BitBlt(f.DC, x, y, 4, 4, src, 0, 0, SRCCOPY);
            if (kind == 1) done = StretchBlt(f.DC, x, y, 4, 4, src, 0, 0, 4, 4, SRCCOPY);
            if (kind == 2) done = AlphaBlend(f.DC, x, y, 4, 4, src, 0, 0, 4, 4, BLENDFUNCTION{});
            ASSERT_TRUE(done) << c.Name << kind;
            EXPECT_EQ(f.Row(21, 8, 8 + int32_t(std::strlen(c.Row))), c.Row) << c.Name << " " << kind;
        }
    }
    // Half the constant alpha blends half the colour over white.
    TDcFixture f;
    BLENDFUNCTION half;
    // 128 of 255 leaves white's blue channel at 255 - 128 = 127. Red stays at 255 because both
    // colours have it in full.
    half.SourceConstantAlpha = 128;
    AlphaBlend(f.DC, 0, 0, 4, 4, src, 0, 0, 4, 4, half);
    const uint32_t p = f.Image.Pixel(1, 1);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int(p & 0xFF), 127, 2);
    EXPECT_EQ((p >> 16) & 0xFF, 0xFFu);
    // The context goes first, since a bitmap still selected in one cannot be deleted.
    DeleteDC(src);
    DeleteBitmap(bits);
}

TEST(GdiFills, ObjectsAreSelectedAndDeletedByTheirHandles) {
    TDcFixture f;
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HBRUSH brush = CreateSolidBrush(0x00FF00);
    // For pens and brushes SelectObject returns the object selected before, here the stock objects
    // a new context starts with.
    EXPECT_EQ(SelectObject(f.DC, pen), static_cast<HGDIOBJ>(GetStockPen(BLACK_PEN)));
    EXPECT_EQ(SelectObject(f.DC, brush), static_cast<HGDIOBJ>(GetStockBrush(WHITE_BRUSH)));
    Rectangle(f.DC, 10, 10, 20, 20);
    // The pen paints the edge column 10 and the brush the inside, which shows that both kinds were
    // selected side by side.
    EXPECT_EQ(f.Image.Pixel(10, 15), 0xFFFF0000u);
    EXPECT_EQ(f.Image.Pixel(15, 15), 0xFF00FF00u);
    HRGN clip = CreateRectRgn(0, 0, 30, 30);
    // A region is the exception: the call returns the kind of region as a number in a handle, not
    // the region before.
    EXPECT_EQ(SelectObject(f.DC, clip), reinterpret_cast<HGDIOBJ>(intptr_t(SIMPLEREGION)));
    SelectObject(f.DC, GetStockPen(BLACK_PEN));
    SelectObject(f.DC, GetStockBrush(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    // The region was never selected out, yet it can be deleted, unlike a selected bitmap.
    EXPECT_TRUE(DeleteObject(clip));
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bits = CreateCompatibleBitmap(nullptr, 2, 2);
    EXPECT_EQ(SelectObject(mem, bits), nullptr) << "no bitmap before";
    EXPECT_FALSE(DeleteObject(bits)) << "still selected";
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bits));
    EXPECT_EQ(GetDeviceCaps(f.DC, SHADEBLENDCAPS), SB_CONST_ALPHA | SB_PIXEL_ALPHA);
}

TEST(GdiFills, ShapesDrawUnderTurningTransforms) {
    // A quarter turn: logical (x, y) lands at device (100 - y, x).
    XFORM quarter;
    // A point maps to x * eM11 + y * eM21 + eDx and x * eM12 + y * eM22 + eDy, which gives 100 - y
    // and x here.
    quarter.eM11 = 0, quarter.eM12 = 1, quarter.eM21 = -1, quarter.eM22 = 0, quarter.eDx = 100;
    TDcFixture f;
    ASSERT_TRUE(SetWorldTransform(f.DC, &quarter));
    HBRUSH brush = CreateSolidBrush(0);
    RECT r{10, 10, 30, 20};
    ASSERT_TRUE(FillRect(f.DC, &r, brush));
    // Logical y from 10 to 20 becomes device columns 80 to 89, and logical x from 10 to 30 becomes
    // rows 10 to 29.
    EXPECT_EQ(f.Row(20, 78, 92), "..xxxxxxxxxx..");
    EXPECT_NE(f.Image.Pixel(85, 10), kWhite);
    EXPECT_EQ(f.Image.Pixel(85, 31), kWhite);
    // An eighth of a turn: rectangles and ellipses still draw, filled and outlined.
    XFORM eighth;
    // These are the cosine and sine of 45 degrees, so the shapes turn without changing size.
    eighth.eM11 = 0.70710678f, eighth.eM12 = 0.70710678f, eighth.eM21 = -0.70710678f, eighth.eM22 = 0.70710678f;
    eighth.eDx = 60;
    for (int shape = 0; shape < 2; ++shape) {
        TDcFixture g;
        SetWorldTransform(g.DC, &eighth);
        SelectBrush(g.DC, brush);
        ASSERT_TRUE(shape ? Ellipse(g.DC, 10, 10, 50, 40) : Rectangle(g.DC, 10, 10, 50, 40));
        // The centre (30, 25) lands at (60 + (30 - 25) * 0.707, (30 + 25) * 0.707).
        EXPECT_EQ(g.Image.Pixel(63, 38), kBlack) << shape;
        // The leftmost corner of the turned rectangle is (10, 40), at device column 60 - 30 *
        // 0.707 = 39, so column 5 is far outside.
        EXPECT_EQ(g.Image.Pixel(5, 5), kWhite) << shape;
    }
    SelectBrush(f.DC, GetStockBrush(WHITE_BRUSH));
    DeleteBrush(brush);
}

TEST(GdiFills, DashedPensDashRoundedOutlines) {
    // The two outlines differ only in their pen, so the solid one gives the pixel count that the
    // dotted one is measured against.
    TDcFixture solid, dashed;
    HPEN pen = CreatePen(PS_DOT, 1, 0);
    SelectPen(dashed.DC, pen);
    for (HDC dc : {solid.DC, dashed.DC}) {
        SelectBrush(dc, GetStockBrush(NULL_BRUSH));
        Ellipse(dc, 10, 10, 70, 70);
    }
    int32_t a = 0, b = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            a += solid.Image.Pixel(x, y) != kWhite;
            b += dashed.Image.Pixel(x, y) != kWhite;
        }
    // Dots are 3 on and 3 off, about half of the outline. The limits of one and two thirds leave
    // room for how the pattern falls on the curve.
    EXPECT_GT(b, a / 3);
    EXPECT_LT(b, a * 2 / 3) << "dots cover about half of the outline";
    SelectPen(dashed.DC, GetStockPen(BLACK_PEN));
    DeletePen(pen);
}

TEST(GdiFills, WidePensKeepTheirWidthAcrossSlantedLines) {
    TDcFixture f;
    HPEN pen = CreatePen(PS_SOLID, 4, 0);
    SelectPen(f.DC, pen);
    MoveToEx(f.DC, 10, 20, nullptr);
    LineTo(f.DC, 40, 20);
    std::string across;
    for (int32_t y = 16; y < 26; ++y) across += f.Image.Pixel(25, y) != kWhite ? 'x' : '.';
    // The rows inked are 19 to 22: one above the line's row 20 and two below it.
    EXPECT_EQ(across, "...xxxx...") << "4 pixels across, the extra one below";
    // At 45 degrees a column crosses the band over 4 x sqrt(2) pixels.
    MoveToEx(f.DC, 50, 10, nullptr);
    // The line passes through (75, 35). The first line ends at column 40, so column 75 counts only
    // this one.
    LineTo(f.DC, 100, 60);
    int32_t column = 0;
    for (int32_t y = 0; y < 80; ++y) column += f.Image.Pixel(75, y) != kWhite;
    // 4 * 1.414 = 5.66, so the column holds 5 or 6 whole pixels.
    EXPECT_GE(column, 5);
    EXPECT_LE(column, 6);
    // A figure of segments has round joins: no notch at the corner.
    TDcFixture g;
    SelectPen(g.DC, pen);
    MoveToEx(g.DC, 10, 60, nullptr);
    LineTo(g.DC, 40, 60);
    LineTo(g.DC, 40, 30);
    // This pixel is diagonally outside the corner (40, 60), past the ends of both segments, so
    // only the join can ink it.
    EXPECT_NE(g.Image.Pixel(41, 61), kWhite);
    SelectPen(f.DC, GetStockPen(BLACK_PEN));
    // One pen is selected in both contexts and has to be taken out of each before it is deleted.
    SelectPen(g.DC, GetStockPen(BLACK_PEN));
    DeletePen(pen);
}

TEST(GdiFills, TurnedClipRectanglesClipToTheirPixels) {
    XFORM eighth;
    eighth.eM11 = 0.70710678f, eighth.eM12 = 0.70710678f, eighth.eM21 = -0.70710678f, eighth.eM22 = 0.70710678f;
    eighth.eDx = 60;
    TDcFixture f;
    SetWorldTransform(f.DC, &eighth);
    // The corners of the clip land at about (60, 0), (88, 28), (60, 57) and (32, 28) on the
    // device.
    IntersectClipRect(f.DC, 0, 0, 40, 40);
    // Resetting the transform leaves the clip where it was on the device, so the fill below uses
    // plain pixels and still meets the turned clip.
    ModifyWorldTransform(f.DC, nullptr, MWT_IDENTITY);
    HBRUSH brush = CreateSolidBrush(0);
    RECT all{0, 0, 120, 80};
    FillRect(f.DC, &all, brush);
    // A diamond: the middle of its top edge is in, the corners of its box are not.
    EXPECT_NE(f.Image.Pixel(60, 28), kWhite);
    // At row 5 the diamond reaches only from about column 55 to 65. Columns 35 and 85 are inside
    // its bounding box, so they would be filled if the clip were reduced to that box.
    EXPECT_EQ(f.Image.Pixel(35, 5), kWhite);
    EXPECT_EQ(f.Image.Pixel(85, 5), kWhite);
    DeleteBrush(brush);
}

}  // namespace
