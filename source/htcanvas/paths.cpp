// Paths: the abstract path and its class object (arcs from SVG endpoints),
// the SVG path-data reader, and the recorded path with its bounds, transform,
// SVG text and replay onto a canvas.
#include "htcanvas/internal.h"
#include <algorithm>
#include <cmath>

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- THtPathClass

THtPath* THtPathClass::Create(bool AForClip) const {
    auto* p = new THtPath(AForClip);
    p->AfterConstruction();
    return p;
}

namespace {
// Shifts by a single turn, which brings angles from -2π to 4π into 0 to 2π. An angle of exactly 2π
// stays as it is and is not folded to 0.
double NormaliseAngle(double a) {
    if (a < 0) return a + kTwoPi;
    if (a > kTwoPi) return a - kTwoPi;
    return a;
}
}  // namespace

// Turns the parameter angle of an ellipse point into its geometric angle, the direction in which
// the point (rx cos a, ry sin a) is seen from the centre. With rx 2 and ry 1, 45 degrees becomes
// about 26.6. The result runs from 0 to 2π.
float THtPathClass::XEllipse(float angle, float rx, float ry) const {
    const double a = NormaliseAngle(angle);
    double r = std::atan2(ry * std::sin(a), rx * std::cos(a));
    if (r < 0) r += kTwoPi;
    return static_cast<float>(r);
}

// Swapping the radii inverts XEllipse: with rx 2 and ry 1, a geometric 26.6 degrees gives the
// parameter 45 again. Only the ratio of the radii matters, so callers may pass full widths and
// heights instead.
float THtPathClass::XCircle(float angle, float rx, float ry) const { return XEllipse(angle, ry, rx); }

// Converts an SVG arc given by its end points into centre, start and sweep. rx and ry are also
// outputs, as radii too small to reach both points come back enlarged. The angles are geometric,
// in degrees, and measured before the ellipse is rotated by angle, so the caller has to apply that
// rotation.
void THtPathClass::CalcArc(float x0, float y0, float x, float y, float& rx, float& ry, float angle, bool LargeArc,
                           bool Sweep, float& cx, float& cy, float& StartAngle, float& SweepAngle) const {
    if (x0 == x && y0 == y) {
        cx = x0;
        cy = y0;
        StartAngle = 0;
        SweepAngle = 0;
        return;
    }
    double Rx = std::fabs(rx), Ry = std::fabs(ry);
    // Written as !(Rx > 0) so that NaN is caught as well. The NaN centre is the signal that there
    // is no arc; radii and angles are not set in this case, so a caller must test the centre
    // first, as Parse does.
    if (!(Rx > 0) || !(Ry > 0) || !std::isfinite(Rx) || !std::isfinite(Ry)) {
        cx = cy = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    const double phi = DegToRad(angle);
    const double cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. Relative to the chord's middle the start
    // is (x1, y1) and the end is (-x1, -y1), which the vectors u and v below rely on.
    const double dx2 = (double(x0) - x) / 2, dy2 = (double(y0) - y) / 2;
    const double x1 = cs * dx2 + sn * dy2;
    const double y1 = -sn * dx2 + cs * dy2;
    // Above 1 the ellipse cannot span the two points, and scaling by the root makes it just fit.
    // From (0,0) to (20,0) with radii 5, x1 is -10 and lambda is 4, so the radii become 10.
    const double lambda = x1 * x1 / (Rx * Rx) + y1 * y1 / (Ry * Ry);
    if (lambda > 1) {
        Rx *= std::sqrt(lambda);
        Ry *= std::sqrt(lambda);
    }
    const double rx2 = Rx * Rx, ry2 = Ry * Ry;
    const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After the scaling above the numerator should be zero, but rounding can leave it slightly
    // negative; the max keeps the root from giving NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / den)) : 0;
    // Two centres fit, one on either side of the chord, and the flags choose. From (0,0) to (10,0)
    // with radii 10, equal flags give the centre (5, -8.66) and different flags (5, 8.66).
    if (LargeArc == Sweep) coef = -coef;
    const double cxp = coef * Rx * y1 / Ry;
    const double cyp = -coef * Ry * x1 / Rx;
    cx = ToSingle(cs * cxp - sn * cyp + (double(x0) + x) / 2);
    cy = ToSingle(sn * cxp + cs * cyp + (double(y0) + y) / 2);
    // Has to happen before the XEllipse calls below, which read the corrected radii through these
    // references.
    rx = ToSingle(Rx);
    ry = ToSingle(Ry);

    // Directions from the centre to start and end, on the unit circle. Rounding can push a cosine
    // slightly past 1, where acos gives NaN, hence the clamps; acos yields just 0 to π, so the
    // sign comes from uy and from the cross product.
    const double ux = (x1 - cxp) / Rx, uy = (y1 - cyp) / Ry;
    const double vx = (-x1 - cxp) / Rx, vy = (-y1 - cyp) / Ry;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double theta1 = lu > 0 ? std::acos(std::clamp(ux / lu, -1.0, 1.0)) : 0;
    if (uy < 0) theta1 = -theta1;
    if (theta1 < 0) theta1 += kTwoPi;
    double dtheta = lu > 0 && lv > 0 ? std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0)) : 0;
    if (ux * vy - uy * vx < 0) dtheta = -dtheta;

    // AddArc takes geometric angles, so the parameter angles are converted before they are
    // subtracted.
    const double a1 = XEllipse(static_cast<float>(theta1), rx, ry);
    const double a2 = XEllipse(static_cast<float>(theta1 + dtheta), rx, ry);
    double sweep = a2 - a1;
    // Both angles lie within one turn, so their difference can have the wrong direction. With
    // Sweep set, 350 to 10 degrees gives -340, corrected to 20.
    if (!Sweep && sweep > 0) sweep -= kTwoPi;
    if (Sweep && sweep < 0) sweep += kTwoPi;
    StartAngle = static_cast<float>(RadToDeg(a1));
    SweepAngle = static_cast<float>(RadToDeg(sweep));
}

