// Effects (shadow, Gaussian blur, composite) on the raster engine's images,
// and path geometries with their sinks.
#include <algorithm>
#include <cmath>
#include <numbers>
#include "d2d.h"
#include "gfx/blur.h"

namespace qmt::d2d {

// --- effects

void ID2D1Effect::SetInput(UINT32 index, ID2D1Image* input, BOOL) {
    if (index > 15) return;
    // Slots skipped on the way are left null: setting input 1 first leaves input 0 empty, and
    // Render() then yields nothing until it is set.
    if (Inputs.size() <= index) Inputs.resize(index + 1);
    Inputs[index] = input;
}

// Property 0 is the deviation of both shadow and blur, so one check serves the two. NaN, infinity
// and negative values are refused and the old deviation stays.
HRESULT ID2D1Effect::SetValue(UINT32 index, FLOAT value) {
    if (index != 0 || Kind == ekComposite || !std::isfinite(value) || value < 0) return E_INVALIDARG;
    Deviation = value;
    return S_OK;
}

HRESULT ID2D1Effect::SetValue(UINT32 index, UINT32 value) {
    if (Kind == ekComposite && index == D2D1_COMPOSITE_PROP_MODE && value <= D2D1_COMPOSITE_MODE_SOURCE_COPY) {
        Mode = D2D1_COMPOSITE_MODE(value);
        return S_OK;
    }
    // Optimisation settings are accepted and have no effect here.
    if ((Kind == ekShadow && index == D2D1_SHADOW_PROP_OPTIMIZATION) ||
        (Kind == ekGaussianBlur && index == D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION))
        return S_OK;
    return E_INVALIDARG;
}

HRESULT ID2D1Effect::SetValue(UINT32 index, const D2D1_COLOR_F& color) {
    if (Kind != ekShadow || index != D2D1_SHADOW_PROP_COLOR) return E_INVALIDARG;
    Color = color;
    return S_OK;
}

namespace {

// Scales all four channels by alpha/255, rounded to nearest by the added 127: a channel of 200 at
// alpha 128 gives (25600 + 127) / 255 = 100. Alpha is scaled with the colours, so the pixel stays
// premultiplied.
uint32_t Mul(uint32_t premultiplied, uint32_t alpha) {
    if (alpha >= 255) return premultiplied;
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8)
        r |= ((((premultiplied >> shift) & 255) * alpha + 127) / 255) << shift;
    return r;
}

// Source-over for premultiplied pixels: s + d * (255 - sa) / 255 in each channel. 0x80800000 over
// opaque white gives 0xFFFF7F7F. The clamp keeps a channel brighter than its alpha from carrying
// into the next one.
uint32_t Over(uint32_t s, uint32_t d) {
    const uint32_t sa = s >> 24;
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = ((s >> shift) & 255) + (((d >> shift) & 255) * (255 - sa) + 127) / 255;
        r |= std::min<uint32_t>(v, 255) << shift;
    }
    return r;
}

}  // namespace

