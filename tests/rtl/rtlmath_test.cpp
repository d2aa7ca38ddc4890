#include "rtl/rtlmath.h"
#include <gtest/gtest.h>
#include <limits>

using namespace qmt::rtl;

TEST(Rounding, HalvesToEvenOrAwayFromZero) {
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(MathRound(2.5), 3);
    EXPECT_EQ(MathRound(-2.5), -3);
    EXPECT_EQ(Trunc(-2.7), -2);
    EXPECT_EQ(Ceil(1.1), 2);
    EXPECT_EQ(Floor(-1.1), -2);
}

TEST(Rounding, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(MathRound(1e300), INT32_MAX);
    EXPECT_EQ(MathRound(-1e300), INT32_MIN);
    EXPECT_EQ(Round32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Trunc(std::numeric_limits<double>::infinity()), INT64_MAX);
}

TEST(MulDivTest, RoundsAndGuardsDivisor) {
    EXPECT_EQ(MulDiv(600, 144, 96), 900);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, 1), -1);
    EXPECT_EQ(MulDiv(100000, 100000, 100000), 100000);
}
