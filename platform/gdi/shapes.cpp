// Ellipses, rounded rectangles, arcs, and filling and stroking recorded paths.
#include <algorithm>
#include <cmath>
#include "draw.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Paints shapes on a device context, or records them when its path is open. While recording,
// points stay in logical coordinates and nothing is painted; otherwise they pass through the world
// transform, the brush fills the interior through PaintRegion, and the pen strokes over it.
// Ellipse and RoundRect share Rounded, while Arc, ArcTo and AngleArc meet in EllipticArc.
// FillPath, StrokePath and StrokeAndFillPath need a path that has been ended, and they use it up.
// Handles are checked before the drawing state is touched.
constexpr double kPi = 3.14159265358979323846;
// The control distance of a quarter circle of radius 1 drawn as a Bézier.
constexpr double kQuarter = 0.5522847498307936;

using TFigure = std::vector<gfx::TPointD>;

// The outline of a rounded box [X0, X1) x [Y0, Y1) with corner radii RX, RY
// (0: square corners), as a polygon.
TFigure RoundedOutline(double X0, double Y0, double X1, double Y1, double RX, double RY) {
    // A radius stops at half the box, so that opposite corners meet instead of crossing: a box 10
    // wide with RX 6 gets 5. The box must not be reversed, since std::clamp needs its lower bound
    // to be no greater than its upper one.
    RX = std::clamp(RX, 0.0, (X1 - X0) / 2);
    RY = std::clamp(RY, 0.0, (Y1 - Y0) / 2);
    TFigure f;
    const auto corner = [&](double CX, double CY, double From) {
        // Larger corners get more steps: radii of 5 and 5 give 20 steps, hence 21 points, as both
        // ends are included. Square corners take one step and yield the same point twice.
        const int n = std::clamp(int((RX + RY) * 2), 1, 2000);
        for (int i = 0; i <= n; ++i) {
            const double a = From + kPi / 2 * i / n;
            f.push_back({CX + RX * std::cos(a), CY + RY * std::sin(a)});
        }
    };
    // With y growing downwards, rising angles run clockwise on screen: bottom right, bottom left,
    // top left, top right. The straight sides arise between the last point of one corner and the
    // first of the next. The first point is not repeated at the end, so callers that stroke the
    // outline must append it.
    corner(X1 - RX, Y1 - RY, 0);
    corner(X0 + RX, Y1 - RY, kPi / 2);
    corner(X0 + RX, Y0 + RY, kPi);
    corner(X1 - RX, Y0 + RY, 3 * kPi / 2);
    return f;
}

TGdiRegion RoundedRegion(double X0, double Y0, double X1, double Y1, double RX, double RY) {
    // An empty or reversed box gives an empty region. This also keeps reversed bounds away from
    // the clamps in RoundedOutline.
    if (X1 <= X0 || Y1 <= Y0) return {};
    return PolygonRegion({RoundedOutline(X0, Y0, X1, Y1, RX, RY)}, ALTERNATE);
}