// --- THtPath

const THtPathClass& THtPath::StaticClass() {
    static const THtPathClass cls("THtPath", &TObject::StaticClass());
    return cls;
}
const THtPathClass* THtPath::ClassType() const { return &StaticClass(); }

THtPath::~THtPath() = default;

// Takes ownership of APath; a path set earlier is deleted.
void THtPath::SetCustomPath(THtCustomPath* APath) { fCustomPath.reset(APath); }

void THtPath::Clear() { AbstractCall(); }
THtPath* THtPath::Clone() const { AbstractCall(); }

void THtPath::AddLine(float x1, float y1, float x2, float y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

void THtPath::AddArc(float, float, float, float, float, float, float) { AbstractCall(); }

// Opens with one MoveTo, inside AddLine, and returns to the start with a LineTo. No CloseFigure is
// issued, so a recorded rectangle holds a move and four lines.
void THtPath::AddRectangle(float x, float y, float w, float h) {
    AddLine(x, y, x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    LineTo(x, y);
}

void THtPath::AddRectangle(const TRectF& R) { AddRectangle(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

void THtPath::AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) {
    // Radii past half the box would make the corners overlap and the edges run backwards.
    RadiusX = std::clamp(RadiusX, 0.0f, std::max(0.0f, w / 2));
    // The inner max keeps the upper bound from falling below 0 when the height is negative;
    // std::clamp is undefined for a reversed range.
    RadiusY = std::clamp(RadiusY, 0.0f, std::max(0.0f, h / 2));
    // AddArc takes the box of the whole ellipse, so the corners need diameters, not radii.
    const float a = std::min(2 * RadiusX, w);
    const float b = std::min(2 * RadiusY, h);
    // The outline lies on half-pixel edges.
    const float L = x - 0.5f, T = y - 0.5f, R = x + w + 0.5f, B = y + h + 0.5f;
    // R and B lie one unit outside the outline, which is why 1 is subtracted wherever they are
    // used. With x 10, w 100 and radius 8, L is 9.5 and R 110.5: the top edge runs from 17.5 to
    // 101.5, and the right edge lies at 109.5.
    AddLine(L + RadiusX, T, R - RadiusX - 1, T);
    // Angles grow clockwise because y points down: 270 is the top and 360 the right. The four arcs
    // start where the edge before them ends, so the outline stays connected whichever
    // order-dependent calls follow.
    AddArc(R - a - 1, T, a, b, 270, 90, 1.0f);
    LineTo(R - 1, B - RadiusY - 1);
    AddArc(R - a - 1, B - b - 1, a, b, 360, 90, 1.0f);
    LineTo(L + RadiusX, B - 1);
    AddArc(L, B - b - 1, a, b, 90, 90, 1.0f);
    LineTo(L, B - RadiusY - 1);
    AddArc(L, T, a, b, 180, 90, 1.0f);
}

void THtPath::AddRoundRect(const TRectF& R, float RadiusX, float RadiusY) {
    AddRoundRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, RadiusX, RadiusY);
}

// Does nothing instead of raising, so on a class that does not override it AddQBeziers adds
// nothing either.
void THtPath::AddBeziers(const TPointFArray&) {}

void THtPath::AddQBeziers(const TPointFArray& Points) {
    // Needed before the subtraction below, which is unsigned and would wrap to a huge count for
    // fewer than three points.
    if (Points.size() < 3) return;
    // The points are a start followed by pairs of control and end point. Five points make two
    // curves and seven cubic points; an unpaired last point is ignored.
    const size_t n = (Points.size() - 3) / 2 + 1;
    TPointFArray c;
    c.reserve(3 * n + 1);
    c.push_back(Points[0]);
    for (size_t i = 0; i < n; ++i) {
        const TPointF s = Points[2 * i], q = Points[2 * i + 1], e = Points[2 * i + 2];
        // Raises the curve to a cubic of the same shape by placing both controls two thirds of the
        // way towards q. On one axis, with s 0, q 3 and e 6, they come out as 2 and 4.
        c.push_back({s.X / 3 + 2 * q.X / 3, s.Y / 3 + 2 * q.Y / 3});
        c.push_back({e.X / 3 + 2 * q.X / 3, e.Y / 3 + 2 * q.Y / 3});
        c.push_back(e);
    }
    AddBeziers(c);
}

void THtPath::AddPath(const THtPath*) { AbstractCall(); }
void THtPath::GetBounds(TRectF&, const THtMatrix*) const { AbstractCall(); }
void THtPath::Transform(const THtMatrix*) { AbstractCall(); }
void THtPath::MoveTo(float, float) { AbstractCall(); }
void THtPath::LineTo(float, float) { AbstractCall(); }

// The sweep stops just short of a full turn, so the arc's two ends stay distinct. THtCustomPath
// replaces this with a record of its own kind.
void THtPath::AddEllipse(float x, float y, float w, float h) { AddArc(x, y, w, h, 0, 359.9f, 1.0f); }

// --- path data

namespace {

// A plus sign is not a start here; Parse skips it like a separator, so "+5" is read as 5.
bool IsNumberStart(UChar c) { return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); }
bool IsCurveCommand(UChar c) { return UString(u"CcSsQqTt").find(c) != UString::npos; }
bool IsCubicCommand(UChar c) { return c == u'C' || c == u'c' || c == u'S' || c == u's'; }
bool IsKnownCommand(UChar c) { return c != 0 && UString(u"MmLlHhVvCcSsQqTtAaZz").find(c) != UString::npos; }

TPointF Reflect(const TPointF& P, const TPointF& About) { return {2 * About.X - P.X, 2 * About.Y - P.Y}; }

}  // namespace

// Appends to the path without clearing it. A letter sets the command, a number supplies arguments
// for the command in force, and other characters are skipped. Lines and arcs are added at once,
// while curves collect in pending until the next letter or the end. MatrixClass matters just for
// rotated arcs.
void THtPath::Parse(const UString& s, const THtMatrixClass* MatrixClass) {
    if (!MatrixClass) MatrixClass = &THtCustomMatrix::StaticClass();
    TStringParser P(s);
    TPointF cur, start, lastCtrl;
    UChar cmd = 0;
    enum { skNone, skCubic, skQuad } prevSeg = skNone;
    TPointFArray pending;
    bool pendingCubic = false;

    auto num = [&P] { return ToSingle(P.ReadNumEx()); };
    // Hands over a whole run of curves in one call. A single point in pending is the start pushed
    // with the command, with no curve after it, and is dropped.
    auto flush = [&] {
        if (pending.size() > 1) {
            if (pendingCubic)
                AddBeziers(pending);
            else
                AddQBeziers(pending);
        }
        pending.clear();
    };
    auto rel = [&cur](bool relative, float x, float y) {
        return relative ? TPointF{cur.X + x, cur.Y + y} : TPointF{x, y};
    };

    for (;;) {
        P.SkipBlanks();
        if (P.Empty()) break;
        const UChar c = P.Current();
        if (IsAsciiLetter(c)) {
            P.Skip(1);
            // Comes before the new command is handled, so that collected curves enter the path
            // ahead of whatever follows them.
            flush();
            if (!IsKnownCommand(c)) throw Exception(UString(u"Unknown path command ") + c);
            cmd = c;
            if (IsCurveCommand(cmd)) {
                // A run begins at the current point. Later curves of the same command append just
                // their controls and end, as they start where the one before ended.
                pending.push_back(cur);
                pendingCubic = IsCubicCommand(cmd);
            }
            if (cmd == u'Z' || cmd == u'z') {
                // A close takes no numbers, so it is finished here and skips the argument reading
                // below. The current point returns to the start of the figure, from which a
                // following relative command counts.
                CloseFigure();
                StartFigure();
                cur = start;
                prevSeg = skNone;
                continue;
            }
        } else if (IsNumberStart(c)) {
            if (cmd == 0) throw Exception(UString(u"Unknown path command ") + UChar(0));
            if (cmd == u'Z' || cmd == u'z') {
                // Stray numbers after a close are read and dropped.
                P.ReadNumEx();
                continue;
            }
        } else {
            P.Skip(1);  // separators: commas, "+", anything else
            continue;
        }

        // Upper-case letters lie below "a" in the character set, so this one comparison tells
        // relative from absolute commands.
        const bool relative = cmd >= u'a';
        const float first = num();
        switch (cmd) {
            case u'M':
            case u'm': {
                const float y = num();
                cur = start = rel(relative, first, y);
                MoveTo(cur.X, cur.Y);
                // Further pairs after a move are lines, in the same relative or absolute sense: "M
                // 0 0 10 0" moves to the origin and draws to (10, 0).
                cmd = relative ? u'l' : u'L';
                prevSeg = skNone;
                break;
            }
            case u'L':
            case u'l': {
                const float y = num();
                cur = rel(relative, first, y);
                LineTo(cur.X, cur.Y);
                prevSeg = skNone;
                break;
            }
            case u'H':
            case u'h':
                cur.X = relative ? cur.X + first : first;
                LineTo(cur.X, cur.Y);
                prevSeg = skNone;
                break;
            case u'V':
            case u'v':
                cur.Y = relative ? cur.Y + first : first;
                LineTo(cur.X, cur.Y);
                prevSeg = skNone;
                break;
            case u'C':
            case u'c': {
                const float y1 = num();
                // Separate declarators are evaluated from left to right, which keeps the numbers
                // in the order of the data; as arguments of one call their order would not be
                // fixed.
                const float x2 = num(), y2 = num(), x = num(), y = num();
                // rel reads cur, so the three points are computed before cur moves to e; relative
                // controls count from the start of the curve.
                const TPointF c1 = rel(relative, first, y1), c2 = rel(relative, x2, y2), e = rel(relative, x, y);
                pending.insert(pending.end(), {c1, c2, e});
                lastCtrl = c2;
                cur = e;
                prevSeg = skCubic;
                break;
            }
            case u'S':
            case u's': {
                const float y2 = num(), x = num(), y = num();
                // The missing control mirrors the previous one, but just after another cubic;
                // otherwise it falls on the current point. With the last control (2, 3) and the
                // current point (5, 5) it is (8, 7).
                const TPointF c1 = prevSeg == skCubic ? Reflect(lastCtrl, cur) : cur;
                const TPointF c2 = rel(relative, first, y2), e = rel(relative, x, y);
                pending.insert(pending.end(), {c1, c2, e});
                lastCtrl = c2;
                cur = e;
                prevSeg = skCubic;
                break;
            }
            case u'Q':
            case u'q': {
                const float y1 = num(), x = num(), y = num();
                const TPointF q = rel(relative, first, y1), e = rel(relative, x, y);
                pending.insert(pending.end(), {q, e});
                lastCtrl = q;
                cur = e;
                prevSeg = skQuad;
                break;
            }
            case u'T':
            case u't': {
                const float y = num();
                const TPointF q = prevSeg == skQuad ? Reflect(lastCtrl, cur) : cur;
                const TPointF e = rel(relative, first, y);
                pending.insert(pending.end(), {q, e});
                // The implied control is kept too, so that a chain of T commands goes on mirroring
                // from one curve to the next.
                lastCtrl = q;
                cur = e;
                prevSeg = skQuad;
                break;
            }
            case u'A':
            case u'a': {
                float rx = first, ry = num();
                const float rot = num();
                const bool large = P.ReadInt() == 1;
                const bool sweep = P.ReadInt() == 1;
                const float x = num(), y = num();
                const TPointF e = rel(relative, x, y);
                prevSeg = skNone;
                if (rx == 0 || ry == 0) {
                    // An arc without a radius is a straight line.
                    LineTo(e.X, e.Y);
                    cur = e;
                    break;
                }
                float cx = 0, cy = 0, sa = 0, sw = 0;
                ClassType()->CalcArc(cur.X, cur.Y, e.X, e.Y, rx, ry, rot, large, sweep, cx, cy, sa, sw);
                // Takes the end point from the data, not from the computed arc, so rounding does
                // not build up. It comes before the test below, so an arc without a finite centre
                // adds nothing but still moves the current point.
                cur = e;
                if (!std::isfinite(cx) || !std::isfinite(cy)) break;
                if (rot == 0) {
                    AddArc(cx - rx, cy - ry, 2 * rx, 2 * ry, sa, sw, 1.0f);
                } else {
                    // AddArc has no argument for a tilted ellipse. The arc is built upright in a
                    // path of its own, turned about its centre by shifting that to the origin and
                    // back, and then appended. For a recorded path, Transform has by then made
                    // curves of it.
                    std::unique_ptr<THtPath> arc(ClassType()->Create(false));
                    arc->AddArc(cx - rx, cy - ry, 2 * rx, 2 * ry, sa, sw, 1.0f);
                    std::unique_ptr<THtMatrix> m(MatrixClass->Create(1, 0, 0, 1, -cx, -cy));
                    m->Rotate(rot);
                    m->Translate(cx, cy);
                    arc->Transform(m.get());
                    AddPath(arc.get());
                }
                break;
            }
            default:
                break;
        }
    }
    // No letter follows the last run of curves, so it is sent here.
    flush();
}

// --- THtCustomPath

THtPath* THtCustomPathClass::Create(bool AForClip) const {
    auto* p = new THtCustomPath(AForClip);
    p->AfterConstruction();
    return p;
}

const THtCustomPathClass& THtCustomPath::StaticClass() {
    static const THtCustomPathClass cls("THtCustomPath", &THtPath::StaticClass());
    return cls;
}
const THtPathClass* THtCustomPath::ClassType() const { return &StaticClass(); }

// The pointer is good until the next record is added, since growing the vector may move its
// elements.
THtPathRec* THtCustomPath::Add() {
    Recs.emplace_back();
    return &Recs.back();
}

// Copies the records into a new path that belongs to the caller; the copy is created with the clip
// argument false.
THtPath* THtCustomPath::Clone() const {
    std::unique_ptr<THtPath> p(ClassType()->Create(false));
    if (auto* c = dynamic_cast<THtCustomPath*>(p.get())) c->Recs = Recs;
    return p.release();
}

void THtCustomPath::StartFigure() { Add()->Kind = prStartFigure; }
void THtCustomPath::CloseFigure() { Add()->Kind = prCloseFigure; }

void THtCustomPath::MoveTo(float cx, float cy) { Recs.push_back({prMoveTo, {{cx, cy}}}); }
void THtCustomPath::LineTo(float x, float y) { Recs.push_back({prLineTo, {{x, y}}}); }

// The layout of an arc record is position, size, then start and sweep in degrees. Transform,
// AsString and DrawPath read it by index, and the last argument is not kept.
void THtCustomPath::AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float) {
    Recs.push_back({prArc, {{x, y}, {w, h}, {StartAngle, SweepAngle}}});
}