// Pulls images through the effect graph: an input, which may itself be an effect, is rendered
// first. The result has input 0's origin, and a missing input 0 gives null.
std::shared_ptr<const gfx::TImageSurface> ID2D1Effect::Render(gfx::TPointD& origin) const {
    origin = {};
    if (Inputs.empty() || !Inputs[0]) return nullptr;
    gfx::TPointD o0;
    const std::shared_ptr<const gfx::TImageSurface> in0 = Inputs[0]->Render(o0);
    if (!in0) return nullptr;
    origin = o0;
    // A bitmap's Render() hands out its own pixels, so work goes on in a copy; writing in place
    // would change the source image.
    std::shared_ptr<gfx::TImageSurface> out = in0->Clone();
    const int32_t w = out->Width(), h = out->Height();
    switch (Kind) {
        case ekShadow: {
            // The input's coverage in the shadow colour, then blurred.
            const auto clamp = [](FLOAT v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            const uint32_t color = clamp(Color.a) << 24 | clamp(Color.r) << 16 | clamp(Color.g) << 8 | clamp(Color.b);
            const uint32_t pm = gfx::Premultiply(color);
            for (int32_t y = 0; y < h; ++y) {
                uint32_t* row = out->Row(y);
                for (int32_t x = 0; x < w; ++x) row[x] = Mul(pm, row[x] >> 24);
            }
            out->MarkDirty();
            gfx::GaussianBlur(*out, Deviation);
            break;
        }
        case ekGaussianBlur: gfx::GaussianBlur(*out, Deviation); break;
        case ekComposite: {
            gfx::TPointD o1;
            std::shared_ptr<const gfx::TImageSurface> in1 = Inputs.size() > 1 && Inputs[1] ? Inputs[1]->Render(o1) : nullptr;
            // Input 1 may start elsewhere than input 0. With o0.X = 10 and o1.X = 13, dx is 3, and
            // output column 5 reads column 2 of input 1.
            const int32_t dx = int32_t(std::lround(o1.X - o0.X)), dy = int32_t(std::lround(o1.Y - o0.Y));
            for (int32_t y = 0; y < h; ++y) {
                uint32_t* row = out->Row(y);
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t s = in1 ? in1->Pixel(x - dx, y - dy) : 0;
                    // Here row[x] is the destination and s the source. A missing input 1 counts as
                    // transparent: DESTINATION_OUT then leaves input 0 alone, while SOURCE_COPY
                    // clears it.
                    switch (Mode) {
                        case D2D1_COMPOSITE_MODE_DESTINATION_IN: row[x] = Mul(row[x], s >> 24); break;
                        case D2D1_COMPOSITE_MODE_DESTINATION_OUT: row[x] = Mul(row[x], 255 - (s >> 24)); break;
                        case D2D1_COMPOSITE_MODE_SOURCE_IN: row[x] = Mul(s, row[x] >> 24); break;
                        case D2D1_COMPOSITE_MODE_SOURCE_OUT: row[x] = Mul(s, 255 - (row[x] >> 24)); break;
                        case D2D1_COMPOSITE_MODE_DESTINATION_OVER: row[x] = Over(row[x], s); break;
                        case D2D1_COMPOSITE_MODE_SOURCE_COPY: row[x] = s; break;
                        default: row[x] = Over(s, row[x]); break;
                    }
                }
            }
            out->MarkDirty();
            break;
        }
    }
    return out;
}

// --- geometries

HRESULT ID2D1Geometry::GetBounds(const D2D1_MATRIX_3X2_F* worldTransform, D2D1_RECT_F& bounds) const {
    const gfx::TPath& p = Path();
    if (p.IsEmpty()) {
        // An empty geometry has inverted infinite bounds.
        bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        return S_OK;
    }
    const gfx::TRectD r = p.Bounds(worldTransform ? ToGfx(*worldTransform) : gfx::TMatrix{});
    bounds = {FLOAT(r.Left), FLOAT(r.Top), FLOAT(r.Right), FLOAT(r.Bottom)};
    return S_OK;
}

HRESULT ID2D1Geometry::FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* worldTransform, FLOAT,
                                         BOOL& contains) const {
    contains = 0;
    gfx::TPointD p{point.x, point.y};
    if (worldTransform) {
        const gfx::TMatrix m = ToGfx(*worldTransform);
        if (!m.IsInvertible()) return D2DERR_BAD_NUMBER;
        // The point is taken back into the geometry's space rather than the path transformed:
        // under a scale of 2, (10, 10) is tested as (5, 5).
        p = m.Inverted().Apply(p);
    }
    contains = Path().ContainsPoint(p) ? 1 : 0;
    return S_OK;
}

HRESULT ID2D1PathGeometry::Open(rtl::RefPtr<ID2D1GeometrySink>& sink) {
    sink.reset();
    if (FOpened) return D2DERR_WRONG_STATE;
    FOpened = true;
    sink = new ID2D1GeometrySink(this);
    return S_OK;
}

HRESULT ID2D1PathGeometry::GetFigureCount(UINT32& count) const {
    // The count is final only after the sink's Close(), which sets this flag.
    if (!FClosed) return D2DERR_WRONG_STATE;
    count = FFigures;
    return S_OK;
}

void ID2D1GeometrySink::SetFillMode(D2D1_FILL_MODE mode) {
    if (!FClosed) FOwner->FPath.SetFillMode(mode == D2D1_FILL_MODE_WINDING ? gfx::fmWinding : gfx::fmAlternate);
}

void ID2D1GeometrySink::BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN) {
    // The sink's drawing calls return nothing, so a call out of order is dropped silently; a
    // second start inside an open figure is not counted.
    if (FClosed || FInFigure) return;
    FInFigure = true;
    FOwner->FPath.MoveTo(start.x, start.y);
    // AddArc() needs the pen position, so the segment methods keep FCurrent in step with the path.
    FCurrent = start;
    ++FOwner->FFigures;
}

void ID2D1GeometrySink::AddLine(D2D1_POINT_2F p) {
    if (!FInFigure) return;
    FOwner->FPath.LineTo(p.x, p.y);
    FCurrent = p;
}

