/*
 * Stores figures as a verb list and a point list, measures them, replays them into cairo and
 * hit-tests them there. The builders keep both lists in step and begin a path with a move, which
 * the readers rely on when they walk the points by verb. Arcs and whole shapes are reduced to
 * MoveTo, LineTo, CurveTo and Close, which track the current figure in FOpen, FStart and FCurrent.
 * Hit tests replay the path into a context kept per thread and return cairo's answer.
 */
#include "path.h"
#include <algorithm>
#include <cmath>
#include "gfxcairo.h"

namespace qmt::gfx {

static bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

bool TStrokeStyle::IsValid() const {
    if (!(std::isfinite(Width) && Width >= 0 && std::isfinite(MiterLimit) && std::isfinite(DashOffset)))
        return false;
    double sum = 0;
    for (double d : Dashes) {
        if (!std::isfinite(d) || d < 0) return false;
        sum += d;
    }
    // cairo rejects a dash list whose lengths are all zero, while an empty list means a solid
    // line; dashes of 0 and 3 pass. Lengths that are finite one by one may still add up to
    // infinity.
    return Dashes.empty() || (sum > 0 && std::isfinite(sum));
}

bool TPath::MoveTo(double x, double y) {
    if (!Finite(x, y)) return false;
    FVerbs.push_back(pvMoveTo);
    FPoints.push_back({x, y});
    FStart = FCurrent = {x, y};
    FOpen = true;
    return true;
}

void TPath::EnsureFigure() {
    // After a close, drawing continues from the start of the closed figure.
    if (!FOpen && !FVerbs.empty()) MoveTo(FCurrent.X, FCurrent.Y);
}

bool TPath::LineTo(double x, double y) {
    if (!Finite(x, y)) return false;
    if (FVerbs.empty()) return MoveTo(x, y);
    EnsureFigure();
    FVerbs.push_back(pvLineTo);
    FPoints.push_back({x, y});
    FCurrent = {x, y};
    return true;
}

bool TPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!Finite(x1, y1) || !Finite(x2, y2) || !Finite(x3, y3)) return false;
    if (FVerbs.empty()) MoveTo(x1, y1);
    EnsureFigure();
    FVerbs.push_back(pvCurveTo);
    FPoints.insert(FPoints.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
    FCurrent = {x3, y3};
    return true;
}

bool TPath::QuadTo(double x1, double y1, double x2, double y2) {
    if (!Finite(x1, y1) || !Finite(x2, y2)) return false;
    if (FVerbs.empty()) MoveTo(x1, y1);
    TPointD p0 = FCurrent;
    // A quadratic equals the cubic whose control points lie two thirds of the way from each end to
    // the single control point: from 0 over 3 to 6 gives 2 and 4.
    return CurveTo(p0.X + 2.0 / 3 * (x1 - p0.X), p0.Y + 2.0 / 3 * (y1 - p0.Y), x2 + 2.0 / 3 * (x1 - x2),
                   y2 + 2.0 / 3 * (y1 - y2), x2, y2);
}

void TPath::Close() {
    if (!FOpen) return;
    FVerbs.push_back(pvClose);
    FCurrent = FStart;
    FOpen = false;
}

