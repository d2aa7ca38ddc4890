// Canvas handles and fonts of the control framework.
#include "vcl/canvas.h"
#include <gtest/gtest.h>
#include "vcl/bitmap.h"
#include "vcl/graphics.h"

using namespace qmt;
using namespace qmt::vcl;

namespace {

TEST(VclFont, SizeAndHeightFollowThePlatformsSignRule) {
    struct TCase {
        int32_t Size;
        int32_t Ppi;
        int32_t Height;
    };
    const TCase cases[] = {{12, 96, -16}, {8, 96, -11}, {10, 120, -17}, {9, 96, -12}};
    for (const TCase& c : cases) {
        TFont f;
        f.SetPixelsPerInch(c.Ppi);
        f.SetSize(c.Size);
        EXPECT_EQ(f.Height(), c.Height) << c.Size << "pt at " << c.Ppi;
        EXPECT_EQ(f.Size(), c.Size);
    }
    TFont cell;
    cell.SetHeight(20);  // a positive height is a cell height: the size comes out negative
    EXPECT_EQ(cell.Size(), -15);
    EXPECT_EQ(TFont().PixelsPerInch(), 96);
}

TEST(VclFont, TheHandleIsRemadeAfterAChange) {
    TFont f;
    f.SetName(u"Arial");
    f.SetHeight(-20);
    gdi::HFONT h = f.Handle();
    EXPECT_EQ(h, f.Handle());
    EXPECT_EQ(h->LogFont().lfHeight, -20);
    f.SetStyle({fsBold, fsItalic});
    gdi::HFONT bold = f.Handle();
    EXPECT_EQ(bold->LogFont().lfWeight, gdi::FW_BOLD);
    EXPECT_EQ(bold->LogFont().lfItalic, 1);
    EXPECT_EQ(gdi::FaceName(bold->LogFont()), u"Arial");
}

TEST(VclCanvas, TheHandleDrawsOnTheBitmapAsItIsNow) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    gdi::HDC dc = b.Canvas()->Handle();
    EXPECT_EQ(dc->Surface(), nullptr);  // no pixels yet
    b.SetSize(4, 3);
    ASSERT_NE(dc->Surface(), nullptr);
    EXPECT_EQ(gdi::GetDeviceCaps(dc, gdi::HORZRES), 4);
    // The context follows the canvas's font as it changes (the old font is freed).
    b.Canvas()->Font()->SetHeight(-30);
    gdi::TEXTMETRICW tm;
    gdi::GetTextMetricsW(dc, &tm);
    EXPECT_GT(tm.tmHeight, 30);
    b.Canvas()->Font()->SetHeight(-10);
    gdi::GetTextMetricsW(dc, &tm);
    EXPECT_LT(tm.tmHeight, 15);
    b.SetSize(8, 8);
    EXPECT_EQ(gdi::GetDeviceCaps(b.Canvas()->Handle(), gdi::VERTRES), 8);
}

}  // namespace

namespace {

TEST(VclCanvas, DeviceDrawingReachesA24BitBitmapsOwnPixels) {
    TBitmap b(3, 2);  // 24-bit
    ASSERT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Canvas()->Surface(), nullptr);  // no 32-bit image of its own
    auto* row = static_cast<uint8_t*>(b.ScanLine(1));
    row[0] = 0x30, row[1] = 0x20, row[2] = 0x10;  // blue, green, red
    gdi::HDC dc = b.Canvas()->Handle();
    ASSERT_NE(dc->Surface(), nullptr);
    EXPECT_EQ(dc->Surface()->Pixel(0, 1), 0xFF102030u);  // what the pixels hold, opaque
    dc->Surface()->SetPixel(2, 0, 0x80800000);           // drawn at half alpha: comes back unpremultiplied
    const auto* top = static_cast<const uint8_t*>(b.ScanLine(0));
    EXPECT_EQ(top[8], 0xFF);
    EXPECT_EQ(top[6], 0x00);
    // Written pixels show in the next drawing.
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 0xAA;
    EXPECT_EQ(dc->Surface()->Pixel(0, 0) & 0xFF, 0xAAu);
}

}  // namespace