// Fills the box (device pixels, right and bottom included) with the brush and
// outlines it with the pen, corners rounded by RX, RY (device pixels).
void PaintRounded(HDC DC, const RECT& R, double RX, double RY) {
    // Equal edges are valid here, because a box with right equal to left is still one pixel wide.
    if (R.right < R.left || R.bottom < R.top) return;
    // The included right and bottom pixels become an exclusive edge: columns 0 to 9 turn into the
    // span 0 to 10.
    PaintRegion(DC, RoundedRegion(R.left, R.top, R.right + 1.0, R.bottom + 1.0, RX, RY), false);
    const int32_t p = PenDeviceWidth(DC);
    if (p == 0) return;
    if (PenIsDashed(DC)) {
        // The dashes run along the outline through the pen's centre pixels.
        TFigure f = RoundedOutline(R.left, R.top, R.right, R.bottom, std::max(0.0, RX - 0.5), std::max(0.0, RY - 0.5));
        // Without the repeated first point the last side would stay unstroked. The phase is shared
        // by the segments, so the dashes run on around the corners.
        f.push_back(f.front());
        int64_t phase = 0;
        for (size_t i = 1; i < f.size(); ++i) StrokeDeviceLine(DC, f[i - 1], f[i], &phase);
        return;
    }
    // The outer edge of the ring. Adding p on the right and bottom turns the pen's first pixel
    // there into the exclusive end of the box.
    const double x0 = double(PenOutlineStart(R.left, p)), y0 = double(PenOutlineStart(R.top, p));
    const double x1 = double(PenOutlineStart(R.right, p) + p), y1 = double(PenOutlineStart(R.bottom, p) + p);
    // The outer radius grows and the inner one shrinks, so the ring keeps its width around the
    // corners: RX 10 with a pen of 3 gives 11 outside and 8 inside.
    TGdiRegion ring = RoundedRegion(x0, y0, x1, y1, RX + (p - 1) / 2, RY + (p - 1) / 2);
    // When the pen is so wide that no interior is left, this region is empty and the difference
    // below keeps the whole outer shape.
    TGdiRegion inside = RoundedRegion(x0 + p, y0 + p, x1 - p, y1 - p, std::max(0.0, RX - p / 2.0 - 0.5),
                                      std::max(0.0, RY - p / 2.0 - 0.5));
    CombineRgn(&ring, &ring, &inside, RGN_DIFF);
    PaintRegion(DC, ring, true);
}

void RecordBezier(HDC DC, gfx::TPointD P1, gfx::TPointD P2, gfx::TPointD P3) {
    // A Bézier takes three records in this order: two control points and the end. It starts at the
    // point recorded before it, so the caller must have placed that one.
    for (const gfx::TPointD& q : {P1, P2, P3})
        RecordPathPoint(DC, LONG(std::lround(q.X)), LONG(std::lround(q.Y)), PT_BEZIERTO);
}

// Records the rounded box (logical coordinates) as a closed figure: lines and
// quarter Béziers clockwise on screen from the top edge.
void RecordRounded(HDC DC, double X0, double Y0, double X1, double Y1, double RX, double RY) {
    // Only the upper limit is applied, so the caller must pass an ordered box and radii that are
    // not negative, as Rounded does.
    RX = std::min(RX, (X1 - X0) / 2);
    RY = std::min(RY, (Y1 - Y0) / 2);
    const double kx = RX * kQuarter, ky = RY * kQuarter;
    const auto line = [&](double X, double Y) { RecordPathPoint(DC, LONG(std::lround(X)), LONG(std::lround(Y)), PT_LINETO); };
    RecordPathPoint(DC, LONG(std::lround(X0 + RX)), LONG(std::lround(Y0)), PT_MOVETO);
    // A side used up by its two corners is left out, so an ellipse is recorded as four Béziers
    // without lines of no length between them.
    if (X1 - RX > X0 + RX) line(X1 - RX, Y0);
    RecordBezier(DC, {X1 - RX + kx, Y0}, {X1, Y0 + RY - ky}, {X1, Y0 + RY});
    if (Y1 - RY > Y0 + RY) line(X1, Y1 - RY);
    RecordBezier(DC, {X1, Y1 - RY + ky}, {X1 - RX + kx, Y1}, {X1 - RX, Y1});
    if (X1 - RX > X0 + RX) line(X0 + RX, Y1);
    RecordBezier(DC, {X0 + RX - kx, Y1}, {X0, Y1 - RY + ky}, {X0, Y1 - RY});
    if (Y1 - RY > Y0 + RY) line(X0, Y0 + RY);
    RecordBezier(DC, {X0, Y0 + RY - ky}, {X0 + RX - kx, Y0}, {X0 + RX, Y0});
    // The last curve already ends at the starting point; the flag marks the figure as closed, so
    // that it is joined there rather than having two loose ends.
    DC->Drawing().Path.Types.back() |= PT_CLOSEFIGURE;
}

}  // namespace

