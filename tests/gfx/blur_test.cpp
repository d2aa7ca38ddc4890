// The box-approximated Gaussian blur.
#include <gtest/gtest.h>
#include "gfx/blur.h"
#include "gfx/context.h"

using namespace qmt::gfx;

namespace {

// Adds up the alpha bytes of the whole surface, so coverage can be compared before and after a
// blur whatever shape it has taken.
int AlphaSum(const TImageSurface& s) {
    int sum = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) sum += int(s.Pixel(x, y) >> 24);
    return sum;
}

TEST(BlurTest, SpreadsSymmetricallyAndKeepsCoverage) {
    TImageSurface s(41, 41);
    TContext c(s);
    c.SetColor(0xFFFFFFFF);
    c.FillRect({18, 18, 23, 23});
    int before = AlphaSum(s);
    GaussianBlur(s, 2);
    // The opaque 5 x 5 square sums to 25 * 255 = 6375, so the integer division allows a drift of
    // 127 for rounding.
    EXPECT_NEAR(AlphaSum(s), before, before / 50);
    EXPECT_LT(s.Pixel(20, 20) >> 24, 255u);
    EXPECT_GT(s.Pixel(20, 14) >> 24, 0u);  // three pixels beyond the edge
    // The square covers 18 to 22 on both axes, so its centre is pixel 20 and rows 14 and 26 lie
    // equally far from it.
    EXPECT_EQ(s.Pixel(20, 14), s.Pixel(20, 26));
    EXPECT_EQ(s.Pixel(14, 20), s.Pixel(20, 14));
    EXPECT_EQ(s.Pixel(2, 2), 0u);
    // Premultiplied values stay valid: no channel above alpha.
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            uint32_t p = s.Pixel(x, y), a = p >> 24;
            EXPECT_LE((p >> 16) & 255, a);
            EXPECT_LE(p & 255, a);
        }
}

TEST(BlurTest, TinyOrInvalidRadiiLeaveTheImageAlone) {
    TImageSurface s(5, 5);
    s.SetPixel(2, 2, 0xFFFFFFFF);
    // NaN compares false with any number, so a guard written as a plain "sigma < limit" would let
    // it through.
    for (double sigma : {0.0, -3.0, 0.1, std::nan("")}) {
        GaussianBlur(s, sigma);
        EXPECT_EQ(s.Pixel(2, 2), 0xFFFFFFFFu) << sigma;
    }
    GaussianBlur(s, 1e9);  // capped, and still bounded by the image
    EXPECT_LT(s.Pixel(2, 2), 0xFFFFFFFFu);
}

}  // namespace
