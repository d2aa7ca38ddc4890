// A GDI+ graphics made on a device context draws under the context's world
// transform and clip of the moment, on pixels and on metafile records alike.
#include <gtest/gtest.h>
#include "gdi/draw.h"
#include "gdiplus/gdiplus.h"

using namespace qmt;
using namespace qmt::gdi;
using namespace qmt::gdiplus;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;

RECT Ink(const gfx::TImageSurface& S) {
    RECT r{S.Width(), S.Height(), 0, 0};
    for (int32_t y = 0; y < S.Height(); ++y)
        for (int32_t x = 0; x < S.Width(); ++x)
            if (S.Pixel(x, y) != kWhite) {
                r.left = std::min(r.left, x), r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

// Sets the transform (a translation by 30, 40) and a clip cutting at x = 35,
// then fills a 10 x 10 square at the origin through GDI+.
void DrawSquare(HDC DC) {
    XFORM t;
    t.eDx = 30, t.eDy = 40;
    SetWorldTransform(DC, &t);
    IntersectClipRect(DC, 0, 0, 5, 100);  // logical: device x 30..35
    TGPGraphics g(DC);
    TGPMatrix m;
    g.GetTransform(&m);
    EXPECT_TRUE(m.IsIdentity()) << "the graphics' own transform starts as the identity";
    const TGPSolidBrush red(kRed);
    g.FillRectangle(&red, 0, 0, 10, 10);
    // Resetting the graphics' transform and clip keeps the context's.
    g.TranslateTransform(100, 0);
    g.ResetTransform();
    g.ResetClip();
    g.FillRectangle(&red, 0, 20, 10, 10);
}

TEST(GdiGdiPlus, GraphicsOnAContextDrawUnderItsTransformAndClip) {
    gfx::TImageSurface image(120, 100);
    image.Clear(kWhite);
    HDC dc = CreateImageDC(&image);
    DrawSquare(dc);
    const RECT ink = Ink(image);
    EXPECT_EQ(ink.left, 30);
    EXPECT_EQ(ink.top, 40);
    EXPECT_EQ(ink.right, 35);
    EXPECT_EQ(ink.bottom, 70);
    EXPECT_EQ(image.Pixel(32, 45), kRed);
    EXPECT_EQ(image.Pixel(32, 55), kWhite);
    // What the graphics does is its own: the context's transform is untouched.
    XFORM t;
    GetWorldTransform(dc, &t);
    EXPECT_EQ(t.eDx, 30);
    DeleteDC(dc);
}

TEST(GdiGdiPlus, GraphicsOnAMetafileContextRecordTheSamePlaces) {
    HDC meta = CreateEnhMetaFileSized({0, 0, 120 * 2540 / 96, 100 * 2540 / 96}, 120, 100);
    ASSERT_NE(meta, nullptr);
    DrawSquare(meta);
    // GDI drawing after the graphics is gone is not clipped by the graphics' clip.
    ModifyWorldTransform(meta, nullptr, MWT_IDENTITY);
    SelectClipRgn(meta, nullptr);
    HBRUSH brush = CreateSolidBrush(0x0000FF);
    RECT r{100, 0, 110, 10};
    FillRect(meta, &r, brush);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    ASSERT_NE(emf, nullptr);
    gfx::TImageSurface image(120, 100);
    image.Clear(kWhite);
    HDC out = CreateImageDC(&image);
    RECT dest{0, 0, 120, 100};
    ASSERT_TRUE(PlayEnhMetaFile(out, emf, &dest));
    EXPECT_EQ(image.Pixel(32, 45), kRed);
    EXPECT_EQ(image.Pixel(37, 45), kWhite);
    EXPECT_EQ(image.Pixel(32, 65), kRed);
    EXPECT_EQ(image.Pixel(32, 55), kWhite);
    EXPECT_EQ(image.Pixel(105, 5), kRed);
    DeleteDC(out);
    DeleteEnhMetaFile(emf);
    DeleteBrush(brush);
}

}  // namespace