void THtCustomPath::AddBeziers(const TPointFArray& Points) { Recs.push_back({prCurveTo, Points}); }

void THtCustomPath::AddEllipse(float x, float y, float w, float h) { Recs.push_back({prEllipse, {{x, y}, {w, h}}}); }

// Takes the records of another recorded path, or of the recorded copy that a different kind of
// path carries. A null path, or one without such a copy, adds nothing.
void THtCustomPath::AddPath(const THtPath* APath) {
    const auto* src = dynamic_cast<const THtCustomPath*>(APath);
    if (!src && APath) src = APath->CustomPath();
    if (!src) return;
    if (src == this) {
        // A vector must not insert a range of its own elements, as growing would invalidate the
        // source; hence the copy.
        const std::vector<THtPathRec> copy = Recs;
        Recs.insert(Recs.end(), copy.begin(), copy.end());
    } else {
        Recs.insert(Recs.end(), src->Recs.begin(), src->Recs.end());
    }
}

void THtCustomPath::GetBounds(TRectF& R, const THtMatrix*) const {
    // Starts inverted so that the first point replaces these limits. A path without points leaves
    // it so, with Left greater than Right. The matrix argument is ignored.
    R = {2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f};
    auto widen = [&R](const TPointF& p) {
        R.Left = std::min(R.Left, p.X);
        R.Top = std::min(R.Top, p.Y);
        R.Right = std::max(R.Right, p.X);
        R.Bottom = std::max(R.Bottom, p.Y);
    };
    for (const THtPathRec& rec : Recs) {
        switch (rec.Kind) {
            case prMoveTo:
            case prLineTo:
            case prCurveTo:  // a curve lies inside the hull of its points
                for (const TPointF& p : rec.Points) widen(p);
                break;
            case prArc:
            case prEllipse:
                if (rec.Points.size() >= 2) {
                    // Counts the box of the whole ellipse, even for a short arc, so the bounds can
                    // be larger than what is drawn. Widening by both corners also copes with
                    // negative sizes.
                    widen(rec.Points[0]);
                    widen({rec.Points[0].X + rec.Points[1].X, rec.Points[0].Y + rec.Points[1].Y});
                }
                break;
            default:
                break;
        }
    }
}

