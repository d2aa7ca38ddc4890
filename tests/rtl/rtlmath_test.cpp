/*
 * Fixes the rounding rules of the math helpers: which way halves go, how values beyond the integer
 * range are clamped, and what a scaled division returns when it cannot succeed. Expected values
 * are mostly written out; the checks near the 32-bit limits compare with the standard library's
 * functions, clamped by SaturateCast.
 */
#include "rtl/rtlmath.h"
#include <gtest/gtest.h>
#include <limits>

using namespace qmt::rtl;

TEST(Rounding, HalvesToEvenOrAwayFromZero) {
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
    EXPECT_EQ(Round(-2.5), -2);
    // From here halves move away from zero, where Round above picked the even neighbour.
    EXPECT_EQ(MathRound(2.5), 3);
    EXPECT_EQ(MathRound(-2.5), -3);
    EXPECT_EQ(Trunc(-2.7), -2);
    EXPECT_EQ(Ceil(1.1), 2);
    EXPECT_EQ(Floor(-1.1), -2);
}

TEST(Rounding, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(MathRound(1e300), INT32_MAX);
    EXPECT_EQ(MathRound(-1e300), INT32_MIN);
    // NaN has no nearest integer, and the agreed result is 0.
    EXPECT_EQ(Round32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Trunc(std::numeric_limits<double>::infinity()), INT64_MAX);
}

TEST(Rounding, CeilFloorAndRound32AgreeWithTheLibraryUpToTheSaturation) {
    const double inf = std::numeric_limits<double>::infinity();
    // The values step across both 32-bit limits by halves: 2147483646.5 still rounds up to a valid
    // 2147483647, while 2147483647.5 would become 2147483648 and has to be clamped.
    const double values[] = {0.0,          -0.0,          0.5,           -0.5,          1.0,          -1.0,
                             2.0000001,    -2.0000001,    1e-300,        -1e-300,       2147483646.5, 2147483647.0,
                             2147483647.5, 2147483648.0,  -2147483647.5, -2147483648.0, -2147483648.5, -2147483649.0,
                             -2147483649.5, 4e9,          -4e9,          inf,           -inf};
    for (double v : values) {
        EXPECT_EQ(Ceil(v), SaturateCast<int32_t>(std::ceil(v))) << v;
        EXPECT_EQ(Floor(v), SaturateCast<int32_t>(std::floor(v))) << v;
        // nearbyint follows the current rounding mode, which by default sends halves to the even
        // neighbour.
        EXPECT_EQ(Round32(v), SaturateCast<int32_t>(std::nearbyint(v))) << v;
    }
    EXPECT_EQ(Round32(2.5), 2);
    EXPECT_EQ(Round32(-3.5), -4);
    EXPECT_EQ(Ceil(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Floor(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Round32(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(MulDivTest, RoundsAndGuardsDivisor) {
    EXPECT_EQ(MulDiv(600, 144, 96), 900);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    // A zero divisor gives -1, and so does a quotient too large for 32 bits in the next check.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, 1), -1);
    // The product of 10^10 does not fit in 32 bits though the quotient does, so the intermediate
    // must be wider.
    EXPECT_EQ(MulDiv(100000, 100000, 100000), 100000);
}

TEST(RoundToTest, RoundsAtAPowerOfTen) {
    // A negative Digit counts decimals and a positive one counts tens: 1250 at 2 is 12.5 hundreds,
    // which gives 1200 or 1300.
    const struct {
        double Value;
        int32_t Digit;
        double Banker, Simple;
    } cases[] = {
        {1.125, -2, 1.12, 1.13},  // a half: to even, or away from zero
        {1.15, -1, 1.2, 1.2},
        {-2.5, 0, -2.0, -3.0},
        {1250, 2, 1200, 1300},
        {1234.5678, -3, 1234.568, 1234.568},
        {7, 40, 0, 0},  // the digit is limited
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RoundTo(c.Value, c.Digit), c.Banker) << c.Value << " at " << c.Digit;
        EXPECT_DOUBLE_EQ(SimpleRoundTo(c.Value, c.Digit), c.Simple) << c.Value << " at " << c.Digit;
    }
    // NaN is unequal even to itself, hence isnan in place of a comparison.
    EXPECT_TRUE(std::isnan(RoundTo(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(SimpleRoundTo(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}
