// Compares two pictures pixel by pixel, for tests that check our painting
// against another renderer's.
#pragma once
#include <cstdint>
#include <string>
#include "gfx/surface.h"

namespace qmt::test {

struct TImageCompareOptions {
    double Fraction = 0.995;     // of the counted pixels that must match
    int32_t Tolerance = 48;      // the largest difference of a channel that still matches
    // Pixels whose 3 x 3 neighbourhood in the reference is not of one colour
    // are not counted (for drawing without anti-aliasing).
    bool SkipEdges = false;
    // A pixel also matches one this many pixels away in the other picture
    // (either way), for renderers whose edges fall a pixel apart.
    int32_t Shift = 0;
};

// Whether the pictures have one size and nearly the same pixels; Report
// tells how many pixels differ, and where the first one is.
bool ImagesNearlyEqual(const gfx::TImageSurface& Reference, const gfx::TImageSurface& Actual,
                       const TImageCompareOptions& Options = {}, std::string* Report = nullptr);

}  // namespace qmt::test
