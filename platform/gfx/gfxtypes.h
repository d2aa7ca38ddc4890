// Geometry, colours and the error type shared by every part of the raster engine.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include "rtl/exceptions.h"

// The engine's headers name cairo objects only as opaque handles.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace qmt::gfx {

// Raised for requests the engine refuses (impossible sizes, bad data, I/O failures).
class EGfxError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    explicit EGfxError(const std::string& utf8Msg) : rtl::Exception(utf8Msg.c_str()) {}
    const char* ClassName() const override { return "EGfxError"; }
};

struct TPointD {
    double X = 0, Y = 0;
    friend bool operator==(const TPointD&, const TPointD&) = default;
};

struct TRectD {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    bool IsEmpty() const { return !(Right > Left && Bottom > Top); }
    static TRectD FromSize(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
    friend bool operator==(const TRectD&, const TRectD&) = default;
};

// An affine transform for row vectors: [x y 1] * M, that is
// x' = x*M11 + y*M21 + Dx and y' = x*M12 + y*M22 + Dy.
struct TMatrix {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;

    static TMatrix Translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static TMatrix Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Clockwise in a y-down space, in degrees.
    static TMatrix Rotation(double degrees);

    TPointD Apply(TPointD p) const { return {p.X * M11 + p.Y * M21 + Dx, p.X * M12 + p.Y * M22 + Dy}; }
    // This transform followed by `next`.
    TMatrix Then(const TMatrix& next) const;
    double Determinant() const { return M11 * M22 - M12 * M21; }
    bool IsFinite() const;
    // Finite and far enough from singular for cairo to invert it.
    bool IsInvertible() const;
    // The inverse; only meaningful when IsInvertible().
    TMatrix Inverted() const;
    bool IsIdentity() const { return *this == TMatrix{}; }
    friend bool operator==(const TMatrix&, const TMatrix&) = default;
};

// Colours are non-premultiplied ARGB (0xFF000000 is opaque black).
inline constexpr uint8_t ColorA(uint32_t c) { return uint8_t(c >> 24); }
inline constexpr uint8_t ColorR(uint32_t c) { return uint8_t(c >> 16); }
inline constexpr uint8_t ColorG(uint32_t c) { return uint8_t(c >> 8); }
inline constexpr uint8_t ColorB(uint32_t c) { return uint8_t(c); }

// Straight ARGB to the premultiplied form stored in image surfaces, and back.
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t premultiplied);

}  // namespace qmt::gfx