namespace {

// The cubic Bézier points of an arc of the ellipse in box (x, y, w, h), from
// geometric angle StartDeg over SweepDeg; the first point is the arc's start.
TPointFArray ArcToBeziers(float x, float y, float w, float h, float StartDeg, float SweepDeg) {
    const THtPathClass& cls = THtPath::StaticClass();
    const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    // At most one full turn either way; angles that are not finite count as 0 here and in the next
    // line.
    double sweep = std::isfinite(SweepDeg) ? std::clamp<double>(SweepDeg, -360, 360) : 0;
    const double g1 = DegToRad(std::isfinite(StartDeg) ? std::fmod(StartDeg, 360.0f) : 0.0f);
    // The recorded angles are geometric; the curve is built on the parameter.
    const double t1 = cls.XCircle(static_cast<float>(g1), static_cast<float>(rx), static_cast<float>(ry));
    double dt;
    if (std::fabs(sweep) >= 360) {
        // A full turn needs its own case: start and end would give the same parameter, and the
        // difference would be 0.
        dt = sweep > 0 ? kTwoPi : -kTwoPi;
    } else {
        const double t2 =
            cls.XCircle(static_cast<float>(g1 + DegToRad(sweep)), static_cast<float>(rx), static_cast<float>(ry));
        dt = t2 - t1;
        // Both parameters lie within one turn, so an arc across angle 0 comes out with the wrong
        // sign. On a circle, 350 degrees with a sweep of 20 gives 10 - 350 = -340, corrected to
        // 20.
        if (sweep > 0 && dt < 0) dt += kTwoPi;
        if (sweep < 0 && dt > 0) dt -= kTwoPi;
        if (sweep == 0) dt = 0;
    }
    // Pieces of about a quarter turn at most, and at least one. The small allowance stops rounding
    // from adding a piece: 90.001 degrees still makes one, and a full turn makes four pieces with
    // 13 points.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-4)));
    const double step = dt / n;
    // Length of the control handles relative to the radius, about 0.5523 for a quarter turn. It
    // takes the sign of step, so the handles also point the right way for a negative sweep.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) { return TPointF{ToSingle(cx + rx * std::cos(t)), ToSingle(cy + ry * std::sin(t))}; };
    TPointFArray pts;
    pts.reserve(3 * n + 1);
    pts.push_back(at(t1));
    for (int i = 0; i < n; ++i) {
        const double a = t1 + i * step, b = a + step;
        // The handles lie on the tangents, forwards from a and backwards from b, so neighbouring
        // pieces join smoothly at the point they share.
        pts.push_back({ToSingle(cx + rx * (std::cos(a) - k * std::sin(a))), ToSingle(cy + ry * (std::sin(a) + k * std::cos(a)))});
        pts.push_back({ToSingle(cx + rx * (std::cos(b) + k * std::sin(b))), ToSingle(cy + ry * (std::sin(b) - k * std::cos(b)))});
        pts.push_back(at(b));
    }
    return pts;
}

}  // namespace