bool TPath::ArcTo(const TRectD& box, double startDeg, double sweepDeg) {
    if (!Finite(box.Left, box.Top) || !Finite(box.Right, box.Bottom) || !Finite(startDeg, sweepDeg)) return false;
    double rx = std::fabs(box.Width()) / 2, ry = std::fabs(box.Height()) / 2;
    double cx = (box.Left + box.Right) / 2, cy = (box.Top + box.Bottom) / 2;
    sweepDeg = std::clamp(sweepDeg, -360.0, 360.0);
    // True angles on the ellipse to the parameter of its parametric form; the
    // difference stays within a quarter turn, so unwrapping it keeps the sweep.
    auto param = [&](double deg) {
        // Whole turns are taken off here and added back at the end, since atan2 covers a single
        // turn: 450 degrees is worked out as 90 plus 360.
        double a = std::fmod(deg, 360.0) * M_PI / 180;
        if (rx == 0 || ry == 0) return a;
        // With rx = 2 and ry = 1, a true angle of 45 degrees becomes atan2(2, 1), about 63.4
        // degrees, and the point (0.89, 0.89) found there does lie on the diagonal.
        double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
        double d = std::remainder(t - a, 2 * M_PI);
        return a + d + (deg - std::fmod(deg, 360.0)) * M_PI / 180;
    };
    double t0 = param(startDeg);
    double t1 = std::fabs(sweepDeg) == 360 ? t0 + sweepDeg * M_PI / 180 : param(startDeg + sweepDeg);
    auto at = [&](double t) { return TPointD{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    TPointD p = at(t0);
    if (FOpen) LineTo(p.X, p.Y);
    else MoveTo(p.X, p.Y);
    double dt = t1 - t0;
    // One cubic covers at most a quarter turn, so 100 degrees takes two. The small subtraction
    // keeps a rounding error from splitting an exact quarter, and a zero sweep still gets one
    // curve.
    int n = std::max(1, int(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
    double step = dt / n;
    // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. A
    // negative sweep makes it negative, which turns the arms the other way.
    double k = 4.0 / 3 * std::tan(step / 4);
    for (int i = 0; i < n; ++i) {
        double a = t0 + step * i, b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        CurveTo(cx + rx * (ca - k * sa), cy + ry * (sa + k * ca), cx + rx * (cb + k * sb), cy + ry * (sb - k * cb),
                cx + rx * cb, cy + ry * sb);
    }
    return true;
}

bool TPath::AddRect(const TRectD& r) {
    if (!Finite(r.Left, r.Top) || !Finite(r.Right, r.Bottom)) return false;
    MoveTo(r.Left, r.Top);
    LineTo(r.Right, r.Top);
    LineTo(r.Right, r.Bottom);
    LineTo(r.Left, r.Bottom);
    Close();
    return true;
}

bool TPath::AddEllipse(const TRectD& box) {
    if (!Finite(box.Left, box.Top) || !Finite(box.Right, box.Bottom)) return false;
    // Leaves an open figure as it is, unclosed, so that ArcTo starts with a move and not with a
    // joining line.
    FOpen = false;
    ArcTo(box, 0, 360);
    Close();
    return true;
}

bool TPath::AddRoundRect(const TRectD& r, double rx, double ry) {
    if (!Finite(r.Left, r.Top) || !Finite(r.Right, r.Bottom) || !Finite(rx, ry)) return false;
    rx = std::clamp(rx, 0.0, std::fabs(r.Width()) / 2);
    ry = std::clamp(ry, 0.0, std::fabs(r.Height()) / 2);
    if (rx == 0 || ry == 0) return AddRect(r);
    FOpen = false;
    double l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
    // The corners run clockwise from the left edge; ArcTo's joining line draws the side between
    // two corners, and Close draws the left one. With l = t = 0 and radii of 10 the first arc goes
    // from (0, 10) to (10, 0).
    ArcTo({l, t, l + 2 * rx, t + 2 * ry}, 180, 90);
    ArcTo({rt - 2 * rx, t, rt, t + 2 * ry}, 270, 90);
    ArcTo({rt - 2 * rx, b - 2 * ry, rt, b}, 0, 90);
    ArcTo({l, b - 2 * ry, l + 2 * rx, b}, 90, 90);
    Close();
    return true;
}

// The fill mode stays this path's own. Drawing afterwards continues from where o stopped, within
// its last figure if that is still open.
void TPath::Append(const TPath& o) {
    if (o.FVerbs.empty()) return;
    FVerbs.insert(FVerbs.end(), o.FVerbs.begin(), o.FVerbs.end());
    FPoints.insert(FPoints.end(), o.FPoints.begin(), o.FPoints.end());
    FOpen = o.FOpen;
    FStart = o.FStart;
    FCurrent = o.FCurrent;
}

void TPath::Clear() {
    FVerbs.clear();
    FPoints.clear();
    FOpen = false;
    FStart = FCurrent = {};
}

std::optional<TPointD> TPath::CurrentPoint() const {
    if (FVerbs.empty()) return std::nullopt;
    return FCurrent;
}

TRectD TPath::Bounds(const TMatrix& m) const {
    if (FPoints.empty()) return {};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto add = [&](TPointD p) {
        x0 = std::min(x0, p.X); y0 = std::min(y0, p.Y);
        x1 = std::max(x1, p.X); y1 = std::max(y1, p.Y);
    };
    // Where a cubic's derivative vanishes along one axis (at most two roots in (0,1)).
    auto extrema = [](double p0, double p1, double p2, double p3, double out[2]) {
        double d0 = p1 - p0, d1 = p2 - p1, d2 = p3 - p2;
        // Coefficients of a third of the derivative, a t² + b t + c. For the values 0, 3, 3, 0
        // they are 0, -6 and 3, so the linear case gives t = 0.5, where the curve reaches 2.25 and
        // not 3.
        double a = d0 - 2 * d1 + d2, b = 2 * (d1 - d0), c = d0;
        int n = 0;
        if (std::fabs(a) < 1e-12) {
            if (std::fabs(b) > 1e-12) out[n++] = -c / b;
        } else {
            double disc = b * b - 4 * a * c;
            if (disc >= 0) {
                double s = std::sqrt(disc);
                out[n++] = (-b + s) / (2 * a);
                out[n++] = (-b - s) / (2 * a);
            }
        }
        return n;
    };
    TPointD last{};
    size_t pi = 0;
    for (TPathVerb v : FVerbs) {
        if (v == pvMoveTo || v == pvLineTo) {
            last = m.Apply(FPoints[pi++]);
            add(last);
        } else if (v == pvCurveTo) {
            // Mapping the control points maps the whole curve, so the extrema are sought after the
            // matrix; a rotation moves them to other values of t.
            TPointD p[4] = {last, m.Apply(FPoints[pi]), m.Apply(FPoints[pi + 1]), m.Apply(FPoints[pi + 2])};
            pi += 3;
            add(p[3]);
            double ts[4];
            int n = extrema(p[0].X, p[1].X, p[2].X, p[3].X, ts);
            n += extrema(p[0].Y, p[1].Y, p[2].Y, p[3].Y, ts + n);
            for (int i = 0; i < n; ++i) {
                double t = ts[i];
                if (!(t > 0 && t < 1)) continue;
                double u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                add({a * p[0].X + b * p[1].X + c * p[2].X + d * p[3].X, a * p[0].Y + b * p[1].Y + c * p[2].Y + d * p[3].Y});
            }
            last = p[3];
        }
    }
    return {x0, y0, x1, y1};
}

bool TPath::Transform(const TMatrix& m) {
    if (!m.IsFinite()) return false;
    for (TPointD& p : FPoints) p = m.Apply(p);
    // The figure's state moves along, or a line drawn after a close would start at the old place.
    FStart = m.Apply(FStart);
    FCurrent = m.Apply(FCurrent);
    return true;
}

void SetCairoPath(cairo_t* cr, const TPath& path) {
    cairo_new_path(cr);
    cairo_set_fill_rule(cr, path.FillMode() == fmWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    const auto& pts = path.Points();
    size_t i = 0;
    for (TPathVerb v : path.Verbs()) {
        // The points taken per verb must match what the builders stored, or the verbs that follow
        // read the wrong coordinates.
        switch (v) {
            case pvMoveTo: cairo_move_to(cr, pts[i].X, pts[i].Y); ++i; break;
            case pvLineTo: cairo_line_to(cr, pts[i].X, pts[i].Y); ++i; break;
            case pvCurveTo:
                cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
                i += 3;
                break;
            case pvClose: cairo_close_path(cr); break;
        }
    }
}

void SetCairoStroke(cairo_t* cr, const TStrokeStyle& s) {
    cairo_set_line_width(cr, s.Width);
    // cairo numbers its joins and caps in another order, so the values go through tables.
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND};
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND};
    cairo_set_line_join(cr, joins[std::min<int>(s.Join, 2)]);
    cairo_set_line_cap(cr, caps[std::min<int>(s.Cap, 2)]);
    cairo_set_miter_limit(cr, std::max(1.0, s.MiterLimit));
    cairo_set_dash(cr, s.Dashes.data(), int(s.Dashes.size()), s.DashOffset);
}

namespace {
// A one-pixel context per thread, for hit tests that need cairo's geometry only.
struct TScratch {
    cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* Cr = cairo_create(Surface);
    ~TScratch() {
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    }
};
cairo_t* Scratch() {
    thread_local TScratch s;
    return s.Cr;
}
}  // namespace

bool TPath::ContainsPoint(TPointD p) const {
    if (!Finite(p.X, p.Y)) return false;
    cairo_t* cr = Scratch();
    SetCairoPath(cr, *this);
    bool r = cairo_in_fill(cr, p.X, p.Y);
    cairo_new_path(cr);
    return r;
}

bool TPath::StrokeContains(TPointD p, const TStrokeStyle& style) const {
    // A bad dash list would put the shared context into a lasting error state and spoil later hit
    // tests on this thread.
    if (!Finite(p.X, p.Y) || !style.IsValid()) return false;
    cairo_t* cr = Scratch();
    SetCairoPath(cr, *this);
    SetCairoStroke(cr, style);
    bool r = cairo_in_stroke(cr, p.X, p.Y);
    cairo_new_path(cr);
    return r;
}

}  // namespace qmt::gfx
