/*
 * Checks the rectangle helpers and the system colour table against worked values. The rectangle
 * functions that change or combine rectangles write through their first argument. For
 * IntersectRect and UnionRect the return value tells whether the result has any area.
 */
#include "rtl/types.h"
#include <gtest/gtest.h>
#include <climits>
#include "rtl/syscolors.h"

using namespace qmt::rtl;

namespace {

TEST(RtlRect, WidthHeightAndPointTest) {
    const TRect r = Rect(2, 3, 12, 8);
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 5);
    EXPECT_TRUE(PtInRect(r, Point(2, 3)));
    EXPECT_FALSE(PtInRect(r, Point(12, 3)));  // right and bottom edges are outside
    EXPECT_FALSE(PtInRect(r, Point(2, 8)));
    EXPECT_TRUE(IsRectEmpty(Rect(1, 1, 1, 5)));
    EXPECT_TRUE(IsRectEmpty(Rect(5, 1, 1, 5)));
    EXPECT_FALSE(IsRectEmpty(r));
    // INT_MAX minus INT_MIN is 2^32 - 1, which is -1 in 32 bits.
    EXPECT_EQ(Rect(INT_MIN, 0, INT_MAX, 0).Width(), -1);  // wraps, no signed overflow
}

TEST(RtlRect, IntersectAndUnion) {
    struct Case {
        TRect a, b;
        bool intersects;
        TRect intersection;
        bool united;
        TRect united_rect;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, true, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, false, {}, true, {0, 0, 30, 30}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}, true, {0, 0, 20, 10}},  // touching edges
        {{0, 0, 10, 10}, {3, 3, 3, 9}, false, {}, true, {0, 0, 10, 10}},    // an empty rectangle adds nothing
        {{4, 4, 4, 4}, {4, 4, 4, 4}, false, {}, false, {}},
    };
    for (const auto& c : cases) {
        // The non-zero start value shows that the result is also written on failure, as an
        // all-zero rectangle.
        TRect d{1, 2, 3, 4};
        EXPECT_EQ(IntersectRect(d, c.a, c.b), c.intersects);
        EXPECT_EQ(d, c.intersection);
        EXPECT_EQ(UnionRect(d, c.a, c.b), c.united);
        EXPECT_EQ(d, c.united_rect);
    }
}

TEST(RtlRect, OffsetAndInflate) {
    TRect r = Rect(1, 2, 3, 4);
    EXPECT_TRUE(OffsetRect(r, 10, -2));
    EXPECT_EQ(r, Rect(11, 0, 13, 2));
    // Each side moves outwards: 11 - 1 = 10, 0 - 2 = -2, 13 + 1 = 14 and 2 + 2 = 4.
    EXPECT_TRUE(InflateRect(r, 1, 2));
    EXPECT_EQ(r, Rect(10, -2, 14, 4));
    r = Rect(0, 0, INT_MAX, 0);
    OffsetRect(r, 1, 0);
    EXPECT_EQ(r.Right, INT_MIN);
}

TEST(RtlSysColors, DefaultsCanBeReplacedAndReset) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
    // Blue is in the high byte: 0xD7 is 215, 0x78 is 120 and red is 0.
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xD77800u);  // RGB(0, 120, 215)
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(SysColorCount), 0u);
    SetSysColor(COLOR_WINDOW, 0x123456);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0x123456u);
    SetSysColor(99, 1);
    ResetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
}

}  // namespace
