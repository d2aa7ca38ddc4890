// What device-context calls draw on a metafile context plays back as the
// same pixels they draw on an image.
#include <gtest/gtest.h>
#include <functional>
#include "gfx/context.h"
#include "gdi/draw.h"
#include "gdi/metafile.h"
#include "gdi/text.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::gdi;

namespace {

// Checks that a drawing scene gives the same pixels whether it goes straight to an image, through
// an enhanced metafile that is then played, or onto a raster-engine context. A scene is a callback
// that gets only a device context, so one piece of drawing code serves the three routes. BothWays
// runs it twice and returns both images, Differences compares them, and Inked makes sure there was
// something to compare. The later tests look at clipping instead: a clip recorded with text, a
// clip on the context that plays, and calls on a context already deleted.
constexpr int32_t kW = 160, kH = 120;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using TScene = std::function<void(HDC)>;

// The scene drawn straight onto an image, and recorded then played back.
std::pair<std::unique_ptr<gfx::TImageSurface>, std::unique_ptr<gfx::TImageSurface>> BothWays(const TScene& Scene) {
    // Scene runs twice in here, so it has to create and delete its own objects and leave captured
    // ones as it found them. Both images start white because playback touches only the pixels that
    // the records draw.
    auto direct = std::make_unique<gfx::TImageSurface>(kW, kH);
    direct->Clear(kWhite);
    HDC dc = CreateImageDC(direct.get());
    Scene(dc);
    DeleteDC(dc);
    // The frame is in hundredths of a millimetre, at 96 pixels to an inch of 2540: 160 pixels give
    // 160 * 2540 / 96 = 4233 and 120 give 3175. The pixel size is passed too, and playing into a
    // rectangle of that same size keeps the scale at one to one.
    HDC meta = CreateEnhMetaFileSized({0, 0, kW * 2540 / 96, kH * 2540 / 96}, kW, kH);
    Scene(meta);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    auto played = std::make_unique<gfx::TImageSurface>(kW, kH);
    played->Clear(kWhite);
    HDC out = CreateImageDC(played.get());
    const RECT dest{0, 0, kW, kH};
    EXPECT_TRUE(PlayEnhMetaFile(out, emf, &dest));
    DeleteDC(out);
    DeleteEnhMetaFile(emf);
    return {std::move(direct), std::move(played)};
}

// Counts every differing pixel but prints just the first five, since n is tested before it grows;
// a shifted shape would otherwise flood the log. Both surfaces must be at least kW by kH.
int32_t Differences(const gfx::TImageSurface& A, const gfx::TImageSurface& B) {
    int32_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (A.Pixel(x, y) != B.Pixel(x, y) && n < 5)
                ADD_FAILURE() << x << "," << y << " " << std::hex << A.Pixel(x, y) << " played " << B.Pixel(x, y);
            n += A.Pixel(x, y) != B.Pixel(x, y);
        }
    return n;
}

int32_t Inked(const gfx::TImageSurface& A) {
    int32_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) n += A.Pixel(x, y) != kWhite;
    return n;
}

