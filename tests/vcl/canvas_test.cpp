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
