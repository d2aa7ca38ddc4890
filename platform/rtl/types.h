// Geometry records and the rectangle routines of the run-time library.
// Integer coordinates wrap on overflow as Delphi's unchecked Integer does,
// computed in unsigned arithmetic so that no signed overflow can occur.
#pragma once
#include <cstdint>

namespace qmt::rtl {

// Wrapping Integer arithmetic (Delphi without overflow checks).
constexpr int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
constexpr int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// A colour of the control framework: 0x00BBGGRR, or a negative value naming a system colour.
using TColor = int32_t;

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TPointF {
    float X = 0;
    float Y = 0;
    friend constexpr bool operator==(const TPointF&, const TPointF&) = default;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    constexpr int32_t Width() const { return cx; }
    constexpr int32_t Height() const { return cy; }
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    constexpr int32_t Width() const { return WrapSub(Right, Left); }
    constexpr int32_t Height() const { return WrapSub(Bottom, Top); }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TRectF {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    constexpr float Width() const { return Right - Left; }
    constexpr float Height() const { return Bottom - Top; }
    friend constexpr bool operator==(const TRectF&, const TRectF&) = default;
};

constexpr TPoint Point(int32_t X, int32_t Y) { return {X, Y}; }
constexpr TPointF PointF(float X, float Y) { return {X, Y}; }
constexpr TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }
constexpr TRectF RectF(float Left, float Top, float Right, float Bottom) { return {Left, Top, Right, Bottom}; }

// Right and bottom edges are outside the rectangle.
constexpr bool PtInRect(const TRect& R, const TPoint& P) {
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}
constexpr bool IsRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
constexpr bool EqualRect(const TRect& R1, const TRect& R2) { return R1 == R2; }

// The common part of R1 and R2; false and an all-zero Dest when they do not overlap.
bool IntersectRect(TRect& Dest, const TRect& R1, const TRect& R2);
// The smallest rectangle holding R1 and R2 (an empty R2 adds nothing); false and
// an all-zero Dest when the union is empty.
bool UnionRect(TRect& Dest, const TRect& R1, const TRect& R2);
bool OffsetRect(TRect& R, int32_t DX, int32_t DY);
bool InflateRect(TRect& R, int32_t DX, int32_t DY);

}  // namespace qmt::rtl

namespace qmt {
using rtl::TPoint;
using rtl::TPointF;
using rtl::TRect;
using rtl::TRectF;
using rtl::TSize;
}  // namespace qmt