// Replaces arcs and ellipses by curves, because their records hold an upright box that cannot
// express rotation or skew. Curve points can be transformed one by one. The result is collected in
// out and replaces Recs at the end.
void THtCustomPath::Transform(const THtMatrix* M) {
    if (!M) return;
    std::vector<THtPathRec> out;
    out.reserve(Recs.size());
    for (THtPathRec& rec : Recs) {
        if ((rec.Kind == prArc && rec.Points.size() >= 3) || (rec.Kind == prEllipse && rec.Points.size() >= 2)) {
            const TPointF* p = rec.Points.data();
            const bool ellipse = rec.Kind == prEllipse;
            TPointFArray pts = ArcToBeziers(p[0].X, p[0].Y, p[1].X, p[1].Y, ellipse ? 0 : p[2].X, ellipse ? 360 : p[2].Y);
            for (TPointF& q : pts) q = M->TransformPoint(q);
            // An ellipse is a figure of its own; an arc continues the current one.
            if (ellipse) out.push_back({prMoveTo, {pts[0]}});
            out.push_back({prCurveTo, std::move(pts)});
            if (ellipse) out.push_back({prCloseFigure, {}});
            continue;
        }
        if (rec.Kind == prMoveTo || rec.Kind == prLineTo || rec.Kind == prCurveTo)
            for (TPointF& q : rec.Points) q = M->TransformPoint(q);
        out.push_back(std::move(rec));
    }
    Recs = std::move(out);
}

