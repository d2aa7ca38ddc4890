// The touch handles at the two ends of the selection.
#include <cmath>
#include <cstdlib>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

bool TDocSelection::AtPoint(int32_t x, int32_t y, bool& Left) const {
    if (Empty()) return false;
    // A scale that is not positive (no surface yet, a bad setting) draws unscaled.
    const float scale = HtDocumentScale(fDocument);
    const double tolerance = double(Round(50 / std::sqrt(double(scale))));
    const double px = x, py = y;
    const TPointF& l = LeftPoint;
    const TPointF& r = RightPoint;
    if (l.Y == r.Y && px >= std::min(l.X, r.X) && px <= std::max(l.X, r.X) && std::abs(py - l.Y) <= tolerance) {
        Left = std::abs(px - l.X) < std::abs(px - r.X);
        return true;
    }
    auto near = [&](const TPointF& P) { return std::abs(px - P.X) <= tolerance && std::abs(py - P.Y) <= tolerance; };
    if (near(r)) {
        Left = false;
        return true;
    }
    if (near(l)) {
        Left = true;
        return true;
    }
    return false;
}

}  // namespace qmt
