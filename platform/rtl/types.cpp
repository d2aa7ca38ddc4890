/*
 * Clips and joins integer rectangles through a local copy, so Dest may be the same variable as an
 * input, and moves or resizes them in place with wrapping arithmetic.
 */
#include "types.h"

namespace qmt::rtl {

bool IntersectRect(TRect& Dest, const TRect& R1, const TRect& R2) {
    TRect r = R1;
    if (R2.Left > r.Left) r.Left = R2.Left;
    if (R2.Top > r.Top) r.Top = R2.Top;
    if (R2.Right < r.Right) r.Right = R2.Right;
    if (R2.Bottom < r.Bottom) r.Bottom = R2.Bottom;
    // Touching edges do not overlap: (0,0,10,10) and (10,0,20,10) give Left 10 and Right 10, which
    // counts as empty.
    const bool result = !IsRectEmpty(r);
    Dest = result ? r : TRect{};
    return result;
}

bool UnionRect(TRect& Dest, const TRect& R1, const TRect& R2) {
    TRect r = R1;
    if (!IsRectEmpty(R2)) {
        if (R2.Left < r.Left) r.Left = R2.Left;
        if (R2.Top < r.Top) r.Top = R2.Top;
        if (R2.Right > r.Right) r.Right = R2.Right;
        if (R2.Bottom > r.Bottom) r.Bottom = R2.Bottom;
    }
    const bool result = !IsRectEmpty(r);
    Dest = result ? r : TRect{};
    return result;
}

bool OffsetRect(TRect& R, int32_t DX, int32_t DY) {
    R.Left = WrapAdd(R.Left, DX);
    R.Right = WrapAdd(R.Right, DX);
    R.Top = WrapAdd(R.Top, DY);
    R.Bottom = WrapAdd(R.Bottom, DY);
    return true;
}

// Both sides move, so a DX of 2 widens by 4; negative amounts shrink.
bool InflateRect(TRect& R, int32_t DX, int32_t DY) {
    R.Left = WrapSub(R.Left, DX);
    R.Right = WrapAdd(R.Right, DX);
    R.Top = WrapSub(R.Top, DY);
    R.Bottom = WrapAdd(R.Bottom, DY);
    return true;
}

}  // namespace qmt::rtl