// Expects logical points with the first one repeated at the end, since the stroke joins just
// neighbouring points. The figure is a copy, so transforming it in place leaves the caller's
// points alone.
void PaintLogicalPolygon(HDC DC, std::vector<gfx::TPointD> Figure) {
    for (gfx::TPointD& p : Figure) p = DC->World.Apply(p);
    PaintRegion(DC, PolygonRegion({Figure}, DC->Drawing().Now.PolyFillMode), false);
    int64_t phase = 0;
    for (size_t i = 1; i < Figure.size(); ++i) StrokeDeviceLine(DC, Figure[i - 1], Figure[i], &phase);
}

namespace {

BOOL Rounded(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, double RX, double RY) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    TDrawStates& d = DC->Drawing();
    // An open path takes the shape before any device box is worked out. Swapped corners are put in
    // order and negative radii lose their sign, as RecordRounded requires.
    if (d.Path.Open) {
        RecordRounded(DC, std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right), std::max(Top, Bottom),
                      std::fabs(RX), std::fabs(RY));
        return 1;
    }
    RECT r;
    // When the box has no upright device rectangle, the outline is built in logical coordinates
    // and transformed point by point, so the corners turn along with the sides.
    if (!DeviceBox(DC, Left, Top, Right, Bottom, r)) {
        TFigure f = RoundedOutline(std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                                   std::max(Top, Bottom), std::fabs(RX), std::fabs(RY));
        f.push_back(f.front());
        PaintLogicalPolygon(DC, std::move(f));
        return 1;
    }
    // The radii follow the scale of each axis without its sign, because a mirrored world has a
    // negative factor: M11 of -2 turns a radius of 10 into 20.
    const double sx = std::fabs(DC->World.M11), sy = std::fabs(DC->World.M22);
    PaintRounded(DC, r, std::fabs(RX) * sx, std::fabs(RY) * sy);
    return 1;
}

BOOL PaintPath(HDC DC, bool Fill, bool Stroke) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    TDrawStates& d = DC->Drawing();
    if (!d.Path.Ended) return Fail(ERROR_INVALID_PARAMETER);
    // The figures are taken out before the path is reset. Painting empties the path, so filling
    // and stroking the same one needs a single call with both flags.
    const std::vector<TFigure> figures = PathFigures(d.Path);
    d.Path = {};
    // The figures form one region together, so the fill mode decides how overlapping ones combine,
    // for example whether an inner figure leaves a hole.
    if (Fill) PaintRegion(DC, PolygonRegion(figures, d.Now.PolyFillMode), false);
    if (Stroke)
        for (const TFigure& f : figures) {
            // The dash pattern starts afresh for each figure but runs on through the segments
            // within it.
            int64_t phase = 0;
            for (size_t i = 1; i < f.size(); ++i) StrokeDeviceLine(DC, f[i - 1], f[i], &phase);
        }
    return 1;
}

}  // namespace

BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    // The subtraction is done in double, because the difference of two int32_t values can
    // overflow.
    const double rx = std::abs(double(Right) - Left) / 2, ry = std::abs(double(Bottom) - Top) / 2;
    // The extra unit makes the radii exceed half the box, and the later limit cuts them back. For
    // a recorded box 10 wide the radius is 6 here and 5 in RecordRounded, which leaves no straight
    // side.
    return Rounded(DC, Left, Top, Right, Bottom, rx + 1, ry + 1);
}

BOOL RoundRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Width, int32_t Height) {
    // Width and Height are the full axes of the corner ellipse, so they are halved; dividing by
    // 2.0 keeps the half of an odd size, 5 giving 2.5.
    return Rounded(DC, Left, Top, Right, Bottom, Width / 2.0, Height / 2.0);
}

