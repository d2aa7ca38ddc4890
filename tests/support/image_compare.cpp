/*
 * Decides whether two pictures are alike enough and describes where they are not. Sizes are
 * compared first, then one pass over the reference counts the pixels that take part and those that
 * differ, with helpers for colour tolerance, flat surroundings and small displacements. The
 * verdict is the share of matching pixels among the counted ones.
 */
#include "support/image_compare.h"
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace qmt::test {

namespace {

// Compares the four bytes of the pixels one by one, so a difference in one is not averaged away by
// the others. With a tolerance of 48, 0x10 matches 0x40 but not 0x41.
bool SameColour(uint32_t A, uint32_t B, int32_t Tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t d = std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF));
        if (d > Tolerance) return false;
    }
    return true;
}

bool UniformAround(const gfx::TImageSurface& S, int32_t X, int32_t Y) {
    const uint32_t c = S.Pixel(X, Y);
    // The window is clipped to the picture, so a corner pixel is judged by 4 pixels instead of 9.
    // Equality is exact here; the colour tolerance plays no part.
    for (int32_t y = std::max(0, Y - 1); y <= std::min(S.Height() - 1, Y + 1); ++y)
        for (int32_t x = std::max(0, X - 1); x <= std::min(S.Width() - 1, X + 1); ++x)
            if (S.Pixel(x, y) != c) return false;
    return true;
}

// Whether a pixel of A has a match within Shift pixels around it in B.
bool MatchNear(const gfx::TImageSurface& A, const gfx::TImageSurface& B, int32_t X, int32_t Y, int32_t Shift,
               int32_t Tolerance) {
    const uint32_t c = A.Pixel(X, Y);
    for (int32_t y = std::max(0, Y - Shift); y <= std::min(B.Height() - 1, Y + Shift); ++y)
        for (int32_t x = std::max(0, X - Shift); x <= std::min(B.Width() - 1, X + Shift); ++x)
            if (SameColour(c, B.Pixel(x, y), Tolerance)) return true;
    return false;
}

}  // namespace

bool ImagesNearlyEqual(const gfx::TImageSurface& Reference, const gfx::TImageSurface& Actual,
                       const TImageCompareOptions& Options, std::string* Report) {
    // The loops below use one pair of coordinates for both pictures, which is valid only when the
    // sizes agree.
    if (Reference.Width() != Actual.Width() || Reference.Height() != Actual.Height()) {
        if (Report)
            *Report = "sizes differ: " + std::to_string(Reference.Width()) + " x " + std::to_string(Reference.Height()) +
                      " against " + std::to_string(Actual.Width()) + " x " + std::to_string(Actual.Height());
        return false;
    }
    int64_t counted = 0, differing = 0;
    // The box starts inside out, so the first differing pixel sets all four sides.
    int32_t firstX = -1, firstY = -1, left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int32_t y = 0; y < Reference.Height(); ++y)
        for (int32_t x = 0; x < Reference.Width(); ++x) {
            if (Options.SkipEdges && !UniformAround(Reference, x, y)) continue;
            ++counted;
            if (SameColour(Reference.Pixel(x, y), Actual.Pixel(x, y), Options.Tolerance)) continue;
            // Both directions are needed. A thin line missing from Actual fails the first search,
            // while an extra speck in Actual passes the first on its plain surroundings and fails
            // only the second.
            if (Options.Shift > 0 && MatchNear(Reference, Actual, x, y, Options.Shift, Options.Tolerance) &&
                MatchNear(Actual, Reference, x, y, Options.Shift, Options.Tolerance))
                continue;
            if (differing++ == 0) firstX = x, firstY = y;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    // With nothing counted, as when SkipEdges drops every pixel, the pictures pass. At 0.995 and
    // 10000 counted pixels, 40 differing ones pass and 60 fail.
    const bool equal = counted == 0 || double(counted - differing) >= Options.Fraction * double(counted);
    if (Report)
        *Report = std::to_string(differing) + " of " + std::to_string(counted) + " pixels differ" +
                  (differing ? ", the first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) + "), all within (" +
                                   std::to_string(left) + ", " + std::to_string(top) + ") - (" + std::to_string(right) +
                                   ", " + std::to_string(bottom) + ")"
                             : "");
    return equal;
}

}  // namespace qmt::test