void ID2D1GeometrySink::AddLines(const D2D1_POINT_2F* points, UINT32 count) {
    for (UINT32 i = 0; points && i < count; ++i) AddLine(points[i]);
}

void ID2D1GeometrySink::AddBezier(const D2D1_BEZIER_SEGMENT& b) {
    if (!FInFigure) return;
    FOwner->FPath.CurveTo(b.point1.x, b.point1.y, b.point2.x, b.point2.y, b.point3.x, b.point3.y);
    FCurrent = b.point3;
}

// An elliptic arc from the current point, in endpoint form, as cubic Béziers.
void ID2D1GeometrySink::AddArc(const D2D1_ARC_SEGMENT& arc) {
    if (!FInFigure) return;
    const double x0 = FCurrent.x, y0 = FCurrent.y, x1 = arc.point.x, y1 = arc.point.y;
    double rx = std::fabs(arc.size.width), ry = std::fabs(arc.size.height);
    // Moved on before the early returns, so every later exit leaves the pen at the arc's end; the
    // old position is already in x0 and y0.
    FCurrent = arc.point;
    if ((x0 == x1 && y0 == y1)) return;
    if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
        FOwner->FPath.LineTo(x1, y1);
        return;
    }
    const double phi = arc.rotationAngle * std::numbers::pi / 180, cphi = std::cos(phi), sphi = std::sin(phi);
    const double dx = (x0 - x1) / 2, dy = (y0 - y1) / 2;
    const double xp = cphi * dx + sphi * dy, yp = -sphi * dx + cphi * dy;
    const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    // lambda above 1 means that the ellipse is too small to reach both ends, so both radii grow
    // just enough. From (0, 0) to (10, 0) with radii 3, lambda is 25/9 and the radii become 5.
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    const bool large = arc.arcSize == D2D1_ARC_SIZE_LARGE, sweep = arc.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
    const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    const double den = rx * rx * yp * yp + ry * ry * xp * xp;
    // After such growth num should be 0 but can round to slightly less, hence the maximum before
    // the root.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses pass through both ends, and the two flags pick the centre. For (0, 0) to (6, 0)
    // with radii 5, small and clockwise, coef stays 4/3 and the centre is (3, 4).
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
    const double cx = cphi * cxp - sphi * cyp + (x0 + x1) / 2, cy = sphi * cxp + cphi * cyp + (y0 + y1) / 2;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    double dt = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    // atan2 gives the shorter way round; a full turn is added or taken off when that goes against
    // the requested direction.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // One cubic for each quarter turn or part of one. The 1e-9 keeps rounding from splitting an
    // exact half circle into three pieces.
    const int n = std::max(1, int(std::ceil(std::fabs(dt) / (std::numbers::pi / 2) - 1e-9)));
    const double step = dt / n, k = 4.0 / 3 * std::tan(step / 4);
    double t = t1;
    for (int i = 0; i < n; ++i, t += step) {
        const double t2 = t + step;
        // Control points from the tangents at both ends.
        const double ax = rx * std::cos(t), ay = ry * std::sin(t), bx = rx * std::cos(t2), by = ry * std::sin(t2);
        const double p1x = ax - k * rx * std::sin(t), p1y = ay + k * ry * std::cos(t);
        const double p2x = bx + k * rx * std::sin(t2), p2y = by - k * ry * std::cos(t2);
        const auto map = [&](double ex, double ey) {
            return gfx::TPointD{cx + cphi * ex - sphi * ey, cy + sphi * ex + cphi * ey};
        };
        const gfx::TPointD q1 = map(p1x, p1y), q2 = map(p2x, p2y);
        // The last piece ends on the given point itself, so rounding leaves no gap to the next
        // segment.
        const gfx::TPointD q3 = i == n - 1 ? gfx::TPointD{x1, y1} : map(bx, by);
        FOwner->FPath.CurveTo(q1.X, q1.Y, q2.X, q2.Y, q3.X, q3.Y);
    }
}

void ID2D1GeometrySink::EndFigure(D2D1_FIGURE_END end) {
    if (!FInFigure) return;
    FInFigure = false;
    if (end == D2D1_FIGURE_END_CLOSED) FOwner->FPath.Close();
}

HRESULT ID2D1GeometrySink::Close() {
    // A figure still open must be ended first. Closing also marks the geometry, which lets
    // GetFigureCount() answer.
    if (FClosed || FInFigure) return D2DERR_WRONG_STATE;
    FClosed = true;
    FOwner->FClosed = true;
    return S_OK;
}

}  // namespace qmt::d2d