UString THtCustomPath::AsString() const {
    if (Recs.empty()) return UString();
    const THtPathClass& cls = *ClassType();
    THtSVGWriter W(1024);
    TPointF last, figStart;  // the point the written data has reached; its sub-path start
    auto atLast = [&last](const TPointF& q) {
        return std::fabs(q.X - last.X) < 0.00005f && std::fabs(q.Y - last.Y) < 0.00005f;
    };
    for (const THtPathRec& rec : Recs) {
        const TPointFArray& p = rec.Points;
        switch (rec.Kind) {
            case prMoveTo:
                if (!p.empty()) W.Move(p[0].X, p[0].Y);
                if (!p.empty()) last = figStart = p[0];
                break;
            case prLineTo:
                if (!p.empty()) W.LineTo(p[0].X, p[0].Y);
                if (!p.empty()) last = p[0];
                break;
            case prCurveTo:
                if (p.empty()) break;
                // Path data must open with a move.
                if (W.GetEmpty()) {
                    W.Move(p[0].X, p[0].Y);
                    figStart = p[0];
                }
                // The first point of the run is not written, since the command continues from
                // where the data already is: seven recorded points give six in the text, that is
                // two curves.
                W.S(u"C");
                for (size_t i = 1; i < p.size(); ++i) W.FS(p[i].X).FS(p[i].Y);
                last = p.back();
                break;
            case prArc: {
                if (p.size() < 3) break;
                const float w = p[1].X, h = p[1].Y, a0 = p[2].X;
                const float sweep = std::clamp(p[2].Y, -360.0f, 360.0f);
                const double cx = p[0].X + w / 2.0, cy = p[0].Y + h / 2.0;
                auto pointAt = [&](double deg) {
                    // Recorded angles are geometric, while cosine and sine need the parameter.
                    // Full width and height serve as radii, as just their ratio counts.
                    const double t = cls.XCircle(static_cast<float>(DegToRad(deg)), w, h);
                    return TPointF{ToSingle(cx + std::cos(t) * w / 2), ToSingle(cy + std::sin(t) * h / 2)};
                };
                const TPointF s = pointAt(a0);
                // No joining line when the arc starts where the data already is,
                // so that written text reads back to the same text.
                if (W.GetEmpty()) {
                    W.Move(s.X, s.Y);
                    figStart = s;
                } else if (!atLast(s))
                    W.LineTo(s.X, s.Y);
                // A full turn has equal end points, which SVG draws as nothing: two halves.
                if (std::fabs(sweep) >= 360) {
                    // The halves meet at the point opposite the start, and the second one leads
                    // back to it.
                    const TPointF m = pointAt(a0 + sweep / 2);
                    const int32_t dir = sweep >= 0 ? 1 : 0;
                    W.Arc(w / 2, h / 2, 0, 0, dir, m.X, m.Y).Arc(w / 2, h / 2, 0, 0, dir, s.X, s.Y);
                    last = s;
                } else {
                    const TPointF e = pointAt(a0 + double(sweep));
                    // The large-arc flag is set beyond 180 degrees and the sweep flag for a turn
                    // that is not negative: -270 gives 1 and 0. The rotation is 0, as tilted arcs
                    // are stored as curves.
                    W.Arc(w / 2, h / 2, 0, std::fabs(sweep) > 180 ? 1 : 0, sweep >= 0 ? 1 : 0, e.X, e.Y);
                    last = e;
                }
                break;
            }
            case prCloseFigure:
                W.S(u"Z");
                // After a close, SVG's current point is the start of the sub-path; atLast compares
                // with it for the next arc.
                last = figStart;
                break;
            default:
                break;
        }
    }
    return W.GetAsString();
}

