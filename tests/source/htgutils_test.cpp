/*
 * Checks rectangle helpers, colour conversions and the one-row Gaussian blur against worked values
 * and, for the blur, against a slow reference. Much of it pins down edge behaviour: halves round
 * to even, results saturate instead of wrapping, and right and bottom edges lie outside a
 * rectangle. The blur tests build a kernel, run BlurRow in place over a row with a scratch buffer,
 * and compare the row with what it should have become. ReferenceBlur states the expected result
 * pixel by pixel, including the treatment of range ends and skipped pixels.
 */
#include "htgutils.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>
#include "rtl/syscolors.h"

using namespace qmt;

namespace {

TEST(GeometryRects, HelpersMoveGrowIntersectAndRound) {
    TRect r{1, 2, 11, 7};
    EXPECT_EQ(RW(r), 10);
    EXPECT_EQ(RH(r), 5);
    // Moving keeps the size: the width of 10 and height of 5 turn a corner at (-3, 4) into a far
    // corner at (7, 9).
    RSetLocation(r, -3, 4);
    EXPECT_EQ(r, (TRect{-3, 4, 7, 9}));
    ROffset(r, 3, -4);
    EXPECT_EQ(r, (TRect{0, 0, 10, 5}));
    // Each side moves outwards by the full amount, so the width grows by 4 and the height by 2.
    RInflate(r, 2, 1);
    EXPECT_EQ(r, (TRect{-2, -1, 12, 6}));
    EXPECT_EQ(RIntersect({0, 0, 10, 10}, {5, 2, 20, 8}), (TRect{5, 2, 10, 8}));
    // The result is the larger left and top with the smaller right and bottom. Rectangles that do
    // not meet give a right edge below the left one, so callers have to test for that themselves.
    EXPECT_EQ(RIntersect({0, 0, 10, 10}, {20, 20, 30, 30}), (TRect{20, 20, 10, 10}));  // not normalised
    EXPECT_TRUE(RSame({1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_FALSE(RSame({1, 2, 3, 4}, {1, 2, 3, 5}));

    // The bottom lies above the top. The helpers keep such a rectangle as it is, with a height of
    // -2, even when it is moved.
    TRectF f{0.5f, 1.5f, 2.5f, -0.5f};
    EXPECT_EQ(R2R(f), (TRect{0, 2, 2, 0}));  // halves to even
    EXPECT_EQ(R2F({1, 2, 3, 4}), (TRectF{1, 2, 3, 4}));
    EXPECT_EQ(P2P({2.5f, 3.5f}), (TPoint{2, 4}));
    EXPECT_EQ(R2R({3e10f, -3e10f, 0, 0}), (TRect{INT_MAX, INT_MIN, 0, 0}));  // saturates
    EXPECT_FLOAT_EQ(RWF(f), 2.0f);
    EXPECT_FLOAT_EQ(RH(f), -2.0f);
    RSetLocation(f, 10, 20);
    EXPECT_EQ(f, (TRectF{10, 20, 12, 18}));
    ROffset(f, 1, 1);
    EXPECT_EQ(f, (TRectF{11, 21, 13, 19}));
}

TEST(GeometryRects, ContainsIncludesLeftTopOnly) {
    struct Case {
        TPoint p;
        bool inside;
    } cases[] = {{{0, 0}, true}, {{9, 9}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-1, 5}, false}};
    for (const auto& c : cases) {
        // A rectangle from 0 to 10 holds the whole coordinates 0 to 9, so adjoining rectangles
        // never both claim a point on their shared edge.
        EXPECT_EQ(RContains(TRect{0, 0, 10, 10}, c.p), c.inside) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(RContains(TRectF{0, 0, 10, 10}, c.p), c.inside) << c.p.X << "," << c.p.Y;
    }
    EXPECT_TRUE(RContains(TRectF{0, 0, 10, 10}, TPointF{9.99f, 0}));
    EXPECT_FALSE(RContains(TRectF{0, 0, 10, 10}, TPointF{10, 0}));
}

TEST(Colours, LighterDarkerAndOpacity) {
    // The percentage shifts each colour channel by a share of 255 and leaves alpha alone: 50 moves
    // 0x00 up to 0x80 and 0xFF down to 0x7F, a step of 128 both ways. AddOpacity scales only
    // alpha, so 0x80 times 0.5 is 0x40.
    struct Case {
        uint32_t actual, expected;
    } cases[] = {
        {Lighter(0xFF000000, 50), 0xFF808080},
        {Lighter(0x12FFFFFF, 100), 0x12FFFFFF},
        {Lighter(0x00102030, 0), 0x00102030},
        {Lighter(0xFF000000, 255), 0xFFFFFFFF},  // never above 255
        {Darker(0x80FFFFFF, 50), 0x807F7F7F},
        {Darker(0xFFFFFFFF, 100), 0xFF000000},
        {Darker(0xFFFFFFFF, 200), 0xFF000000},  // never below 0, no spill into other channels
        {AddOpacity(0x80FF0000, 0.5f), 0x40FF0000},
        {AddOpacity(0x80FF0000, 1.0f), 0x80FF0000},
        {AddOpacity(0x80FF0000, 0.0f), 0x00FF0000},
        {AddOpacity(0x02123456, 0.25f), 0x00123456},  // 0.5 rounds to even
        {AddOpacity(0x02123456, 0.75f), 0x02123456},  // 1.5 rounds to even
        {AddOpacity(0x80FF0000, 2.0f), 0xFFFF0000},   // the alpha stays a byte
        {AddOpacity(0x80FF0000, -1.0f), 0x00FF0000},
        {AddOpacity(0x80FF0000, std::nanf("")), 0x00FF0000},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i << std::hex << " got 0x" << cases[i].actual;
}

TEST(Colours, WindowsColourConversion) {
    using namespace qmt::rtl;
    // Windows keeps red in the lowest byte, so red and blue swap places and alpha is dropped.
    // Win2Color makes the reverse swap and sets alpha to 0xFF.
    EXPECT_EQ(Color2Win(0xFF112233), 0x00332211u);
    EXPECT_EQ(Color2Win(Color2Win(0x00112233)), 0x00112233u);
    EXPECT_EQ(Win2Color(0x000000FF), 0xFFFF0000u);
    EXPECT_EQ(Win2Color(0x00332211), 0xFF112233u);
    // With the high bit set, the value is an index into the system colours instead of a colour.
    EXPECT_EQ(Win2Color(TColor(0x80000000u | COLOR_WINDOW)), 0xFFFFFFFFu);
    EXPECT_EQ(Win2Color(TColor(0x80000000u | COLOR_HIGHLIGHT)), 0xFF0078D7u);
    // The new value is in Windows byte order, so red is 1, green 2 and blue 3. COLOR_BTNFACE is
    // 15, the 0x0F in the next line.
    SetSysColor(COLOR_BTNFACE, 0x00030201);
    EXPECT_EQ(Win2Color(TColor(0xFF00000Fu)), 0xFF010203u);  // only the low byte names the colour
    // The system colours are shared state, so the change is undone before other tests read them.
    ResetSysColors();
}

TEST(Colours, RGBToHSB) {
    struct Case {
        uint32_t color;
        double hue, saturation, brightness;
    } cases[] = {
        {0xFFFF0000, 0, 100, 100},
        {0xFF00FF00, 120, 100, 100},
        {0xFF0000FF, 240, 100, 100},
        {0xFFFF00FF, 300, 100, 100},
        {0xFF808080, 300, 0, 12800.0 / 255},  // achromatic: hue -1 × 60 + 360
        {0x00000000, 300, 0, 0},
        {0xFF800000, 0, 100, 12800.0 / 255},
    };
    for (const auto& c : cases) {
        const THSBColor h = RGBToHSB(TRGBA::FromColor(c.color));
        // Grey and black report a hue of 300, the same as magenta, so hue means something only
        // when saturation is above 0. Brightness is the largest channel as a percentage of 255:
        // 0x80 gives 12800 / 255, about 50.2.
        EXPECT_DOUBLE_EQ(h.Hue, c.hue) << std::hex << c.color;
        EXPECT_DOUBLE_EQ(h.Saturnation, c.saturation) << std::hex << c.color;
        EXPECT_DOUBLE_EQ(h.Brightness, c.brightness) << std::hex << c.color;
    }
}

TEST(Colours, HSVToRGB) {
    struct Case {
        double h, s, b;
        uint32_t rgb;
    } cases[] = {
        {120, 100, 100, 0x00FF00}, {0, 100, 100, 0xFF0000},    {240, 100, 100, 0x0000FF},
        {60, 100, 100, 0xFFFF00},  {180, 100, 100, 0x00FFFF},  {300, 100, 100, 0xFF00FF},
        {0, 0, 50, 0x808080},      {123, 0, 100, 0xFFFFFF},    {30, 100, 100, 0xFF8000},
        {0, 0, 400, 0xFFFFFF},     {120, 100, -50, 0x000000},  // out of range: channels stay bytes
        // Exact halves round to even: 127.5 to 128, 76.5 to 76.
        {180, 50, 100, 0x80FFFF},  {0, 50, 100, 0xFF8080},     {240, 50, 100, 0x8080FF},
        {90, 100, 100, 0x80FF00},  {120, 100, 50, 0x008000},   {0, 70, 100, 0xFF4C4C},
    };
    for (const auto& c : cases) {
        // Hue 30 lies halfway between red at 0 and yellow at 60, so green is half of 255: 127.5,
        // which rounds to 128, or 0x80. The result has no alpha; its top byte is 0.
        EXPECT_EQ(HSVToRGB({c.h, c.s, c.b}), c.rgb) << c.h << " " << c.s << " " << c.b;
        EXPECT_EQ(HSBtoRGBColor(c.h, c.s, c.b), c.rgb);
    }
    // Through hue, saturation and brightness and back for the primaries and secondaries.
    for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0x00FFFFu, 0xFF00FFu, 0xFFFFFFu, 0u})
        EXPECT_EQ(HSVToRGB(RGBToHSB(TRGBA::FromColor(c))), c) << std::hex << c;
}

// --- blur

TKernel Kernel(double radius) {
    TKernel k;
    MakeGaussianKernel(k, radius, 255, 1);
    return k;
}

// The blur as stated, pixel by pixel, to check the three-pass version against.
std::vector<TRGBTriple> ReferenceBlur(std::vector<TRGBTriple> row, const TKernel& k, int32_t from, int32_t to,
                                      int32_t skipFrom, int32_t skipTo) {
    const int32_t n = int32_t(row.size()) - 1;
    // Clipping can leave from above to, for a range wholly outside the row. The loop then does not
    // run, which also keeps std::clamp below from getting reversed bounds.
    from = std::max(from, 0);
    to = std::min(to, n);
    // Results go to a copy, because later pixels must still read their unblurred neighbours from
    // row.
    std::vector<TRGBTriple> out = row;
    for (int32_t i = from; i <= to; ++i) {
        // A pixel in the skip range is left alone only if its whole kernel fits between from and
        // to. With size 2, a range of 0 to 9 and the same skip range, pixels 2 to 7 are skipped,
        // while 0, 1, 8 and 9 are still blurred.
        if (i >= skipFrom && i <= skipTo && i - k.Size >= from && i + k.Size <= to) continue;
        uint64_t sum[4] = {};
        for (int32_t j = -k.Size; j <= k.Size; ++j) {
            // A position outside the range reads the nearest end pixel of the range, not of the
            // row: with from = 8, position 5 reads pixel 8.
            const TRGBTriple& px = row[size_t(std::clamp(i + j, from, to))];
            // The weights array is centred on KernelMaxSize, so offsets from -KernelMaxSize to
            // KernelMaxSize map to indices from 0.
            const uint64_t w = uint64_t(k.IWeights[size_t(j + KernelMaxSize)]);
            sum[0] += w * px.b;
            sum[1] += w * px.g;
            sum[2] += w * px.r;
            sum[3] += w * px.a;
        }
        // Weights are fixed-point with 24 fraction bits, and the shift drops the fraction. The
        // sums are 64-bit because 255 times 2^24 is 4278190080, already close to the 32-bit limit.
        out[size_t(i)] = {uint8_t(sum[0] >> 24), uint8_t(sum[1] >> 24), uint8_t(sum[2] >> 24), uint8_t(sum[3] >> 24)};
    }
    return out;
}

TEST(Blur, KernelIsSymmetricNormalisedAndTrimmed) {
    for (double radius : {0.5, 1.0, 2.5, 10.0, 100.0}) {
        const TKernel k = Kernel(radius);
        ASSERT_GE(k.Size, 1) << radius;
        ASSERT_LE(k.Size, KernelMaxSize) << radius;
        int64_t isum = 0;
        double wsum = 0;
        for (int32_t j = -KernelMaxSize; j <= KernelMaxSize; ++j) {
            const size_t at = size_t(j + KernelMaxSize);
            EXPECT_EQ(k.IWeights[at], k.IWeights[size_t(KernelMaxSize - j)]) << radius << " " << j;
            if (std::abs(j) > k.Size) {
                EXPECT_EQ(k.IWeights[at], 0) << radius << " " << j;
                continue;
            }
            EXPECT_GT(k.IWeights[at], 0) << radius << " " << j;
            isum += k.IWeights[at];
            wsum += k.Weights[at];
        }
        // Each integer weight is rounded up.
        EXPECT_GE(isum, 16777215) << radius;
        // Rounding up adds less than one per weight, and there are 2 * Size + 1 of them: a size of
        // 3 allows at most 7 over.
        EXPECT_LE(isum, 16777215 + 2 * k.Size + 1) << radius;
        EXPECT_NEAR(wsum, 1.0, 1e-5) << radius;
    }
    EXPECT_LT(Kernel(1).Size, Kernel(5).Size);
    // The trimming always drops the outermost pair once before it tests the total.
    EXPECT_EQ(Kernel(100).Size, KernelMaxSize - 1);
}

TEST(Blur, ZeroRadiusGivesTheIdentityKernel) {
    // Zero, negative, tiny and NaN radii must all give a kernel that changes nothing. The size is
    // still 1, with side weights of 0, and the centre weight of 2^24 cancels the shift by 24.
    for (double radius : {0.0, -3.0, 0.00004, std::nan("")}) {
        const TKernel k = Kernel(radius);
        EXPECT_EQ(k.Size, 1) << radius;
        EXPECT_EQ(k.IWeights[KernelMaxSize], 1 << 24) << radius;
        EXPECT_EQ(k.IWeights[KernelMaxSize - 1], 0) << radius;
        EXPECT_FLOAT_EQ(k.Weights[KernelMaxSize], 1.0f) << radius;
        std::vector<TRGBTriple> row = {{1, 2, 3, 4}, {255, 255, 255, 255}, {0, 0, 0, 0}, {9, 8, 7, 6}};
        std::vector<TRGBTriple> buffer(row.size());
        const auto before = row;
        // The second argument is the last index, not the length. No pixel has index -1, so the
        // skip range of -1 to -1 skips nothing.
        BlurRow(row.data(), int32_t(row.size()) - 1, k, buffer.data(), 0, 3, -1, -1);
        EXPECT_EQ(row, before) << radius;
    }
}

TEST(Blur, UniformRowIsUnchanged) {
    for (double radius : {0.7, 1.0, 3.0, 12.5, 40.0}) {
        const TKernel k = Kernel(radius);
        // A flat row survives only if the integer weights total at least 2^24. One less would turn
        // 255 into 254, because 255 × 16777215 shifted right by 24 gives 254.
        for (TRGBTriple px : {TRGBTriple{255, 255, 255, 255}, TRGBTriple{0x10, 0x20, 0x40, 0x80}, TRGBTriple{1, 0, 0, 1}}) {
            std::vector<TRGBTriple> row(100, px), buffer(100);
            BlurRow(row.data(), 99, k, buffer.data(), 0, 99, -1, -1);
            EXPECT_EQ(std::count(row.begin(), row.end(), px), 100) << radius;
        }
    }
}

TEST(Blur, ShortRangeReadsOnlyItsOwnEndPixels) {
    const TKernel k = Kernel(5);
    // The range below is three pixels long, so a size above 3 makes the kernel reach past both of
    // its ends from every pixel in it.
    ASSERT_GT(k.Size, 3);
    // Pixels outside the range are bright; the range is dark. Nothing bright may leak in.
    std::vector<TRGBTriple> row(20, TRGBTriple{255, 255, 255, 255}), buffer(20);
    row[8] = {0, 0, 0, 0};
    row[9] = {0, 0, 0, 0};
    row[10] = {0, 0, 0, 0};
    BlurRow(row.data(), 19, k, buffer.data(), 8, 10, -1, -1);
    for (int i = 0; i < 20; ++i) {
        const uint8_t expected = (i >= 8 && i <= 10) ? 0 : 255;
        EXPECT_EQ(row[size_t(i)].b, expected) << i;
        EXPECT_EQ(row[size_t(i)].a, expected) << i;
    }
}

TEST(Blur, MatchesThePixelByPixelDefinition) {
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // leads back to its data.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        const int32_t len = 1 + int32_t(rng() % 120);
        std::vector<TRGBTriple> row(size_t(len) + 0);
        for (auto& px : row) px = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        const TKernel k = Kernel(0.5 + double(rng() % 200) / 10);
        // Ranges may start up to two pixels before the row or after its last pixel and may run
        // past its end, so clipping and empty ranges are covered too.
        const int32_t from = int32_t(rng() % uint32_t(len + 4)) - 2;
        const int32_t to = from + int32_t(rng() % uint32_t(len + 4));
        int32_t skipFrom = -1, skipTo = -1;
        if (rng() % 2) {
            skipFrom = int32_t(rng() % uint32_t(len));
            skipTo = skipFrom + int32_t(rng() % uint32_t(len));
        }
        // This has to come before BlurRow, which overwrites the row it is given.
        const auto expected = ReferenceBlur(row, k, from, to, skipFrom, skipTo);
        std::vector<TRGBTriple> buffer(row.size());
        BlurRow(row.data(), len - 1, k, buffer.data(), from, to, skipFrom, skipTo);
        ASSERT_EQ(row, expected) << "round " << round << " len " << len << " from " << from << " to " << to
                                 << " size " << k.Size << " skip " << skipFrom << ".." << skipTo;
    }
}

TEST(Blur, OneColor) {
    const uint32_t same[] = {7, 7, 7, 7};
    const uint32_t mixed[] = {1, 1, 2, 1};
    // True means that one of the first count pixels differs from the colour. In mixed the 2 is at
    // index 2, so a count of 4 gives true, and a count of 2 stops before it and gives false. A
    // null pointer gives false as well.
    EXPECT_FALSE(OneColor(same, 7, 4));
    EXPECT_TRUE(OneColor(same, 8, 1));
    EXPECT_TRUE(OneColor(mixed, 1, 4));
    EXPECT_FALSE(OneColor(mixed, 1, 2));
    EXPECT_FALSE(OneColor(nullptr, 1, 4));
    // The bytes lie in memory as blue, green, red, alpha, so on a little-endian machine each pixel
    // reads as the single number 0x04030201.
    const TRGBTriple pixels[] = {{1, 2, 3, 4}, {1, 2, 3, 4}};
    EXPECT_FALSE(OneColor(pixels, 0x04030201, 2));
}

}  // namespace