TEST(GdiReplay, ShapesLinesAndFillsPlayBackPixelForPixel) {
    // A 2 x 2 checkerboard, black on the main diagonal, so a pattern origin that is off by one
    // pixel swaps black and white and shows up as a difference.
    HBITMAP tile = CreateCompatibleBitmap(nullptr, 2, 2);
    tile->Image->SetPixel(0, 0, 0xFF000000u);
    tile->Image->SetPixel(1, 1, 0xFF000000u);
    tile->Image->SetPixel(1, 0, kWhite);
    tile->Image->SetPixel(0, 1, kWhite);
    struct TCase {
        const char* Name;
        TScene Scene;
    };
    const TCase cases[] = {
        {"rectangles and pens",
         [](HDC dc) {
             HPEN pen = CreatePen(PS_SOLID, 3, 0x0000FF);
             HBRUSH brush = CreateSolidBrush(0x00FF00);
             SelectPen(dc, pen);
             SelectBrush(dc, brush);
             Rectangle(dc, 10, 10, 60, 40);
             RECT r{70, 10, 100, 30};
             FillRect(dc, &r, brush);
             // Stock objects go back in before the deletes, because GDI does not delete a pen or
             // brush that is still selected in a context.
             SelectPen(dc, GetStockPen(BLACK_PEN));
             SelectBrush(dc, GetStockBrush(WHITE_BRUSH));
             DeletePen(pen);
             DeleteBrush(brush);
         }},
        {"ellipses, round rectangles and dashed lines",
         [](HDC dc) {
             HPEN pen = CreatePen(PS_DASH, 1, 0x800000);
             SelectPen(dc, pen);
             Ellipse(dc, 10, 50, 70, 100);
             RoundRect(dc, 80, 50, 150, 110, 20, 20);
             MoveToEx(dc, 5, 115, nullptr);
             LineTo(dc, 155, 105);
             SelectPen(dc, GetStockPen(BLACK_PEN));
             DeletePen(pen);
         }},
        {"transform, clip path and gradient",
         [](HDC dc) {
             XFORM t;
             // Doubles and shifts by 5: the ellipse's box of 60 x 50 lands on device x 5..125 and
             // y 5..105. The gradient reaches logical 70, 60, beyond the ellipse on the right and
             // below, so the clip path shapes the visible edge there.
             t.eM11 = 2, t.eM22 = 2, t.eDx = 5, t.eDy = 5;
             SetWorldTransform(dc, &t);
             BeginPath(dc);
             Ellipse(dc, 0, 0, 60, 50);
             EndPath(dc);
             SelectClipPath(dc, RGN_AND);
             TRIVERTEX v[2];
             // Vertex channels are 16 bits wide, so 0xFF00 is full strength. The fill runs from
             // red at the top vertex to green at the bottom one.
             v[0].x = 0, v[0].y = 0, v[0].Red = 0xFF00;
             v[1].x = 70, v[1].y = 60, v[1].Green = 0xFF00;
             GRADIENT_RECT g{0, 1};
             GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
         }},
        {"pattern brush and blits",
         [&](HDC dc) {
             HBRUSH pattern = CreatePatternBrush(tile);
             RECT r{10, 10, 50, 50};
             FillRect(dc, &r, pattern);
             // The brush is gone before the metafile is even closed, so playback cannot lean on
             // the handle and the recording has to carry the pattern itself.
             DeleteBrush(pattern);
             HDC src = CreateCompatibleDC(nullptr);
             HBITMAP bits = CreateCompatibleBitmap(nullptr, 8, 8);
             bits->Image->Clear(0xFF3366CCu);
             SelectBitmap(src, bits);
             // Enlarges 8 x 8 to 32 x 16, four times across and twice down. The source has a
             // single colour, so the way pixels are interpolated does not affect the outcome.
             StretchBlt(dc, 60, 10, 32, 16, src, 0, 0, 8, 8, SRCCOPY);
             BLENDFUNCTION half;
             // 128 of 255 is about half: the source's red of 0x33 (51) over white comes out near
             // 153.
             half.SourceConstantAlpha = 128;
             AlphaBlend(dc, 100, 40, 20, 20, src, 0, 0, 8, 8, half);
             // The context goes first because the bitmap is still selected in it.
             DeleteDC(src);
             DeleteBitmap(bits);
         }},
    };
    for (const TCase& c : cases) {
        auto [direct, played] = BothWays(c.Scene);
        // Two blank images would compare equal, so the scene must have drawn more than 50 pixels
        // for the comparison to mean anything.
        EXPECT_GT(Inked(*direct), 50) << c.Name;
        EXPECT_EQ(Differences(*direct, *played), 0) << c.Name;
        // The same calls on a context over a raster-engine target (what a
        // printer's page is) give the same pixels as well.
        gfx::TImageSurface target(kW, kH);
        target.Clear(kWhite);
        {
            // The block ends the page before the target is compared, and within it the device
            // context is deleted before the page it draws on.
            gfx::TContext page(target);
            HDC dc = CreateContextDC(&page);
            RECT box;
            GetClipBox(dc, &box);
            EXPECT_EQ(box.right, kW);
            EXPECT_EQ(box.bottom, kH);
            c.Scene(dc);
            DeleteDC(dc);
        }
        EXPECT_EQ(Differences(*direct, target), 0) << c.Name << " on a target";
    }
    // Deleted only after the loop, since the pattern scene captures the tile by reference and uses
    // it on each of its three runs.
    DeleteBitmap(tile);
}

TEST(GdiReplay, TextUnderAClipPlaysBackInsideIt) {
    auto [direct, played] = BothWays([](HDC dc) {
        SetBkMode(dc, TRANSPARENT);
        // DT_NOCLIP stops DrawTextW from cutting at its own rectangle, which leaves the context's
        // clip at x = 40 as the limit for words that start at x = 10.
        IntersectClipRect(dc, 0, 0, 40, kH);
        RECT r{10, 10, 150, 60};
        DrawTextW(dc, u"Clipped words", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    });
    EXPECT_GT(Inked(*played), 20);
    // ASSERT ends the test at the first stray pixel; EXPECT could report thousands.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 40; x < kW; ++x) ASSERT_EQ(played->Pixel(x, y), kWhite) << x << "," << y;
    EXPECT_GT(Inked(*direct), 20);
}

TEST(GdiReplay, PlayingHonoursTheClipOfTheTargetContext) {
    HDC meta = CreateEnhMetaFileSized({0, 0, kW * 2540 / 96, kH * 2540 / 96}, kW, kH);
    HBRUSH brush = CreateSolidBrush(0);
    RECT all{0, 0, kW, kH};
    FillRect(meta, &all, brush);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    gfx::TImageSurface image(kW, kH);
    image.Clear(kWhite);
    HDC dc = CreateImageDC(&image);
    IntersectClipRect(dc, 10, 10, 20, 20);
    ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &all));
    // The metafile fills the whole page, so only the 10 x 10 clip limits the ink: 100 pixels.
    EXPECT_EQ(Inked(image), 100);
    // Onto another metafile: the pixels arrive there too.
    HDC second = CreateEnhMetaFileSized({0, 0, kW * 2540 / 96, kH * 2540 / 96}, kW, kH);
    IntersectClipRect(second, 0, 0, 30, 30);
    ASSERT_TRUE(PlayEnhMetaFile(second, emf, &all));
    HENHMETAFILE twice = CloseEnhMetaFile(second);
    image.Clear(kWhite);
    // Drops the earlier 10 x 10 clip. The 30 x 30 = 900 pixels counted below can then come only
    // from the clip that was in force while the second metafile was recorded.
    SelectClipRgn(dc, nullptr);
    ASSERT_TRUE(PlayEnhMetaFile(dc, twice, &all));
    EXPECT_EQ(Inked(image), 900);
    DeleteDC(dc);
    // Deleting twice has to fail with an error, and so do playing and text metrics on the same
    // stale handle.
    DeleteDC(dc) ? ADD_FAILURE() << "a deleted context" : SUCCEED();
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(PlayEnhMetaFile(dc, emf, &all));
    TEXTMETRICW tm;
    EXPECT_FALSE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(rtl::GetLastError(), ERROR_INVALID_HANDLE);
    DeleteEnhMetaFile(emf);
    DeleteEnhMetaFile(twice);
    DeleteBrush(brush);
}

}  // namespace