// --- THtCustomPath replay

void THtCustomPath::DrawPath(THtCanvas* Canvas, const THtPen* Pen) const {
    if (!Canvas) return;
    const THtPathClass& cls = *ClassType();
    TPointF cur, figStart;
    for (const THtPathRec& rec : Recs) {
        const TPointFArray& p = rec.Points;
        switch (rec.Kind) {
            case prMoveTo:
                if (!p.empty()) cur = figStart = p[0];
                break;
            case prLineTo:
                if (p.empty()) break;
                Canvas->DrawLine(Pen, cur.X, cur.Y, p[0].X, p[0].Y);
                cur = p[0];
                break;
            case prArc: {
                if (p.size() < 3) break;
                const float x = p[0].X, y = p[0].Y, w = p[1].X, h = p[1].Y;
                Canvas->DrawArc(Pen, x, y, w, h, p[2].X, p[2].Y);
                // The end point on the ellipse at the geometric end angle.
                const double t = cls.XCircle(static_cast<float>(DegToRad(double(p[2].X) + p[2].Y)), w, h);
                cur = {ToSingle(x + w / 2.0 + std::cos(t) * w / 2), ToSingle(y + h / 2.0 + std::sin(t) * h / 2)};
                break;
            }
            case prEllipse:
                if (p.size() >= 2) Canvas->DrawEllipse(Pen, p[0].X, p[0].Y, p[1].X, p[1].Y);
                break;
            case prCurveTo: {
                // Transformed arcs live on as curves: they must still be drawn.
                if (p.size() < 4) break;
                // The canvas's own class object creates the path, so the back-end gets a path of
                // its own kind. Fewer than four points make no cubic and were skipped above.
                std::unique_ptr<THtPath> path(Canvas->ClassType()->PathClass()->Create(false));
                path->AddBeziers(p);
                Canvas->DrawPath(Pen, path.get());
                cur = p.back();
                break;
            }
            case prCloseFigure:
                // As "Z" in the SVG text: back to the figure's start.
                if (cur.X != figStart.X || cur.Y != figStart.Y) Canvas->DrawLine(Pen, cur.X, cur.Y, figStart.X, figStart.Y);
                cur = figStart;
                break;
            default:
                break;
        }
    }
}

}  // namespace qmt