namespace {

// The elliptic arc about (CX, CY) in logical coordinates, angles in radians
// counter-clockwise on screen. With Joined a line runs from the current
// position to the arc's start and the current position ends at its end;
// otherwise the arc starts a figure of its own and the position stays.
void EllipticArc(HDC DC, double CX, double CY, double RX, double RY, double Start, double Sweep, bool Joined) {
    TDrawStates& d = DC->Drawing();
    // The sine is subtracted because y grows downwards while the angles run counter-clockwise on
    // screen.
    const auto on = [&](double A) { return gfx::TPointD{CX + RX * std::cos(A), CY - RY * std::sin(A)}; };
    const gfx::TPointD start = on(Start);
    const LONG sx = LONG(std::lround(start.X)), sy = LONG(std::lround(start.Y));
    if (Joined)
        LineTo(DC, sx, sy);
    else
        RecordPathPoint(DC, sx, sy, PT_MOVETO);
    // One Bézier covers at most a quarter turn, so a full turn takes four. The small subtraction
    // keeps rounding noise from adding a part to an exact quarter, and the minimum of one avoids
    // dividing by zero when the sweep is zero.
    const int parts = std::max(1, int(std::ceil(std::fabs(Sweep) / (kPi / 2) - 1e-9)));
    // The control distance for an arc of this step; a quarter turn gives about 0.5523, the same as
    // kQuarter. It takes the sign of the step, so clockwise arcs get their control points on the
    // correct side.
    const double step = Sweep / parts, k = 4.0 / 3 * std::tan(step / 4);
    // Gathers device points for direct drawing. With an open path it keeps just this one point, so
    // the stroke loop below has no segment to draw.
    std::vector<gfx::TPointD> line{DC->World.Apply(start)};
    double a = Start;
    for (int i = 0; i < parts; ++i, a += step) {
        const gfx::TPointD p0 = on(a), p3 = on(a + step);
        const gfx::TPointD p1{p0.X - k * RX * std::sin(a), p0.Y - k * RY * std::cos(a)};
        const gfx::TPointD p2{p3.X + k * RX * std::sin(a + step), p3.Y + k * RY * std::cos(a + step)};
        // A path keeps true curves in logical coordinates; direct drawing transforms the control
        // points first and turns the curve into line points in device space.
        if (d.Path.Open)
            RecordBezier(DC, p1, p2, p3);
        else
            AddBezier(line, DC->World.Apply(p0), DC->World.Apply(p1), DC->World.Apply(p2), DC->World.Apply(p3));
    }
    for (size_t i = 1; i < line.size(); ++i) StrokeDeviceLine(DC, line[i - 1], line[i]);
    if (!Joined) return;
    const gfx::TPointD end = on(Start + Sweep);
    // Overwrites the position after the line to the start, so the next joined shape continues from
    // the arc's end.
    d.Now.Position = {LONG(std::lround(end.X)), LONG(std::lround(end.Y))};
}

}  // namespace

BOOL AngleArc(HDC DC, int32_t X, int32_t Y, DWORD Radius, float StartAngle, float SweepAngle) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    // The finite checks matter because a NaN would pass through the clamp below and reach the
    // conversion to int in EllipticArc.
    if (Radius > 0x7FFFFFFFu || !std::isfinite(StartAngle) || !std::isfinite(SweepAngle))
        return Fail(ERROR_INVALID_PARAMETER);
    const double sweep = std::clamp(double(SweepAngle), -360.0, 360.0) * kPi / 180;
    EllipticArc(DC, X, Y, Radius, Radius, double(StartAngle) * kPi / 180, sweep, true);
    return 1;
}

