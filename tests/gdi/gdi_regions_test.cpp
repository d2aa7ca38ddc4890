// Regions as rectangle sets, the regions of paths, and drawing clipped by them.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "gdi/draw.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

using TRegion = std::unique_ptr<TGdiRegion, BOOL (*)(HRGN)>;
TRegion Rgn(int32_t l, int32_t t, int32_t r, int32_t b) { return {CreateRectRgn(l, t, r, b), DeleteRgn}; }

// Row y of a region over [x0, x1) as 'x' (inside) and '.'.
std::string RowOf(HRGN R, int32_t y, int32_t x0, int32_t x1) {
    std::string s;
    for (int32_t x = x0; x < x1; ++x) s += PtInRegion(R, x, y) ? 'x' : '.';
    return s;
}

TEST(GdiRegions, CombineModesGiveTheExpectedPixels) {
    struct TCase {
        int32_t Mode;
        const char* Row5;  // columns 0..12 of row 5
        const char* Row1;  // row 1: only A reaches it
        int32_t Kind;
    };
    const TCase cases[] = {
        {RGN_AND, "....xxxx.....", ".............", SIMPLEREGION},
        {RGN_OR, "..xxxxxxxxxx.", "..xxxxxx.....", COMPLEXREGION},
        {RGN_XOR, "..xx....xxxx.", "..xxxxxx.....", COMPLEXREGION},
        {RGN_DIFF, "..xx.........", "..xxxxxx.....", COMPLEXREGION},
        {RGN_COPY, "..xxxxxx.....", "..xxxxxx.....", SIMPLEREGION},
    };
    for (const TCase& c : cases) {
        TRegion a = Rgn(2, 0, 8, 10), b = Rgn(4, 3, 12, 8), out = Rgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out.get(), a.get(), b.get(), c.Mode), c.Kind) << c.Mode;
        EXPECT_EQ(RowOf(out.get(), 5, 0, 13), c.Row5) << c.Mode;
        EXPECT_EQ(RowOf(out.get(), 1, 0, 13), c.Row1) << c.Mode;
        // The bands stay sorted and disjoint.
        const auto& r = out->Rects;
        for (size_t i = 1; i < r.size(); ++i) {
            EXPECT_TRUE(r[i].top >= r[i - 1].bottom || (r[i].top == r[i - 1].top && r[i].left > r[i - 1].right))
                << c.Mode << " rect " << i;
        }
    }
    // Combining into one of the sources, and A XOR A is empty.
    TRegion a = Rgn(0, 0, 5, 5);
    EXPECT_EQ(CombineRgn(a.get(), a.get(), a.get(), RGN_XOR), NULLREGION);
    EXPECT_FALSE(PtInRegion(a.get(), 1, 1));
    EXPECT_EQ(CombineRgn(a.get(), a.get(), nullptr, RGN_AND), ERROR_REGION);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GdiRegions, PathToRegionTakesPixelCentresByTheFillMode) {
    gfx::TImageSurface image(40, 40);
    HDC dc = CreateImageDC(&image);
    EXPECT_EQ(PathToRegion(dc), nullptr) << "no ended path";
    // Two nested squares, the inner one drawn the same way round.
    const auto squares = [&] {
        BeginPath(dc);
        Rectangle(dc, 2, 2, 20, 20);
        Rectangle(dc, 6, 6, 12, 12);
        EndPath(dc);
    };
    squares();
    TRegion alt(PathToRegion(dc), DeleteRgn);
    ASSERT_TRUE(alt);
    EXPECT_EQ(RowOf(alt.get(), 8, 0, 22), "..xxxx......xxxxxxxx..");
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "the path is used up";
    EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
    squares();
    TRegion wind(PathToRegion(dc), DeleteRgn);
    EXPECT_EQ(RowOf(wind.get(), 8, 0, 22), "..xxxxxxxxxxxxxxxxxx..");
    RECT box;
    EXPECT_EQ(GetRgnBox(wind.get(), &box), SIMPLEREGION) << "rows of one span join into one rectangle";
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 20);
    // A triangle: rows narrow toward the apex, pixel centres decide.
    BeginPath(dc);
    POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
    BYTE types[] = {PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE};
    PolyDraw(dc, tri, types, 3);
    EndPath(dc);
    TRegion t(PathToRegion(dc), DeleteRgn);
    EXPECT_TRUE(PtInRegion(t.get(), 0, 0));
    EXPECT_TRUE(PtInRegion(t.get(), 18, 0));
    EXPECT_FALSE(PtInRegion(t.get(), 19, 0));
    EXPECT_FALSE(PtInRegion(t.get(), 10, 10));
    EXPECT_TRUE(PtInRegion(t.get(), 9, 9));
    DeleteDC(dc);
}

TEST(GdiRegions, DrawingHonoursClipRegionsAndClipPaths) {
    gfx::TImageSurface image(40, 40);
    image.Clear(kWhite);
    HDC dc = CreateImageDC(&image);
    const auto inked = [&](int32_t x, int32_t y) { return image.Pixel(x, y) != kWhite; };
    // Clip to a triangle path, then XOR a square out of it.
    BeginPath(dc);
    POINT tri[] = {{0, 0}, {30, 0}, {0, 30}};
    BYTE types[] = {PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE};
    PolyDraw(dc, tri, types, 3);
    EndPath(dc);
    ASSERT_TRUE(SelectClipPath(dc, RGN_COPY));
    TRegion hole = Rgn(2, 2, 6, 6);
    EXPECT_EQ(ExtSelectClipRgn(dc, hole.get(), RGN_XOR), COMPLEXREGION);
    RECT all{0, 0, 40, 40};
    HBRUSH black = GetStockBrush(BLACK_BRUSH);
    FillRect(dc, &all, black);
    EXPECT_TRUE(inked(0, 0));
    EXPECT_TRUE(inked(20, 2));
    EXPECT_FALSE(inked(3, 3)) << "the XORed hole";
    EXPECT_FALSE(inked(20, 20)) << "outside the triangle";
    RECT b;
    EXPECT_EQ(GetClipBox(dc, &b), COMPLEXREGION);
    EXPECT_EQ(b.right, 29) << "row 0 spans centres below x 29.5";
    // AND with a rectangle; SaveDC keeps the clip of the moment.
    const int32_t saved = SaveDC(dc);
    TRegion band = Rgn(0, 10, 40, 12);
    ExtSelectClipRgn(dc, band.get(), RGN_AND);
    image.Clear(kWhite);
    FillRect(dc, &all, black);
    EXPECT_FALSE(inked(0, 0));
    EXPECT_TRUE(inked(0, 10));
    EXPECT_FALSE(inked(25, 10)) << "still cut by the triangle";
    RestoreDC(dc, saved);
    image.Clear(kWhite);
    FillRect(dc, &all, black);
    EXPECT_TRUE(inked(0, 0));
    // Without a path the clip is left alone and the call fails.
    EXPECT_FALSE(SelectClipPath(dc, RGN_AND));
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_COPY), SIMPLEREGION);
    image.Clear(kWhite);
    FillRect(dc, &all, black);
    EXPECT_TRUE(inked(39, 39)) << "the clip is gone";
    DeleteDC(dc);
    EXPECT_EQ(SelectClipPath(dc, RGN_AND), 0);
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