namespace {

BOOL ArcOfBox(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart,
              int32_t XEnd, int32_t YEnd, bool Joined) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    const double cx = (double(Left) + Right) / 2, cy = (double(Top) + Bottom) / 2;
    const double rx = std::fabs(double(Right) - Left) / 2, ry = std::fabs(double(Bottom) - Top) / 2;
    // A flat box has no arc to draw and counts as success. Returning here also avoids dividing by
    // zero in the angles below.
    if (rx == 0 || ry == 0) return 1;
    // The angles of the radials, on the circle the ellipse is stretched from.
    const double a0 = std::atan2(-(YStart - cy) / ry, (XStart - cx) / rx);
    // Dividing by the radii undoes the stretch: with radii 100 and 50, a point 100 right of and 50
    // above the centre lies at 45 degrees.
    const double a1 = std::atan2(-(YEnd - cy) / ry, (XEnd - cx) / rx);
    double sweep = a1 - a0;
    // Equal radials give the whole ellipse.
    if (DC->Drawing().Now.ArcDirection == AD_CLOCKWISE) {
        // A clockwise sweep must be negative: from 0 to 90 degrees the difference is 90, which
        // becomes -270.
        if (sweep >= 0) sweep -= 2 * kPi;
    } else if (sweep <= 0) {
        // A counter-clockwise sweep must be positive: from 170 to -170 degrees the difference is
        // -340, which becomes 20.
        sweep += 2 * kPi;
    }
    EllipticArc(DC, cx, cy, rx, ry, a0, sweep, Joined);
    return 1;
}

// The points as device points.
std::vector<gfx::TPointD> DevicePoints(HDC DC, const POINT* Points, int32_t Count) {
    std::vector<gfx::TPointD> out;
    // Count must not be negative, since the cast would turn it into a huge size. Both callers
    // reject counts below 2 first.
    out.reserve(size_t(Count));
    for (int32_t i = 0; i < Count; ++i) out.push_back(DC->World.Apply({double(Points[i].x), double(Points[i].y)}));
    return out;
}

}  // namespace

BOOL Arc(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd) {
    return ArcOfBox(DC, Left, Top, Right, Bottom, XStart, YStart, XEnd, YEnd, false);
}

BOOL ArcTo(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart,
           int32_t XEnd, int32_t YEnd) {
    return ArcOfBox(DC, Left, Top, Right, Bottom, XStart, YStart, XEnd, YEnd, true);
}

namespace {

// The points as a new figure of the context's open path.
void RecordPolyline(HDC DC, const POINT* Points, int32_t Count) {
    RecordPathPoint(DC, Points[0].x, Points[0].y, PT_MOVETO);
    for (int32_t i = 1; i < Count; ++i) RecordPathPoint(DC, Points[i].x, Points[i].y, PT_LINETO);
}

}  // namespace

BOOL Polyline(HDC DC, const POINT* Points, int32_t Count) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    if (Count < 2 || !Points) return Fail(ERROR_INVALID_PARAMETER);
    TDrawStates& d = DC->Drawing();
    if (d.Path.Open) {
        RecordPolyline(DC, Points, Count);
        return 1;
    }
    const std::vector<gfx::TPointD> p = DevicePoints(DC, Points, Count);
    int64_t phase = 0;
    for (size_t i = 1; i < p.size(); ++i) StrokeDeviceLine(DC, p[i - 1], p[i], &phase);
    return 1;
}

BOOL Polygon(HDC DC, const POINT* Points, int32_t Count) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    if (Count < 2 || !Points) return Fail(ERROR_INVALID_PARAMETER);
    TDrawStates& d = DC->Drawing();
    if (d.Path.Open) {
        RecordPolyline(DC, Points, Count);
        // The flag on the last point closes the figure, so the first point is not recorded again.
        d.Path.Types.back() |= PT_CLOSEFIGURE;
        return 1;
    }
    std::vector<gfx::TPointD> p = DevicePoints(DC, Points, Count);
    // The closing side needs the first point again. With just two points the outline runs there
    // and back.
    p.push_back(p.front());
    // The fill comes before the stroke, so that the pen stays visible where both touch the edge.
    PaintRegion(DC, PolygonRegion({p}, d.Now.PolyFillMode), false);
    int64_t phase = 0;
    for (size_t i = 1; i < p.size(); ++i) StrokeDeviceLine(DC, p[i - 1], p[i], &phase);
    return 1;
}

BOOL FillPath(HDC DC) { return PaintPath(DC, true, false); }
BOOL StrokePath(HDC DC) { return PaintPath(DC, false, true); }
BOOL StrokeAndFillPath(HDC DC) { return PaintPath(DC, true, true); }

}  // namespace qmt::gdi
