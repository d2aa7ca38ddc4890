/*
 * Supplies the part of the drawing layer that does not depend on a back-end: shapes, text helpers
 * and image tiling built on a few primitives, path data read and written as SVG text, and a canvas
 * that records drawing. Each kind of object has a class object, and shared code creates pens,
 * paths and matrices through ClassType() so that a back-end's own kinds come out. Most shapes
 * become a path from NewPath and end in DrawPath or FillPath. The recording canvas keeps clones in
 * the current page's list, which THtMetaList::Play later sends in order to a target canvas.
 * BeginPaging has to come before recording, since it opens the first list, and EndPaging after the
 * last page.
 */
#include "htcanvas.h"
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include "htmlpars.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

double DegToRad(double a) { return a * kPi / 180; }
double RadToDeg(double a) { return a * 180 / kPi; }

// Body of the methods a back-end has to override. The noreturn mark lets methods with a result end
// in this call without a return statement.
[[noreturn]] void AbstractCall() { throw EAbstractError(u"Abstract Error"); }

// Numbers from outside data: out-of-range values become the largest Single
// instead of an undefined conversion.
float ToSingle(long double v) {
    // The clamp has to run before the narrowing: 1e50 becomes about 3.4e38 and minus infinity the
    // lowest Single. NaN is answered first, since clamp is not defined for it, and stays NaN so
    // that callers can still test for it.
    constexpr long double kMax = std::numeric_limits<float>::max();
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The data is preset to an identity because the base GetMatrixData leaves its argument untouched.
// A null matrix, or one of a class without data, therefore counts as "no transformation".
THtMatrixData MatrixDataOf(const THtMatrix* M) {
    THtMatrixData d{1, 0, 0, 1, 0, 0};
    if (M) M->GetMatrixData(d);
    return d;
}

}  // namespace

// ===================================================================
// Paths and matrices
// ===================================================================

// --- THtMatrix

THtMatrix* THtMatrixClass::Create(float, float, float, float, float, float) const { AbstractCall(); }

THtMatrix* THtMatrixClass::CreateScaled(float ScaleX, float ScaleY) const { return Create(ScaleX, 0, 0, ScaleY, 0, 0); }

// The angle is in degrees. By the formula of TransformPoint a rotation by 90 (c = 0, s = 1) maps
// (1, 0) to (0, 1), which is clockwise where y grows downwards.
THtMatrix* THtMatrixClass::CreateRotation(float AAngle) const {
    const double a = DegToRad(AAngle);
    const auto c = static_cast<float>(std::cos(a));
    const auto s = static_cast<float>(std::sin(a));
    return Create(c, s, -s, c, 0, 0);
}

// The class object is a local static, built on first use, so it does not depend on the order in
// which files are initialised. There is one per class, and that matters: PathFor, BrushFor and
// others compare class objects by address to see whether an object belongs to a canvas.
const THtMatrixClass& THtMatrix::StaticClass() {
    static const THtMatrixClass cls("THtMatrix", &TObject::StaticClass());
    return cls;
}
const THtMatrixClass* THtMatrix::ClassType() const { return &StaticClass(); }

// Puts E behind the transformation so far and takes ownership of it. Multiply makes its argument
// act first, so the product is built in the step and then copied back. Translate(10, 0) followed
// by Scale(2, 2) maps (0, 0) to (20, 0): the move comes first and is scaled too.
void THtMatrix::AppendStep(THtMatrix* E) {
    std::unique_ptr<THtMatrix> step(E);
    step->Multiply(this);
    Assign(step.get());
}

// Works through the class object and Assign, so that a derived matrix without a Reset of its own
// is set from an identity of its own kind.
void THtMatrix::Reset() {
    std::unique_ptr<THtMatrix> id(ClassType()->Create(1, 0, 0, 1, 0, 0));
    Assign(id.get());
}

void THtMatrix::Translate(float dx, float dy) { AppendStep(ClassType()->Create(1, 0, 0, 1, dx, dy)); }
void THtMatrix::Scale(float ScaleX, float ScaleY) { AppendStep(ClassType()->CreateScaled(ScaleX, ScaleY)); }
void THtMatrix::Rotate(float Angle) { AppendStep(ClassType()->CreateRotation(Angle)); }

TPointF THtMatrix::TransformPoint(const TPointF&) const { AbstractCall(); }

// Maps two opposite corners and sorts the results, so Left <= Right and Top <= Bottom hold even
// after mirroring: a scale of (-1, 1) turns (0, 0, 10, 5) into (-10, 0, 0, 5). It relies on the
// matrix keeping the sides parallel to the axes.
TRectF THtMatrix::TransformRect(const TRectF& R) const {
    const TPointF a = TransformPoint({R.Left, R.Top});
    const TPointF b = TransformPoint({R.Right, R.Bottom});
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

bool THtMatrix::Inverse() { AbstractCall(); }

// The copy starts as an identity and takes its values through Assign. It stays in a unique_ptr
// until then, because Assign raises in a class that does not override it. The caller owns the
// result.
THtMatrix* THtMatrix::Clone() const {
    std::unique_ptr<THtMatrix> m(ClassType()->Create(1, 0, 0, 1, 0, 0));
    m->Assign(this);
    return m.release();
}

void THtMatrix::Multiply(const THtMatrix*) { AbstractCall(); }
void THtMatrix::Assign(const THtMatrix*) { AbstractCall(); }
void THtMatrix::GetMatrixData(THtMatrixData&) const {}

// --- THtCustomMatrix

THtMatrix* THtCustomMatrixClass::Create(float m11, float m12, float m21, float m22, float dx, float dy) const {
    // AfterConstruction is a step of its own here and in the other Create methods: a virtual call
    // made inside a constructor would not reach the override of a derived class.
    auto* m = new THtCustomMatrix(m11, m12, m21, m22, dx, dy);
    m->AfterConstruction();
    return m;
}

const THtCustomMatrixClass& THtCustomMatrix::StaticClass() {
    static const THtCustomMatrixClass cls("THtCustomMatrix", &THtMatrix::StaticClass());
    return cls;
}
const THtMatrixClass* THtCustomMatrix::ClassType() const { return &StaticClass(); }

void THtCustomMatrix::Reset() { Matrix = {1, 0, 0, 1, 0, 0}; }

bool THtCustomMatrix::Inverse() {
    const float det = Determinant();
    // A singular matrix has no inverse: callers learn it from the answer.
    if (!(std::fabs(det) >= 0.0001f)) {
        // The test is written as "not >=" so that a NaN determinant lands here as well. The matrix
        // is left as an identity, not as it was. Small scales count as singular too: a uniform
        // scale of 0.005 has the determinant 0.000025.
        Reset();
        return false;
    }
    const THtMatrixData o = Matrix;
    // The inverse before the division by the determinant. The Scale that follows is appended, so
    // it divides the translation along with the other terms. For x * 2 + 10 in x and y * 2 in y:
    // the determinant is 4, the terms here are 2, 2 and -20, and after the division 0.5, 0.5 and
    // -5.
    Matrix = {o.m22, -o.m12, -o.m21, o.m11, o.m21 * o.m32 - o.m31 * o.m22, o.m31 * o.m12 - o.m32 * o.m11};
    Scale(1 / det, 1 / det);
    return true;
}

bool THtCustomMatrix::IsIdentity() const { return Matrix == THtMatrixData{1, 0, 0, 1, 0, 0}; }

// The point is a row (x, y, 1) multiplied from the left, with m31 and m32 as the translation.
// Multiply, AppendStep and CreateRotation all depend on this convention.
TPointF THtCustomMatrix::TransformPoint(const TPointF& P) const {
    return {P.X * Matrix.m11 + P.Y * Matrix.m21 + Matrix.m31, P.X * Matrix.m12 + P.Y * Matrix.m22 + Matrix.m32};
}

// Makes this matrix M times itself: for a point, M acts first and the old matrix second. Both
// operands are copied before the first write, because each product needs the old values and M may
// be this very object. A null M changes nothing.
void THtCustomMatrix::Multiply(const THtMatrix* M) {
    const THtMatrixData a = MatrixDataOf(M);
    const THtMatrixData s = Matrix;
    Matrix.m11 = a.m11 * s.m11 + a.m12 * s.m21;
    Matrix.m12 = a.m11 * s.m12 + a.m12 * s.m22;
    Matrix.m21 = a.m21 * s.m11 + a.m22 * s.m21;
    Matrix.m22 = a.m21 * s.m12 + a.m22 * s.m22;
    Matrix.m31 = a.m31 * s.m11 + a.m32 * s.m21 + s.m31;
    Matrix.m32 = a.m31 * s.m12 + a.m32 * s.m22 + s.m32;
}

// A null M, or one whose class has no data, leaves the matrix as it is.
void THtCustomMatrix::Assign(const THtMatrix* M) {
    if (M) M->GetMatrixData(Matrix);
}

// --- THtPathClass

THtPath* THtPathClass::Create(bool AForClip) const {
    auto* p = new THtPath(AForClip);
    p->AfterConstruction();
    return p;
}

namespace {
// Shifts by one turn, so angles from -2pi to 4pi come out within 0 to 2pi. That is enough for
// XEllipse, which goes on to take the sine and cosine, and these repeat with each turn anyway.
double NormaliseAngle(double a) {
    if (a < 0) return a + kTwoPi;
    if (a > kTwoPi) return a - kTwoPi;
    return a;
}
}  // namespace

// Turns the parameter t of an ellipse point (rx cos t, ry sin t) into the direction in which the
// point is seen from the centre, both in radians. With rx = 2, ry = 1 and t = 45 degrees this is
// atan2(0.707, 1.414), about 26.6 degrees. On a circle both angles are equal.
float THtPathClass::XEllipse(float angle, float rx, float ry) const {
    const double a = NormaliseAngle(angle);
    double r = std::atan2(ry * std::sin(a), rx * std::cos(a));
    if (r < 0) r += kTwoPi;
    return static_cast<float>(r);
}

// The way back, from direction to parameter: with the radii swapped the formula undoes XEllipse.
// For rx = 2 and ry = 1, a direction of 26.6 degrees gives atan2(0.894, 0.894), which is 45
// degrees again.
float THtPathClass::XCircle(float angle, float rx, float ry) const { return XEllipse(angle, ry, rx); }

// Converts an SVG arc, given by its end points, into a centre with start and sweep angles in
// degrees as AddArc wants them. rx and ry go both ways: they come back positive, and enlarged when
// the ellipse is too small to reach both points. A NaN centre means that no arc can be built, and
// Parse tests for that.
void THtPathClass::CalcArc(float x0, float y0, float x, float y, float& rx, float& ry, float angle, bool LargeArc,
                           bool Sweep, float& cx, float& cy, float& StartAngle, float& SweepAngle) const {
    // Equal end points leave the direction of the centre open and would end in divisions by zero
    // further down, so they yield an arc with no sweep.
    if (x0 == x && y0 == y) {
        cx = x0;
        cy = y0;
        StartAngle = 0;
        SweepAngle = 0;
        return;
    }
    double Rx = std::fabs(rx), Ry = std::fabs(ry);
    if (!(Rx > 0) || !(Ry > 0) || !std::isfinite(Rx) || !std::isfinite(Ry)) {
        // Nothing but the centre is set here. The angles and radii keep what the caller passed in,
        // so the centre has to be tested before they are used.
        cx = cy = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    const double phi = DegToRad(angle);
    const double cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes on the next lines. From here on the
    // origin is the middle of the chord, so the start is (x1, y1) and the end (-x1, -y1).
    const double dx2 = (double(x0) - x) / 2, dy2 = (double(y0) - y) / 2;
    const double x1 = cs * dx2 + sn * dy2;
    const double y1 = -sn * dx2 + cs * dy2;
    // A value above 1 means the chord is longer than the ellipse can span. Both radii then grow by
    // the same factor until it just fits: with radii of 5 and end points 20 apart x1 is 10, lambda
    // is 4, and the radii become 10.
    const double lambda = x1 * x1 / (Rx * Rx) + y1 * y1 / (Ry * Ry);
    if (lambda > 1) {
        Rx *= std::sqrt(lambda);
        Ry *= std::sqrt(lambda);
    }
    const double rx2 = Rx * Rx, ry2 = Ry * Ry;
    const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After such an enlargement the numerator is zero in theory and may round to slightly below
    // it. The max keeps the square root from giving NaN, and the centre falls on the middle of the
    // chord.
    double coef = den > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / den)) : 0;
    // Two ellipses with these radii pass through both points, one centre on each side of the
    // chord. The two flags together select the side.
    if (LargeArc == Sweep) coef = -coef;
    const double cxp = coef * Rx * y1 / Ry;
    const double cyp = -coef * Ry * x1 / Rx;
    // Back from the ellipse's axes to the caller's: turn by phi, then add the middle of the chord.
    cx = ToSingle(cs * cxp - sn * cyp + (double(x0) + x) / 2);
    cy = ToSingle(sn * cxp + cs * cyp + (double(y0) + y) / 2);
    rx = ToSingle(Rx);
    ry = ToSingle(Ry);

    // Both end points as seen from the centre, divided by the radii, so that they lie on the unit
    // circle and their angles are the ellipse's parameters.
    const double ux = (x1 - cxp) / Rx, uy = (y1 - cyp) / Ry;
    const double vx = (-x1 - cxp) / Rx, vy = (-y1 - cyp) / Ry;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double theta1 = lu > 0 ? std::acos(std::clamp(ux / lu, -1.0, 1.0)) : 0;
    // acos answers 0 to pi only, so the sign has to come from the y part here, and for the sweep
    // from the cross product below. The clamps before acos catch quotients that round to just over
    // 1.
    if (uy < 0) theta1 = -theta1;
    if (theta1 < 0) theta1 += kTwoPi;
    double dtheta = lu > 0 && lv > 0 ? std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0)) : 0;
    if (ux * vy - uy * vx < 0) dtheta = -dtheta;

    // The angles so far are parameters, while an arc record holds directions from the centre. Both
    // ends are converted with the final radii, which may have been enlarged above.
    const double a1 = XEllipse(static_cast<float>(theta1), rx, ry);
    const double a2 = XEllipse(static_cast<float>(theta1 + dtheta), rx, ry);
    double sweep = a2 - a1;
    // Both ends lie within one turn, so their difference may point the wrong way round. From 350
    // to 10 degrees it is -340, which becomes 20 when Sweep asks for the positive direction and
    // stays -340 otherwise.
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

// Takes ownership of APath and frees the copy held before.
void THtPath::SetCustomPath(THtCustomPath* APath) { fCustomPath.reset(APath); }

void THtPath::Clear() { AbstractCall(); }
THtPath* THtPath::Clone() const { AbstractCall(); }

// Begins a new sub-path at the first point on each call. To continue an outline, use LineTo, as
// AddRectangle does for its other three sides.
void THtPath::AddLine(float x1, float y1, float x2, float y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

void THtPath::AddArc(float, float, float, float, float, float, float) { AbstractCall(); }

void THtPath::AddRectangle(float x, float y, float w, float h) {
    AddLine(x, y, x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    LineTo(x, y);
}

void THtPath::AddRectangle(const TRectF& R) { AddRectangle(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

// Runs clockwise from the left end of the top edge. Each edge stops where the next corner arc
// starts, and the last arc returns to the first point. With x = 0, w = 100 and RadiusX = 10 the
// sides lie at -0.5 and 99.5, and the top edge goes from 9.5 to 89.5. AddArc takes the box of the
// whole ellipse, hence the doubled radii in a and b.
void THtPath::AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) {
    // Radii past half the box would make the corners overlap and the edges run backwards.
    RadiusX = std::clamp(RadiusX, 0.0f, std::max(0.0f, w / 2));
    RadiusY = std::clamp(RadiusY, 0.0f, std::max(0.0f, h / 2));
    const float a = std::min(2 * RadiusX, w);
    const float b = std::min(2 * RadiusY, h);
    // The outline lies on half-pixel edges.
    const float L = x - 0.5f, T = y - 0.5f, R = x + w + 0.5f, B = y + h + 0.5f;
    AddLine(L + RadiusX, T, R - RadiusX - 1, T);
    AddArc(R - a - 1, T, a, b, 270, 90, 1.0f);
    LineTo(R - 1, B - RadiusY - 1);
    // 360 is the direction of 0 degrees: this corner runs from the right side to the bottom.
    AddArc(R - a - 1, B - b - 1, a, b, 360, 90, 1.0f);
    LineTo(L + RadiusX, B - 1);
    AddArc(L, B - b - 1, a, b, 90, 90, 1.0f);
    LineTo(L, B - RadiusY - 1);
    AddArc(L, T, a, b, 180, 90, 1.0f);
}

void THtPath::AddRoundRect(const TRectF& R, float RadiusX, float RadiusY) {
    AddRoundRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, RadiusX, RadiusY);
}

void THtPath::AddBeziers(const TPointFArray&) {}

// Raises quadratic curves to cubic ones: each cubic control point lies two thirds of the way from
// an end point to the quadratic control point. Points holds the start, then a control and an end
// point per curve, so 5 points make 2 curves and 7 cubic points. A last point that completes no
// curve is dropped, and fewer than 3 points add nothing.
void THtPath::AddQBeziers(const TPointFArray& Points) {
    if (Points.size() < 3) return;
    const size_t n = (Points.size() - 3) / 2 + 1;
    TPointFArray c;
    c.reserve(3 * n + 1);
    c.push_back(Points[0]);
    for (size_t i = 0; i < n; ++i) {
        const TPointF s = Points[2 * i], q = Points[2 * i + 1], e = Points[2 * i + 2];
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

void THtPath::AddEllipse(float x, float y, float w, float h) { AddArc(x, y, w, h, 0, 359.9f, 1.0f); }

// --- path data

namespace {

// A plus sign is missing on purpose for the way Parse works: it counts as a separator and is
// skipped, so "+5" reads as 5.
bool IsNumberStart(UChar c) { return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); }
bool IsCurveCommand(UChar c) { return UString(u"CcSsQqTt").find(c) != UString::npos; }
bool IsCubicCommand(UChar c) { return c == u'C' || c == u'c' || c == u'S' || c == u's'; }
bool IsKnownCommand(UChar c) { return c != 0 && UString(u"MmLlHhVvCcSsQqTtAaZz").find(c) != UString::npos; }

// Mirrors P through About: (1, 2) through (3, 3) gives (5, 4). The smooth commands S and T get
// their unwritten control point this way.
TPointF Reflect(const TPointF& P, const TPointF& About) { return {2 * About.X - P.X, 2 * About.Y - P.Y}; }

}  // namespace

// Reads SVG path data and appends its segments to what the path already holds. A command letter
// stays in force for further numbers, so cmd outlives the loop pass. Curve points gather in
// pending and go out as one AddBeziers call at the next letter or at the end. An unknown letter,
// or a number before the first command, raises; segments read before that stay in the path.
void THtPath::Parse(const UString& s, const THtMatrixClass* MatrixClass) {
    if (!MatrixClass) MatrixClass = &THtCustomMatrix::StaticClass();
    TStringParser P(s);
    TPointF cur, start, lastCtrl;
    UChar cmd = 0;
    // S and T mirror the last control point only when the segment before them was a curve of the
    // same degree. Moves, lines, arcs and closes therefore set this back to skNone.
    enum { skNone, skCubic, skQuad } prevSeg = skNone;
    TPointFArray pending;
    bool pendingCubic = false;

    auto num = [&P] { return ToSingle(P.ReadNumEx()); };
    auto flush = [&] {
        // pending opens with the current point, so a size of 1 means that a curve letter came
        // without numbers and there is nothing to draw.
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
            // The gathered curve goes out before the new command adds anything, which keeps the
            // segments in written order. It also has to happen before pendingCubic changes, since
            // that flag tells how to read the points.
            flush();
            if (!IsKnownCommand(c)) throw Exception(UString(u"Unknown path command ") + c);
            cmd = c;
            if (IsCurveCommand(cmd)) {
                // A run of curves starts with the point it leaves from; AddBeziers and AddQBeziers
                // expect that point first.
                pending.push_back(cur);
                pendingCubic = IsCubicCommand(cmd);
            }
            if (cmd == u'Z' || cmd == u'z') {
                // In SVG the current point returns to the start of the sub-path after a close, so
                // cur is set back below. A relative command that follows counts from there.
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

        // Lower-case letters have codes from 97 up and upper-case letters end at 90, so this one
        // comparison separates relative from absolute commands.
        const bool relative = cmd >= u'a';
        // Commands that get this far take at least one number, because closes have already gone
        // back to the top of the loop. When the letter was left out, this reads the first number
        // of the repeated command.
        const float first = num();
        switch (cmd) {
            case u'M':
            case u'm': {
                const float y = num();
                cur = start = rel(relative, first, y);
                MoveTo(cur.X, cur.Y);
                // Further pairs after a move are lines: "M 0 0 10 0" moves to (0, 0) and draws to
                // (10, 0). The case of the letter is kept, so a relative move goes on with
                // relative lines.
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
                // One variable per number keeps the reading order fixed: declarations run from
                // left to right, while the order of evaluation of function arguments is not
                // specified.
                const float y1 = num();
                const float x2 = num(), y2 = num(), x = num(), y = num();
                const TPointF c1 = rel(relative, first, y1), c2 = rel(relative, x2, y2), e = rel(relative, x, y);
                // Three points per curve behind the shared start point, which is the layout of
                // AddBeziers. All three are relative to the start of this curve, so cur may change
                // only after they are computed.
                pending.insert(pending.end(), {c1, c2, e});
                lastCtrl = c2;
                cur = e;
                prevSeg = skCubic;
                break;
            }
            case u'S':
            case u's': {
                const float y2 = num(), x = num(), y = num();
                // Without a cubic curve just before, the first control point falls on the current
                // point and the curve leaves without a bend of its own.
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
                // The mirrored point counts as the control point of this segment, so in a chain of
                // T commands each one mirrors the point worked out for the one before.
                lastCtrl = q;
                cur = e;
                prevSeg = skQuad;
                break;
            }
            case u'A':
            case u'a': {
                float rx = first, ry = num();
                const float rot = num();
                // The two flags are read as integers, and a value other than 1 counts as not set.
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
                cur = e;
                // CalcArc had no usable radii. The arc is left out, but cur already stands at its
                // end point, so the segments that follow keep their places.
                if (!std::isfinite(cx) || !std::isfinite(cy)) break;
                if (rot == 0) {
                    // The box is built from the rx and ry that came back from CalcArc, not from
                    // the written ones, because a small ellipse was enlarged there.
                    AddArc(cx - rx, cy - ry, 2 * rx, 2 * ry, sa, sw, 1.0f);
                } else {
                    // AddArc knows upright ellipses only. The arc is built upright in a path of
                    // its own, so that Transform does not touch the segments already here. The
                    // matrix then moves the centre to the origin, turns by rot and moves it back,
                    // and the result is appended.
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
    // Curves at the end of the data have no following letter to send them out.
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

// The pointer is good until the next record is added: Recs is a vector and may move its elements
// when it grows.
THtPathRec* THtCustomPath::Add() {
    Recs.emplace_back();
    return &Recs.back();
}

// Records hold plain values, so copying the vector gives a path that shares nothing with this one.
// The caller owns it.
THtPath* THtCustomPath::Clone() const {
    std::unique_ptr<THtPath> p(ClassType()->Create(false));
    if (auto* c = dynamic_cast<THtCustomPath*>(p.get())) c->Recs = Recs;
    return p.release();
}

void THtCustomPath::StartFigure() { Add()->Kind = prStartFigure; }
void THtCustomPath::CloseFigure() { Add()->Kind = prCloseFigure; }

void THtCustomPath::MoveTo(float cx, float cy) { Recs.push_back({prMoveTo, {{cx, cy}}}); }
void THtCustomPath::LineTo(float x, float y) { Recs.push_back({prLineTo, {{x, y}}}); }

// The record holds the corner of the box, its size, and the start and sweep angles in degrees, in
// this order. Readers of prArc records rely on three points being there and check for them. An
// ellipse record has the first two only.
void THtCustomPath::AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float) {
    Recs.push_back({prArc, {{x, y}, {w, h}, {StartAngle, SweepAngle}}});
}

void THtCustomPath::AddBeziers(const TPointFArray& Points) { Recs.push_back({prCurveTo, Points}); }

void THtCustomPath::AddEllipse(float x, float y, float w, float h) { Recs.push_back({prEllipse, {{x, y}, {w, h}}}); }

// A path of another kind adds the recorded copy it carries. Without one there are no segments to
// read, and nothing is added.
void THtCustomPath::AddPath(const THtPath* APath) {
    const auto* src = dynamic_cast<const THtCustomPath*>(APath);
    if (!src && APath) src = APath->CustomPath();
    if (!src) return;
    if (src == this) {
        // Inserting a vector into itself would read through iterators that go bad when the vector
        // grows, so appending a path to itself works from a copy.
        const std::vector<THtPathRec> copy = Recs;
        Recs.insert(Recs.end(), copy.begin(), copy.end());
    } else {
        Recs.insert(Recs.end(), src->Recs.begin(), src->Recs.end());
    }
}

void THtCustomPath::GetBounds(TRectF& R, const THtMatrix*) const {
    // Starts inside out, so the first point sets all four sides. A path without points keeps these
    // values, with Left greater than Right, and a caller can recognise it by that.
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
                // An arc counts with the whole box of its ellipse, so the result can be larger
                // than the piece that is drawn, but not smaller.
                if (rec.Points.size() >= 2) {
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
    // More than one full turn would only draw over itself. Angles that are not finite count as 0
    // here and on the next line, because they would turn every point into NaN.
    double sweep = std::isfinite(SweepDeg) ? std::clamp<double>(SweepDeg, -360, 360) : 0;
    const double g1 = DegToRad(std::isfinite(StartDeg) ? std::fmod(StartDeg, 360.0f) : 0.0f);
    // The recorded angles are geometric; the curve is built on the parameter.
    const double t1 = cls.XCircle(static_cast<float>(g1), static_cast<float>(rx), static_cast<float>(ry));
    double dt;
    // A full turn ends where it starts, so the difference of the two parameters would be 0. The
    // size is therefore set outright, with the sign of the sweep.
    if (std::fabs(sweep) >= 360) {
        dt = sweep > 0 ? kTwoPi : -kTwoPi;
    } else {
        const double t2 =
            cls.XCircle(static_cast<float>(g1 + DegToRad(sweep)), static_cast<float>(rx), static_cast<float>(ry));
        // Both parameters lie within one turn, and the next lines bring the difference to the sign
        // of the sweep. From 350 degrees over a sweep of 20 on a circle, the parameters are 350
        // and 10, dt is -340 and becomes 20.
        dt = t2 - t1;
        if (sweep > 0 && dt < 0) dt += kTwoPi;
        if (sweep < 0 && dt > 0) dt -= kTwoPi;
        if (sweep == 0) dt = 0;
    }
    // One curve for each quarter turn begun, as a single cubic follows longer arcs poorly: 360
    // degrees take 4 and 100 degrees take 2. The 1e-4 keeps a quarter turn that rounds to slightly
    // over 90 from being split. A zero arc still yields one curve, with its points all in the same
    // place.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-4)));
    const double step = dt / n;
    // Length of the control handles as a share of the radius; for a quarter turn it is 0.5523. A
    // negative step gives a negative k, so the handles point along the direction of travel in both
    // cases.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) { return TPointF{ToSingle(cx + rx * std::cos(t)), ToSingle(cy + ry * std::sin(t))}; };
    TPointFArray pts;
    pts.reserve(3 * n + 1);
    pts.push_back(at(t1));
    for (int i = 0; i < n; ++i) {
        const double a = t1 + i * step, b = a + step;
        // The control points lie on the tangents: forward from the start of the piece here,
        // backward from its end on the next line. Neighbouring pieces share a tangent, so they
        // join without a corner.
        pts.push_back({ToSingle(cx + rx * (std::cos(a) - k * std::sin(a))), ToSingle(cy + ry * (std::sin(a) + k * std::cos(a)))});
        pts.push_back({ToSingle(cx + rx * (std::cos(b) + k * std::sin(b))), ToSingle(cy + ry * (std::sin(b) - k * std::cos(b)))});
        pts.push_back(at(b));
    }
    return pts;
}

}  // namespace

// Applies M to the recorded points. Arcs and ellipses are recorded as upright boxes, which cannot
// express a turned or skewed shape, so they are rewritten as curves first. The new list replaces
// the old one at the end. A null matrix changes nothing.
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
            // The move for an ellipse is written first because it reads pts[0], and after the
            // std::move here the array can no longer be relied on.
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

// Writes the records as path data in the form Parse reads; PathFor uses the pair to carry a path
// from one back-end to another. last and figStart follow the position the text has reached: an arc
// needs it to decide on a joining line, and a close goes back to figStart.
UString THtCustomPath::AsString() const {
    if (Recs.empty()) return UString();
    const THtPathClass& cls = *ClassType();
    THtSVGWriter W(1024);
    TPointF last, figStart;  // the point the written data has reached; its sub-path start
    auto atLast = [&last](const TPointF& q) {
        // Numbers are written with four decimals, so points less than half of the last decimal
        // apart count as the same place.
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
                W.S(u"C");
                // Starts at 1 because point 0 is where the curve begins, and in path data that is
                // the current position.
                for (size_t i = 1; i < p.size(); ++i) W.FS(p[i].X).FS(p[i].Y);
                last = p.back();
                break;
            case prArc: {
                if (p.size() < 3) break;
                const float w = p[1].X, h = p[1].Y, a0 = p[2].X;
                const float sweep = std::clamp(p[2].Y, -360.0f, 360.0f);
                const double cx = p[0].X + w / 2.0, cy = p[0].Y + h / 2.0;
                auto pointAt = [&](double deg) {
                    // The whole width and height serve as radii here. XCircle depends only on
                    // their ratio, so the answer is the same as with half of each.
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
                    // The point opposite the start. For a full turn from 0 it lies at 180 degrees,
                    // and the two half arcs meet there.
                    const TPointF m = pointAt(a0 + sweep / 2);
                    const int32_t dir = sweep >= 0 ? 1 : 0;
                    W.Arc(w / 2, h / 2, 0, 0, dir, m.X, m.Y).Arc(w / 2, h / 2, 0, 0, dir, s.X, s.Y);
                    last = s;
                } else {
                    const TPointF e = pointAt(a0 + double(sweep));
                    // The large flag is set beyond half a turn, the direction flag for a positive
                    // sweep: 270 degrees write 1 and 1, -90 degrees write 0 and 0.
                    W.Arc(w / 2, h / 2, 0, std::fabs(sweep) > 180 ? 1 : 0, sweep >= 0 ? 1 : 0, e.X, e.Y);
                    last = e;
                }
                break;
            }
            case prCloseFigure:
                W.S(u"Z");
                // A close brings the position back to the start of the sub-path, and an arc that
                // follows compares with that point.
                last = figStart;
                break;
            default:
                break;
        }
    }
    return W.GetAsString();
}

// --- THtPage

THtPage* THtPageClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    auto* p = new THtPage(AWidthMM, AHeightMM, ANumber, ADPI);
    p->AfterConstruction();
    return p;
}

const THtPageClass& THtPage::StaticClass() {
    static const THtPageClass cls("THtPage", &TObject::StaticClass());
    return cls;
}
const THtPageClass* THtPage::ClassType() const { return &StaticClass(); }

THtPage::THtPage(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI)
    : Number(ANumber), WidthMM(AWidthMM), HeightMM(AHeightMM), DPI(ADPI) {
    // A square page counts as portrait.
    Orientation = AWidthMM > AHeightMM ? coLandscape : coPortrait;
    // Millimetres to pixels with 25.4 mm to the inch: 210 mm at 96 DPI are 793.7, rounded to 794.
    WidthPx = Round32(double(ADPI) * AWidthMM / 25.4);
    HeightPx = Round32(double(ADPI) * AHeightMM / 25.4);
}

// The base page has no content to give out, so these methods answer with null or nothing.
// AsMetaFile is the exception and raises.
THtImage* THtPage::AsImage(int32_t, int32_t) { return nullptr; }
UString THtPage::AsMetaFileString() { return UString(); }
std::vector<uint8_t> THtPage::AsMetaFileBytes() { return {}; }
TObject* THtPage::AsMetaFile() { throw Exception(u"Metafile is not implemented for class " + ClassName()); }
void THtPage::SavetoFile(const UString&, const UString&) {}

// ===================================================================
// Drawing objects and caches
// ===================================================================

// --- THtBrush

THtBrush* THtBrushClass::Create(uint32_t AColor) const {
    auto* b = new THtBrush(AColor);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushClass::CreateGradient(const TRectF& R, uint32_t StartColor, uint32_t EndColor, float AAngle) const {
    auto* b = new THtBrush(R, StartColor, EndColor, AAngle);
    b->AfterConstruction();
    return b;
}

THtBrush* THtBrushClass::CreateRadialGradient(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX,
                                              float AFY, float ARadius, THtMatrix* AMatrix) const {
    auto* b = new THtBrush(AOffsetX, AOffsetY, ACx, ACy, AFX, AFY, ARadius, AMatrix);
    b->AfterConstruction();
    return b;
}

const THtBrushClass& THtBrush::StaticClass() {
    static const THtBrushClass cls("THtBrush", &TObject::StaticClass());
    return cls;
}
const THtBrushClass* THtBrush::ClassType() const { return &StaticClass(); }

// The two colours are not kept: stops come from SetGradientColors, which has to be called before
// the brush has any.
THtBrush::THtBrush(const TRectF& R, uint32_t, uint32_t, float AAngle)
    : Kind(hbGradient), Angle(AAngle), GradientRect(R) {}

THtBrush::THtBrush(float AOffsetX, float AOffsetY, float ACx, float ACy, float AFX, float AFY, float ARadius,
                   THtMatrix* AMatrix)
    : Kind(hbRadial),
      OffsetX(AOffsetX),
      OffsetY(AOffsetY),
      CX(ACx),
      CY(ACy),
      FX(AFX),
      FY(AFY),
      Radius(ARadius),
      Matrix(AMatrix) {}

// Makes sure that the last stop sits at 1 by repeating the last colour there: positions {0, 0.5}
// with red and blue become {0, 0.5, 1} with red, blue and blue. Passing a finished list in again,
// as Clone does, adds nothing, and an empty list stays empty.
void THtBrush::SetGradientColors(const TSingleArray& Positions, const TCardinalArray& Colors) {
    GradientPositions = Positions;
    GradientColors = Colors;
    if (!GradientPositions.empty() && GradientPositions.back() != 1.0f) {
        GradientPositions.push_back(1.0f);
        // Without colours there is nothing to repeat: the stop gets transparent.
        GradientColors.push_back(Colors.empty() ? 0 : Colors.back());
    }
}

// Goes through the class method that fits the kind, so that a derived brush class creates its own
// object. The fields are then copied one by one, whichever method was used.
THtBrush* THtBrush::Clone() const {
    const THtBrushClass* cls = ClassType();
    std::unique_ptr<THtBrush> b;
    switch (Kind) {
        case hbGradient: b.reset(cls->CreateGradient(GradientRect, 0, 0, Angle)); break;
        case hbRadial:
            // The constructor takes its matrix: give it its own copy.
            b.reset(cls->CreateRadialGradient(OffsetX, OffsetY, CX, CY, FX, FY, Radius,
                                              Matrix ? Matrix->Clone() : nullptr));
            break;
        default: b.reset(cls->Create(Color())); break;
    }
    b->SetColor(Color());
    b->Kind = Kind;
    b->OffsetX = OffsetX;
    b->OffsetY = OffsetY;
    b->CX = CX;
    b->CY = CY;
    b->FX = FX;
    b->FY = FY;
    b->Radius = Radius;
    b->Angle = Angle;
    b->GradientRect = GradientRect;
    // Applies to kinds whose create method takes no matrix. A radial brush already got its own
    // copy above.
    if (Matrix && !b->Matrix) b->Matrix.reset(Matrix->Clone());
    b->SetGradientColors(GradientPositions, GradientColors);
    return b.release();
}

// --- THtPen

THtPen* THtPenClass::Create(uint32_t AColor, float AWidth) const {
    auto* p = new THtPen(AColor, AWidth);
    p->AfterConstruction();
    return p;
}

const THtPenClass& THtPen::StaticClass() {
    static const THtPenClass cls("THtPen", &TObject::StaticClass());
    return cls;
}
const THtPenClass* THtPen::ClassType() const { return &StaticClass(); }

// Dashes are kept as multiples of the pen width: lengths {6, 3} at width 3 are stored as {2, 1}.
// The width is read during this call, so it has to be set first.
void THtPen::SetDashes(const TSingleArray& ADashes) {
    const float w = GetWidth();
    // A hairline has width 0; dividing by it would make every dash infinite.
    const float unit = w == 0 || !std::isfinite(w) ? 1.0f : w;
    Dashes.resize(ADashes.size());
    for (size_t i = 0; i < ADashes.size(); ++i) Dashes[i] = ADashes[i] / unit;
}

THtPen* THtPen::Clone() const {
    std::unique_ptr<THtPen> p(ClassType()->Create(GetColor(), GetWidth()));
    p->SetLineJoin(GetLineJoin());
    p->SetStyle(GetStyle());
    p->SetDashOffset(GetDashOffset());
    p->fMode = fMode;
    // Copied directly and not through SetDashes: the values are already divided by the width and
    // would be divided a second time.
    p->Dashes = Dashes;
    return p.release();
}

// --- THtFont

THtFont* THtFontClass::Create(const THtCanvasClass* ACanvasClass) const {
    auto* f = new THtFont(ACanvasClass);
    f->AfterConstruction();
    return f;
}

const THtFontClass& THtFont::StaticClass() {
    static const THtFontClass cls("THtFont", &TObject::StaticClass());
    return cls;
}
const THtFontClass* THtFont::ClassType() const { return &StaticClass(); }

// The font owns its brush; deleting a null pointer does nothing.
THtFont::~THtFont() { delete Brush; }

// A new font draws in opaque black at full opacity. The 0 for the decoration makes underlines
// follow the text colour.
void THtFont::AfterConstruction() { SetColor(0xFF000000, 1.0f, 0); }

// Size is the height in points, counting 96 pixels and 72 points to the inch: 16 pixels are 12
// points. A scale of 0 means "not given" and keeps the former one.
void THtFont::SetFont(const UString& NewFamily, float NewHeight, THtFontStyles NewStyle, float AScale) {
    fFamily = NewFamily;
    Height = NewHeight;
    Size = NewHeight * 72 / 96;
    Style = NewStyle;
    if (AScale != 0) Scale = AScale;
}

// A decoration colour of 0 stands for "same as the text" and is replaced at once, so readers of
// TextDecorationColor need not know the rule.
void THtFont::SetColor(uint32_t NewColor, float NewOpacity, uint32_t NewTextDecorationColor) {
    Color = NewColor;
    Opacity = NewOpacity;
    TextDecorationColor = NewTextDecorationColor != 0 ? NewTextDecorationColor : NewColor;
}

// --- THtImage

THtImage* THtImageClass::NewInstance() const { return new THtImage(); }

THtImage* THtImageClass::Create() const {
    // NewInstance is the step a derived image class replaces. The two overloads with data build on
    // this one, so they too create the derived kind, and they load after AfterConstruction has
    // run.
    std::unique_ptr<THtImage> img(NewInstance());
    img->AfterConstruction();
    return img.release();
}

THtImage* THtImageClass::Create(const std::vector<uint8_t>& Data) const {
    std::unique_ptr<THtImage> img(Create());
    // Empty data is not an error; the image is returned without anything loaded into it.
    if (!Data.empty()) img->OnLoaded(Data);
    return img.release();
}

THtImage* THtImageClass::Create(const UString& Data) const {
    std::unique_ptr<THtImage> img(Create());
    if (!Data.empty()) img->OnLoaded(Data);
    return img.release();
}

const THtImageClass& THtImage::StaticClass() {
    static const THtImageClass cls("THtImage", &TObject::StaticClass());
    return cls;
}
const THtImageClass* THtImage::ClassType() const { return &StaticClass(); }

// For image data that travels in a string: it is narrowed to bytes and goes through the byte
// version, which does the storing.
void THtImage::OnLoaded(const UString& Data) {
    const std::string bytes = UnicodeToAnsi(Data);
    OnLoaded(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Stores the bytes and looks at their signature; nothing is decoded here. The answer of GetFormat
// is not needed, because unknown data simply leaves Format as it was.
void THtImage::OnLoaded(const std::vector<uint8_t>& Data) {
    FSource = std::make_unique<rtl::TBytesStream>(Data);
    GetFormat(Data);
}

bool THtImage::NextFrame(int32_t) { return false; }

// Tells the format from the first bytes, whatever a name or content type says. Six bytes are
// required, more than the longest test below reads. On false, Format keeps its former value. SVG
// is recognised when the text opens directly with its root tag, in upper or lower case.
bool THtImage::GetFormat(const std::vector<uint8_t>& Data) {
    if (Data.size() <= 5) return false;
    const uint8_t* d = Data.data();
    auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (d[0] == 0xFF && d[1] == 0xD8)
        Format = hifJPEG;
    else if (d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G' && d[4] == 0x0D)
        Format = hifPNG;
    else if (d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
        Format = hifGIF;
    else if (d[0] == 'B' && d[1] == 'M')
        Format = hifBitmap;
    else if (d[0] == '<' && lower(d[1]) == 's' && lower(d[2]) == 'v' && lower(d[3]) == 'g')
        Format = hifSVG;
    else
        return false;
    return true;
}

// --- THtBitmap

THtBitmap* THtBitmapClass::Create(int32_t AWidth, int32_t AHeight, bool DIB) const {
    auto* b = new THtBitmap(AWidth, AHeight, DIB);
    b->AfterConstruction();
    return b;
}

const THtBitmapClass& THtBitmap::StaticClass() {
    static const THtBitmapClass cls("THtBitmap", &TObject::StaticClass());
    return cls;
}
const THtBitmapClass* THtBitmap::ClassType() const { return &StaticClass(); }

int32_t THtBitmap::GetHeight() const { AbstractCall(); }
int32_t THtBitmap::GetWidth() const { AbstractCall(); }
TObject* THtBitmap::GetCanvas() const { AbstractCall(); }
void THtBitmap::FillRect(const TRect&, uint32_t) { AbstractCall(); }
void THtBitmap::CopyFromCanvas(TObject*, const TRect&) {}
void THtBitmap::DrawOnCanvas(TObject*, const TRectF&, uint8_t, bool) { AbstractCall(); }
void THtBitmap::SetSize(int32_t, int32_t) { AbstractCall(); }

// --- THtFontCache

QMT_IMPLEMENT_CLASS(THtFontCache, THtObjectDictionary)

THtFontCache::THtFontCache(const THtCanvasClass* ACanvasClass)
    : THtObjectDictionary(4, true, HtClassFieldOffset<&THtFont::fFontKey>(), nullptr), CanvasClass(ACanvasClass) {}

// Joins the lower-case name, the size and the low six style bits with bars between them. "Arial"
// and "ARIAL" therefore share one cached font, while another size or style gets its own.
UString THtFontCache::FontKey(const UString& FontName, int32_t Size, THtFontStyles Style) {
    UString key = AnsiLowerCase(FontName);
    key += u'|';
    key += IntToStr(Size);
    key += u'|';
    key += static_cast<UChar>(Style.Bits() & 63);
    return key;
}

THtFont* THtFontCache::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) {
    const UString key = FontKey(FontName, Size, Style);
    // The lock covers both the search and the insertion. If it were released in between, two
    // threads could miss the same key and both add a font for it.
    std::lock_guard<TCriticalSection> lock(fSection);
    TObject* found = nullptr;
    if (Find(key, found)) return static_cast<THtFont*>(found);
    const THtCanvasClass* cls = CanvasClass ? CanvasClass : &THtCanvas::StaticClass();
    std::unique_ptr<THtFont> font(cls->FontClass()->Create(CanvasClass));
    font->SetFont(FontName, static_cast<float>(Size), Style, ScaleFactor);
    // The key has to be in the font before AddObject, because the dictionary was set up with the
    // offset of this field as the place of its keys. The unique_ptr lets go only after the
    // insertion, so a failing AddObject does not leak the font.
    font->fFontKey = key;
    AddObject(font.get());
    return font.release();
}

bool THtFontCache::HasFont(const UString& FontName) {
    std::lock_guard<TCriticalSection> lock(fSection);
    bool found = false;
    // Compares family names without regard to case, and passes over the remaining entries once one
    // has matched. It answers for fonts in this cache, not for those installed on the system.
    Traverse(nullptr, [&](TObject*, TObject* Value) {
        if (!found && AnsiSameText(static_cast<const THtFont*>(Value)->Family(), FontName)) found = true;
    });
    return found;
}

// ===================================================================
// The abstract canvas
// ===================================================================

const THtCanvasClass* HtDefaultCanvasClass = nullptr;
// Preferred over HtDefaultCanvasClass when both are set, see RefCanvas. While both are null,
// recording canvases have no class to measure text with, and Ref() raises.
const THtCanvasClass* HtFMXDefaultCanvasClass = nullptr;

THtShadowProps CreateShadowProps(const TRectF& R, float MaxBorderRadius, bool OneBorderRadius, float HOffset,
                                 float VOffset, float Blur, uint32_t Color, uint8_t Opacity, bool Inset) {
    THtShadowProps p;
    p.R = R;
    p.MaxBorderRadius = MaxBorderRadius;
    p.OneBorderRadius = OneBorderRadius;
    p.HOffset = HOffset;
    p.VOffset = VOffset;
    p.Blur = Blur;
    p.Color = Color;
    p.Opacity = Opacity;
    p.Inset = Inset;
    return p;
}

// --- text runs

THtTextRun* THtTextRunClass::Create() const {
    auto* r = new THtTextRun();
    r->AfterConstruction();
    return r;
}

const THtTextRunClass& THtTextRun::StaticClass() {
    static const THtTextRunClass cls("THtTextRun", &TObject::StaticClass());
    return cls;
}
const THtTextRunClass* THtTextRun::ClassType() const { return &StaticClass(); }

// --- THtCanvasClass

THtCanvas* THtCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    // Held in a unique_ptr until AfterConstruction is through, since that call creates the root
    // matrix and can raise.
    std::unique_ptr<THtCanvas> c(new THtCanvas(ACanvas));
    c->AfterConstruction();
    return c.release();
}

// The class objects from here to BitmapClass are the base kinds, whose drawing methods largely
// raise or do nothing. A back-end overrides these methods, and the shared code then creates its
// kinds without knowing them.
const THtBrushClass* THtCanvasClass::BrushClass() const { return &THtBrush::StaticClass(); }
const THtPenClass* THtCanvasClass::PenClass() const { return &THtPen::StaticClass(); }
const THtFontClass* THtCanvasClass::FontClass() const { return &THtFont::StaticClass(); }
const THtImageClass* THtCanvasClass::ImageClass() const { return &THtImage::StaticClass(); }
const THtMatrixClass* THtCanvasClass::MatrixClass() const { return &THtMatrix::StaticClass(); }
const THtPathClass* THtCanvasClass::PathClass() const { return &THtPath::StaticClass(); }
const THtPageClass* THtCanvasClass::PageClass() const { return &THtPage::StaticClass(); }
const THtBitmapClass* THtCanvasClass::BitmapClass() const { return &THtBitmap::StaticClass(); }

THtCanvasFlags THtCanvasClass::GetFlags() const {
    return THtCanvasFlags{hcfNeedBuffer, hcfCacheTextWidth, hcfScaleCanvasDrawing};
}

void THtCanvasClass::RegisterCustomFont(const UString&, const UString&) const {}
void THtCanvasClass::RegisterCustomFontData(const UString&, TStream*) const {}
void THtCanvasClass::GetFonts(TStrings*) const {}
THtFont* THtCanvasClass::GetFont(const UString&, int32_t, THtFontStyles, float) const { AbstractCall(); }
bool THtCanvasClass::HasFont(const UString&) const { AbstractCall(); }
std::vector<uint8_t> THtCanvasClass::ImageListItemtoBytes(TObject*, int32_t) const { return {}; }
UString THtCanvasClass::ImageListItemtoString(TObject*, int32_t) const { return UString(); }
float THtCanvasClass::MeasureString(const UString&, const THtFont*, float, int32_t, int32_t) const { AbstractCall(); }
bool THtCanvasClass::PointInPath(float, float, const THtPath*) const { return false; }
bool THtCanvasClass::PointOnPath(float, float, const THtPath*, float) const { return false; }

// --- SplitString

namespace {

// Characters that should not begin a line. When one of them follows an ideograph, SplitString
// allows no break between the two.
constexpr UStringView kClosingChars =
    u"!),.:;?]}\uFF0C\u3001\u3002\u2014\u02C7\u0401\u3003\u3005\uFF5E\u2026\u2019\u201D\u3015\u3009\u300B\u300D"
    u"\u300F\u3017\u3011";
// Characters that should not end a line, the counterpart of the list above.
constexpr UStringView kOpeningChars = u"([{\u2018\u201C";

bool IsClosingChar(UChar c) { return kClosingChars.find(c) != UStringView::npos; }
bool IsOpeningChar(UChar c) { return kOpeningChars.find(c) != UStringView::npos; }
bool IsDigit(UChar c) { return c >= u'0' && c <= u'9'; }
bool IsTabOrSpace(UChar c) { return c == u'\t' || c == u' '; }
bool IsWhite(UChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }
// The main block of CJK ideographs and the block of compatibility ideographs.
bool IsIdeograph(UChar c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }
// The punctuation that stays with the characters after it: codes 91 to 96 and 123 to 126.
bool IsHighPunct(UChar c) { return (c >= 91 && c <= 96) || (c >= 123 && c <= 126); }
bool IsAsciiPunct(UChar c) { return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || IsHighPunct(c); }

// The code point at i, a surrogate pair combined; Len is its length in units.
uint32_t CodePointAt(const UString& s, size_t i, size_t& Len) {
    Len = 1;
    if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
        Len = 2;
        // Each half of the pair carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A surrogate without its partner does not get here and is returned as it stands,
        // with length 1.
        return 0x10000 + ((uint32_t(s[i]) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
    }
    return s[i];
}

}  // namespace

// Cuts the text into runs of one kind, each with its direction and the places where a line may
// break. The character at i selects the branch, the branch moves j to the end of the run, and the
// run is stored below. j starts at i + 1, so each pass consumes something, and the runs cover the
// text without gaps or overlaps.
void THtCanvasClass::SplitString(const UString& s, THtTextRuns* Runs, const THtTextRunClass* RunClass) const {
    if (!Runs) return;
    if (!RunClass) RunClass = &THtTextRun::StaticClass();
    const size_t n = s.size();
    // Answers 0 past the end, so that looking one character ahead needs no test of its own.
    auto at = [&s, n](size_t k) -> UChar { return k < n ? s[k] : 0; };
    auto betweenDigits = [&](size_t k) { return k > 0 && IsDigit(at(k - 1)) && IsDigit(at(k + 1)); };
    size_t i = 0;
    while (i < n) {
        const UChar c = s[i];
        size_t j = i + 1;  // end of the run
        THtTextRunFlags flags;
        THtTextRunBidi bidi = bdNeutral;
        if (IsTabOrSpace(c)) {
            while (j < n && IsTabOrSpace(s[j])) ++j;
            flags = {trfSpace, trfBlank, trfBreakBefore, trfBreakAfter};
        } else if (c == u'\r' || c == u'\n') {
            // The two line-end characters in either order are one break. Two equal ones in a row
            // are two breaks, which keeps empty lines.
            if ((c == u'\r' && at(j) == u'\n') || (c == u'\n' && at(j) == u'\r')) ++j;
            flags = {trfSpace, trfBlank, trfBreakBefore, trfBreakAfter, trfLineBreak};
        } else if (UStringView(u"!%,-.?").find(c) != UStringView::npos) {
            if ((c == u',' || c == u'-' || c == u'.') && betweenDigits(i))
                bidi = bdWeakLRT;
            else
                flags = {trfBreakAfter};
        } else if (IsAsciiPunct(c)) {
            while (j < n && !IsDigit(s[j]) && !IsWhite(s[j]) && (s[j] < 64 || IsHighPunct(s[j]))) ++j;
        } else if (IsDigit(c)) {
            // A number keeps the separators that stand between digits and the left-to-right
            // letters attached to it, so that "1,234.5" and "10px" are not split. In "1, 2" the
            // comma has a blank behind it and ends the run.
            bidi = bdWeakLRT;
            while (j < n) {
                const UChar d = s[j];
                size_t len = 1;
                if (IsDigit(d) || (UStringView(u"+,-.").find(d) != UStringView::npos && betweenDigits(j)))
                    ++j;
                else if (CharBidi(CodePointAt(s, j, len)) == bdLTR)
                    j += len;
                else
                    break;
            }
        } else if (c == 0xA0) {
            while (j < n && s[j] == 0xA0) ++j;
            // No-break spaces count as space but get neither break flag, so a line is not broken
            // at them.
            flags = {trfSpace};
        } else if (IsIdeograph(c)) {
            // Each ideograph is a run of its own, because text of this kind may break between
            // almost all characters. The next two lines take that freedom away beside closing and
            // opening punctuation.
            bidi = bdLTR;
            if (!IsClosingChar(c)) flags.Include(trfBreakBefore);
            if (!IsOpeningChar(c) && !(j < n && IsClosingChar(s[j]))) flags.Include(trfBreakAfter);
        } else {
            size_t len = 1;
            // The first character sets the direction, and the run goes on while the direction
            // stays the same. A surrogate pair at the start counts as one character, hence j = i +
            // len.
            bidi = CharBidi(CodePointAt(s, i, len));
            j = i + len;
            while (j < n) {
                const UChar d = s[j];
                // Codes 32 to 63 are the blank, the digits and the lower punctuation. Together
                // with tabs, line ends and no-break spaces they have branches of their own above,
                // so they must start a new run.
                if (d == 9 || d == 10 || d == 13 || (d >= 32 && d <= 63) || d == 160 || IsChinese(d)) break;
                // A surrogate pair is one character: it is never cut.
                const uint32_t cp = CodePointAt(s, j, len);
                if (!IsHighSurrogate(d) && CharBidi(cp) != bidi) break;
                j += len;
            }
        }
        THtTextRun* run = RunClass->Create();
        // Start counts from 1, like the first-character argument of DrawString.
        run->Start = static_cast<int32_t>(i + 1);
        run->Count = static_cast<int32_t>(j - i);
        run->Flags = flags;
        run->Bidi = bidi;
        Runs->Add(run);
        i = j;
    }
}

// --- THtCanvas

const THtCanvasClass& THtCanvas::StaticClass() {
    static const THtCanvasClass cls("THtCanvas", &TObject::StaticClass());
    return cls;
}
const THtCanvasClass* THtCanvas::ClassType() const { return &StaticClass(); }

THtCanvas::~THtCanvas() = default;

void THtCanvas::AfterConstruction() {
    TObject::AfterConstruction();
    // Created here and not in the constructor: ClassType() is virtual and would still answer with
    // the base class there, so the matrix would be of the wrong kind.
    RootMatrix.reset(ClassType()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
}

// A path of this canvas's own class, which its DrawPath and FillPath can use directly.
std::unique_ptr<THtPath> THtCanvas::NewPath() const { return std::unique_ptr<THtPath>(ClassType()->PathClass()->Create(false)); }

// Index counts from 0, although page numbers start at 1. An index outside the range answers null
// and does not raise.
THtPage* THtCanvas::GetPage(int32_t Index) {
    if (Index < 0 || Index >= GetPageCount()) return nullptr;
    return fPages[static_cast<size_t>(Index)].get();
}

// Covers R with tiles of W x H, or with a single row or column where an axis does not repeat. The
// first tile starts up to one tile before the box, so one extra tile is needed at the end. For a
// width of 25, tiles of 10 and an origin of 3, four tiles start at -3, 7, 17 and 27, and the last
// is skipped. No clip is set here, so edge tiles may reach past R.
void THtCanvas::DoFillImage(THtImage* Image, float W, float H, const TRectF& R, const TPointF& Origin, bool RepeatX,
                            bool RepeatY, float Opacity, float) {
    // Smaller tiles would divide by (nearly) zero and multiply the draws without end.
    if (!(W >= 1) || !(H >= 1) || !std::isfinite(W) || !std::isfinite(H)) return;
    if (!std::isfinite(R.Left) || !std::isfinite(R.Top) || !std::isfinite(R.Right) || !std::isfinite(R.Bottom)) return;
    // Brings an offset into the range from 0 to one tile: with tiles of 10, both 23 and -7 give 3.
    // Whole tiles do not change the pattern, and a large offset would otherwise leave the box
    // uncovered.
    auto phase = [](double o, double t) {
        if (!std::isfinite(o)) return 0.0;
        double p = o - t * std::trunc(o / t);
        if (p < 0) p += t;
        return p;
    };
    const double ox = phase(Origin.X, W), oy = phase(Origin.Y, H);
    const double bw = std::max(0.0, double(R.Right) - R.Left), bh = std::max(0.0, double(R.Bottom) - R.Top);
    const int64_t cols = RepeatX ? int64_t(std::ceil(bw / W)) + 1 : 1;
    const int64_t rows = RepeatY ? int64_t(std::ceil(bh / H)) + 1 : 1;
    for (int64_t r = 0; r < rows; ++r) {
        // Computed from the index in double, not summed up tile by tile, so that rounding errors
        // do not add up over many rows.
        const double y = R.Top + double(H) * r - oy;
        // Tiles wholly outside the box are clipped away anyway.
        if (RepeatY && (y + H <= R.Top || y >= R.Bottom)) continue;
        for (int64_t c = 0; c < cols; ++c) {
            const double x = R.Left + double(W) * c - ox;
            if (RepeatX && (x + W <= R.Left || x >= R.Right)) continue;
            DrawImage(Image, MakeRectF(float(x), float(y), W, H), Opacity);
        }
    }
}

// The base only keeps the values for EndScene. Using the view port and clip rectangle is left to
// derived canvases.
void THtCanvas::BeginScene(const TRect&, const TRect&, float OffsetX, float OffsetY, float AScale) {
    FScale = AScale;
    FOffsetX = OffsetX;
    FOffsetY = OffsetY;
}

// Rebuilds the root matrix from the values of BeginScene. The steps are appended, so the move
// comes after the scale and has to be given in scaled units: an offset of 10 at scale 2 moves by
// 20.
void THtCanvas::EndScene() {
    if (!RootMatrix) return;
    RootMatrix->Reset();
    if (FScale != 1) RootMatrix->Scale(FScale, FScale);
    RootMatrix->Translate(FOffsetX * FScale, FOffsetY * FScale);
}

// The empty methods here stand for features a canvas may do without: drawing goes on, and the call
// has no effect. The primitives that nothing can do without raise instead.
void THtCanvas::CachedDraw(TObject*, const TRectF&, float, float, uint32_t, float) {}
void THtCanvas::IntersectClip(const TRectF&) {}
void THtCanvas::IntersectClip(const THtPath*) {}
void THtCanvas::SetClip(const TRectF&) {}
void THtCanvas::SetSmoothingMode(bool) {}
void THtCanvas::SetCompositingMode(bool) {}
void THtCanvas::DrawPath(const THtPen*, const THtPath*) { AbstractCall(); }
void THtCanvas::FillPath(const THtBrush*, const THtPath*) { AbstractCall(); }

void THtCanvas::DrawLine(const THtPen* Pen, float x1, float y1, float x2, float y2) {
    auto path = NewPath();
    path->AddLine(x1, y1, x2, y2);
    DrawPath(Pen, path.get());
}

void THtCanvas::DrawArc(const THtPen* Pen, float x, float y, float w, float h, float StartAngle, float SweepAngle) {
    auto path = NewPath();
    path->AddArc(x, y, w, h, StartAngle, SweepAngle, 1.0f);
    DrawPath(Pen, path.get());
}

// Recorded drawing lists are replayed by the recording canvas's image class.
void THtCanvas::DrawImage(THtImage* Image, const TRectF& R, float) {
    // Only recorded images are the base's; every other kind is the back-end's.
    auto* meta = dynamic_cast<THtImageMeta*>(Image);
    if (!meta || !meta->Meta) return;
    // The clip, move and scale below belong to this image alone. The state is given back on both
    // ways out, because an exception from a record would otherwise leave the canvas with one saved
    // state too many.
    SaveState();
    try {
        IntersectClip(R);
        if (R.Left != 0 || R.Top != 0) TranslateTransform(R.Left, R.Top);
        // Scales only when the target differs by at least a whole pixel. One factor, taken from
        // the width, serves both directions and keeps the proportions: a recording 200 wide drawn
        // into 100 is replayed at 0.5.
        if (meta->Width > 0 && Round32(RWF(R)) != meta->Width) {
            const float scale = RWF(R) / static_cast<float>(meta->Width);
            ScaleTransform(scale, scale);
        }
        meta->Meta->Play(this);
    } catch (...) {
        RestoreState();
        throw;
    }
    RestoreState();
}

void THtCanvas::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    auto path = NewPath();
    // Short of a full turn: some back-ends draw nothing for start = end.
    path->AddArc(x, y, w, h, 0, 359.9f, 1.0f);
    // Joins the two ends across the tenth of a degree left open.
    path->CloseFigure();
    FillPath(Brush, path.get());
}

void THtCanvas::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddArc(x, y, w, h, 0, 360, 1.0f);
    path->CloseFigure();
    DrawPath(Pen, path.get());
}

void THtCanvas::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddRectangle(x, y, w, h);
    FillPath(Brush, path.get());
}

void THtCanvas::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    auto path = NewPath();
    path->AddRectangle(x, y, w, h);
    DrawPath(Pen, path.get());
}

void THtCanvas::FillRectangle(const THtBrush* Brush, const TRectF& R) {
    FillRectangle(Brush, R.Left, R.Top, RWF(R), RHF(R));
}

void THtCanvas::DrawRectangle(const THtPen* Pen, const TRectF& R) {
    DrawRectangle(Pen, R.Left, R.Top, RWF(R), RHF(R));
}

// Draws four arcs and four lines as separate strokes. The outline is moved inwards by half the pen
// width, because a stroke lies on both sides of its line and would otherwise reach past R. Without
// a pen the width counts as 0.
void THtCanvas::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    const float w = Pen ? Pen->Width() : 0;
    const float left = R.Left + w / 2, top = R.Top + w / 2, right = R.Right - w / 2, bottom = R.Bottom - w / 2;
    // When the corners take up the whole width there is no straight edge left, and an ellipse does
    // the job. For a box 20 wide and a pen of 2 this begins at a radius of 9.
    if (2 * RadiusX >= right - left) {
        DrawEllipse(Pen, R.Left, R.Top, RWF(R), RHF(R));
        return;
    }
    // A vertical radius past half the height would run the side lines backwards.
    RadiusY = std::min(RadiusY, std::max(0.0f, (bottom - top) / 2));
    const float dx = std::min(2 * RadiusX, RWF(R));
    const float dy = std::min(2 * RadiusY, RHF(R));
    // Each arc starts w degrees early and ends w degrees late, so that it overlaps the lines
    // beside it and no gap shows at the joints: with a pen of 1 the first arc runs from 179 over
    // 92 degrees.
    const float sweep = 90 + 2 * w;
    DrawArc(Pen, left, top, dx, dy, 180 - w, sweep);
    DrawLine(Pen, left + RadiusX, top, right - RadiusX, top);
    DrawArc(Pen, right - dx, top, dx, dy, 270 - w, sweep);
    DrawLine(Pen, right, top + RadiusY, right, bottom - RadiusY);
    DrawArc(Pen, right - dx, bottom - dy, dx, dy, 360 - w, sweep);
    DrawLine(Pen, right - RadiusX, bottom, left + RadiusX, bottom);
    DrawArc(Pen, left, bottom - dy, dx, dy, 90 - w, sweep);
    DrawLine(Pen, left, top + RadiusY, left, bottom - RadiusY);
}

void THtCanvas::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    auto path = NewPath();
    path->AddRoundRect(R, RadiusX, RadiusY);
    FillPath(Brush, path.get());
}

namespace {
uint32_t ControlPenColor(bool Hover, bool Disabled) {
    // Disabled is tested first, so a disabled control shows no hover colour.
    if (Disabled) return 0xFFAAAAAA;
    return Hover ? 0xFF000050 : 0xFF000000;
}
}  // namespace

void THtCanvas::DrawCheck(const TRectF& R, bool Checked, bool, bool HOver, bool Disabled) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(ControlPenColor(HOver, Disabled), 1.0f));
    DrawRectangle(pen.get(), R.Left + 1, R.Top + 1, RWF(R) - 2, RHF(R) - 2);
    if (!Checked) return;
    pen->SetWidth(2);
    // The tick is placed at fixed distances from the corners: a short stroke down to 5 above the
    // bottom, then a long one up to 3 below the top. It does not scale with the box, so it suits
    // boxes of about the usual control size.
    DrawLine(pen.get(), R.Left + 4, R.Bottom - 8, R.Left + 6, R.Bottom - 5);
    DrawLine(pen.get(), R.Left + 6, R.Bottom - 5, R.Left + 11, R.Top + 3);
}

void THtCanvas::DrawRadio(const TRectF& R, bool Checked, bool, bool Hover, bool Disabled) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(ControlPenColor(Hover, Disabled), 1.0f));
    std::unique_ptr<THtBrush> brush(ClassType()->BrushClass()->Create(0xFF000000));
    DrawEllipse(pen.get(), R.Left, R.Top, RWF(R) - 3, RHF(R) - 3);
    // The dot sits 3 inside the ring on each side: in a box of 16 the ring is 13 across, and the
    // dot runs from 3 to 10, so both have their centre at 6.5.
    if (Checked) FillEllipse(brush.get(), R.Left + 3, R.Top + 3, RWF(R) - 9, RHF(R) - 9);
}

void THtCanvas::DrawButton(const TRectF& R, bool, bool Active, bool Hover, bool) {
    std::unique_ptr<THtPen> pen(ClassType()->PenClass()->Create(Active ? 0xFF505090 : 0xFF909090, 1.0f));
    std::unique_ptr<THtBrush> brush(ClassType()->BrushClass()->CreateGradient(R, 0, 0, 1.0f));
    uint32_t top = 0xFFEEEEEE, bottom = 0xFFDDDDDD;
    // Active comes before Hover, so a button that is both keeps the active colours.
    if (Active) {
        top = 0xFFE3F9FF;
        bottom = 0xFFA5D0E5;
    } else if (Hover) {
        top = 0xFFE3F9FF;
        bottom = 0xFFBADFF0;
    }
    // Two stops at 0.5 make a hard step in the middle.
    brush->SetGradientColors({0, 0.5f, 0.5f, 1}, {top, top, bottom, bottom});
    FillRoundRect(brush.get(), R, 5, 5);
    RoundRect(pen.get(), R, 5, 5);
}

void THtCanvas::DrawWavyLine(float x1, float y1, float x2, float, const THtPen* Pen) {
    // With an infinite x2 the loop below would never end, so such lines are not drawn.
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1)) return;
    auto path = NewPath();
    // A zigzag around y1 with a period of 6: it starts 1 below, is 1 above after 3 and 1 below
    // again after 6. The last piece is cut at x2. From 0 to 8 the points are 0 low, 3 high, 6 low
    // and 8 high.
    path->MoveTo(x1, y1 + 1);
    // In double: a float of large magnitude would not grow by 6 and never end.
    for (double x = x1; x < x2; x += 6) {
        path->LineTo(float(std::min<double>(x2, x + 3)), y1 - 1);
        if (x + 6 < x2) path->LineTo(float(std::min<double>(x2, x + 6)), y1 + 1);
    }
    DrawPath(Pen, path.get());
}

void THtCanvas::DrawString(const UString&, const TRectF&, THtFont*, int32_t, int32_t, bool, bool) { AbstractCall(); }

// Null says that this canvas keeps no prepared text objects; the text then has to go through
// DrawString.
THtTextObject* THtCanvas::CreateTextObject(const UString&, THtFont*, const TRectF&, int32_t, int32_t, bool, bool) {
    return nullptr;
}
void THtCanvas::DrawTextObject(THtTextObject*, const TRectF&, THtFont*) {}
void THtCanvas::DrawLink(const TRectF&, const UString&, bool) {}

// Scaling, moving and turning all end in MatrixTransform. A back-end has that one method to
// override, and the recording canvas catches all three with a single kind of record.
void THtCanvas::ScaleTransform(float XScale, float YScale) {
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->Create(XScale, 0, 0, YScale, 0, 0));
    MatrixTransform(m.get(), true);
}

void THtCanvas::TranslateTransform(float XOffset, float YOffset) {
    // A move by nothing is dropped, which saves the recording canvas a record.
    if (XOffset == 0 && YOffset == 0) return;
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->Create(1, 0, 0, 1, XOffset, YOffset));
    MatrixTransform(m.get(), true);
}

void THtCanvas::RotateTransform(float Angle) {
    std::unique_ptr<THtMatrix> m(ClassType()->MatrixClass()->CreateRotation(Angle));
    MatrixTransform(m.get(), true);
}

void THtCanvas::MatrixTransform(const THtMatrix*, bool) {}
void THtCanvas::DrawShadow(const THtPath*, const THtShadowProps&) {}

void THtCanvas::DrawTextShadow(const UString& s, const TRectF& R, THtFont* Font, bool RTL, bool Ellipsis,
                               float HOffset, float VOffset, float, uint32_t ShadowColor) {
    if (!Font) return;
    const uint32_t color = Font->Color;
    const int32_t len = static_cast<int32_t>(s.size());
    // With 0 as the decoration colour an underline takes the shadow colour as well.
    Font->SetColor(ShadowColor, Font->Opacity, 0);
    {
        // The font is shared: its colour comes back even when drawing fails.
        Finally restore([&] { Font->SetColor(color, Font->Opacity, 0); });
        TRectF shifted = R;
        ROffset(shifted, HOffset, VOffset);
        DrawString(s, shifted, Font, 1, len, RTL, Ellipsis);
    }
    // The block above has ended and given the text colour back, so this second pass draws the text
    // itself, over its shadow.
    DrawString(s, R, Font, 1, len, RTL, Ellipsis);
}

void THtCanvas::BlurRect(const TRectF&, const THtPath*, float) {}

namespace {

// Moves the box's left and top as the background position says, for a drawn size w x h.
void PositionBox(TRectF& Box, float w, float h, const TElementBackground& B) {
    // For each axis centring is looked at first, then the far edge, then an offset in pixels;
    // without any of them the image stays at the near edge. Centring a width of 30 in a box from 0
    // to 100 gives 35. Right and Bottom are read but not moved.
    const TMeasure& px = B.PositionX;
    if (px.Flags.Contains(mfCenter))
        Box.Left += (Box.Right - Box.Left - w) / 2;
    else if (px.Flags.Contains(mfRight))
        Box.Left = Box.Right - w;
    else if (px.Flags.Contains(mfNotAuto) && !px.Flags.Contains(mfLeft))
        Box.Left += static_cast<float>(px.GetPixels());
    const TMeasure& py = B.PositionY;
    if (py.Flags.Contains(mfCenter))
        Box.Top += (Box.Bottom - Box.Top - h) / 2;
    else if (py.Flags.Contains(mfBottom))
        Box.Top = Box.Bottom - h;
    else if (py.Flags.Contains(mfNotAuto) && !py.Flags.Contains(mfTop))
        Box.Top += static_cast<float>(py.GetPixels());
}

}  // namespace

// Draws a background image in one of three ways: once, fitted to the box for cover and contain;
// once in its own or a given size; or tiled through DoFillImage. PositionBox runs before the
// drawing in each case, because it needs the final size.
void THtCanvas::FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                          const TElementBackground& Background, float Opacity, float Radius) {
    // An image without a size has nothing to show, and its height is a divisor below.
    if (!Image || Image->Width < 1 || Image->Height < 1) return;
    TRectF box = R;
    const float rw = RWF(R), rh = RHF(R);
    if (Background.BackgroundSize == bsCover || Background.BackgroundSize == bsContain) {
        const bool contain = Background.BackgroundSize == bsContain;
        const float ratio = static_cast<float>(Image->Width) / static_cast<float>(Image->Height);
        // Compares the width the image would have at full box height with the width of the box. A
        // 200 x 100 image in a 100 x 100 box has wf = 200 and hf = 50, so contain draws 100 x 50
        // and cover 200 x 100.
        const float wf = rh * ratio, hf = rw / ratio;
        float w, h;
        if (wf > rw) {
            w = contain ? rw : wf;
            h = contain ? hf : rh;
        } else {
            w = contain ? wf : rw;
            h = contain ? rh : hf;
        }
        PositionBox(box, w, h, Background);
        DrawImage(Image, MakeRectF(box.Left, box.Top, w, h), Opacity);
        return;
    }
    float w = static_cast<float>(Image->Width), h = static_cast<float>(Image->Height);
    // Each side is set on its own: a given width alone leaves the height of the image unchanged
    // and does not keep the proportions.
    if (Background.SizeX.Flags.Contains(mfNotAuto)) w = static_cast<float>(Background.SizeX.GetPixels());
    if (Background.SizeY.Flags.Contains(mfNotAuto)) h = static_cast<float>(Background.SizeY.GetPixels());
    // A tile under one pixel shows nothing.
    if (!(w >= 1) || !(h >= 1)) return;
    PositionBox(box, w, h, Background);
    const TBackgroundRepeat rep = Background.BgRepeat;
    if (rep == brNoRepeat) {
        DrawImage(Image, MakeRectF(box.Left, box.Top, w, h), Opacity);
        return;
    }
    DoFillImage(Image, w, h, box, PointF(OriginDeltaX, OriginDeltaY), rep == brRepeat || rep == brRepeatX,
                rep == brRepeat || rep == brRepeatY, Opacity, Radius);
}

void THtCanvas::CopyRect(const TRectF&, const TRectF&) {}

void THtCanvas::SetImageColorMatrix(const THtColorMatrix& CM) {
    // Made on first use, so a null pointer means that no colour matrix has been set. Later calls
    // overwrite the same object.
    if (!fImageColorMatrix) fImageColorMatrix = std::make_unique<THtColorMatrix>();
    *fImageColorMatrix = CM;
}

// The page size and resolution have to be stored before NewPage, which reads them. A first page is
// opened here, so a document has one page even if nothing calls NewPage afterwards.
void THtCanvas::BeginPaging(float APageWidthMM, float APageHeightMM, int32_t ADPI) {
    FPageWidthMM = APageWidthMM;
    FPageHeightMM = APageHeightMM;
    FDPI = ADPI;
    FPageWidthPixels = Round32(double(APageWidthMM) * ADPI / 25.4);
    FPageHeightPixels = Round32(double(ADPI) * APageHeightMM / 25.4);
    fPaged = true;
    NewPage(coDefault);
}

// Portrait takes the shorter side as the width and landscape the longer one, however the size was
// given to BeginPaging: 210 x 297 in landscape becomes 297 x 210. Another orientation keeps the
// size as given.
void THtCanvas::NewPage(TCSSOrientation Orientation) {
    float w = FPageWidthMM, h = FPageHeightMM;
    if (Orientation == coPortrait) {
        w = std::min(FPageWidthMM, FPageHeightMM);
        h = std::max(FPageWidthMM, FPageHeightMM);
    } else if (Orientation == coLandscape) {
        w = std::max(FPageWidthMM, FPageHeightMM);
        h = std::min(FPageWidthMM, FPageHeightMM);
    }
    // Page numbers start at 1; the count is read before the new page is added.
    std::unique_ptr<THtPage> page(ClassType()->PageClass()->Create(w, h, GetPageCount() + 1, FDPI));
    fPages.push_back(std::move(page));
}

bool THtCanvas::Print(TObject*, const UString&) { AbstractCall(); }

namespace {

// Creates the file (its creation error escapes) and lets Write fill it; a
// file that Write fails on is removed, so no half or empty file looks written.
void WriteNewFile(const UString& FileName, const std::function<void(TStream*)>& Write) {
    // The error is carried out of the block that holds the stream, so that the file is closed
    // before it is removed. Windows, for one, does not delete a file that is still open in the
    // usual way.
    std::exception_ptr failure;
    {
        TFileStream stream(FileName, fmCreate);
        try {
            Write(&stream);
            return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The form with an error code does not throw. If the removal fails too, the caller still gets
    // the first error, which tells what went wrong.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(FileName)), ec);
    std::rethrow_exception(failure);
}

}  // namespace

void THtCanvas::SavetoPDF(const UString& FileName) {
    WriteNewFile(FileName, [this](TStream* Stream) { SavetoPDFStream(Stream); });
}

// A back-end without PDF output says so instead of leaving an empty "PDF".
void THtCanvas::SavetoPDFStream(TStream*) { throw Exception(u"PDF output is not supported by class " + ClassName()); }

// --- THtCustomPath replay

void THtCustomPath::DrawPath(THtCanvas* Canvas, const THtPen* Pen) const {
    // Draws the outline piece by piece, with one canvas call for each line, arc or curve. cur
    // follows the position, because a line record holds its end point only, and figStart keeps the
    // place a close goes back to.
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
                // The canvas does not tell where an arc ended, and the next line starts there. For
                // the box (0, 0, 10, 10), a start of 0 and a sweep of 90 it is (5, 10).
                cur = {ToSingle(x + w / 2.0 + std::cos(t) * w / 2), ToSingle(y + h / 2.0 + std::sin(t) * h / 2)};
                break;
            }
            case prEllipse:
                // An ellipse is a figure of its own and does not move the current position.
                if (p.size() >= 2) Canvas->DrawEllipse(Pen, p[0].X, p[0].Y, p[1].X, p[1].Y);
                break;
            case prCurveTo: {
                // Transformed arcs live on as curves: they must still be drawn.
                if (p.size() < 4) break;
                // Built with the path class of the target canvas, since its DrawPath may not take
                // another kind.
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

// ===================================================================
// SVG writer
// ===================================================================

QMT_IMPLEMENT_CLASS(THtSVGWriter, TFastString)

namespace {

// SVG needs a decimal point whatever the user's locale says, and no thousands separator. The
// settings are built once and shared by all numbers.
const TFormatSettings& SVGFormatSettings() {
    static const TFormatSettings fs = [] {
        TFormatSettings s = TFormatSettings::Create();
        s.DecimalSeparator = u'.';
        s.ThousandSeparator = 0;
        return s;
    }();
    return fs;
}

UString FormatSVGNumber(UStringView Pattern, float Value) {
    // SVG has no infinity or NaN: coordinates that overflowed write as the largest float.
    constexpr float kMax = std::numeric_limits<float>::max();
    Value = std::isnan(Value) ? 0.0f : std::clamp(Value, -kMax, kMax);
    UString s = Trim(FormatFloat(Pattern, Value, SVGFormatSettings()));
    std::replace(s.begin(), s.end(), u',', u'.');
    if (s == u"-0") s = u"0";  // a tiny negative rounds to a signed zero
    return s;
}

}  // namespace

// Up to four decimals without trailing zeros: 1.5 writes "1.5" and 0.00001 writes "0". AsString
// takes its tolerance for equal points from this precision.
UString THtSVGWriter::FormatNumber(float Value) { return FormatSVGNumber(u"0.####", Value); }
UString THtSVGWriter::FormatWidth(float Value) { return FormatSVGNumber(u"0.##", Value); }

THtSVGWriter& THtSVGWriter::S(UStringView Value) {
    Add(Value);
    return *this;
}
THtSVGWriter& THtSVGWriter::F(float Value) { return S(FormatNumber(Value)); }
// The blank behind each number keeps it apart from the next one. The path commands below are
// chains of this call.
THtSVGWriter& THtSVGWriter::FS(float Value) {
    F(Value);
    AddChar(u' ');
    return *this;
}

THtSVGWriter& THtSVGWriter::Move(float x, float y) { return S(u"M").FS(x).FS(y); }
THtSVGWriter& THtSVGWriter::MoveRel(float dx, float dy) { return S(u"m").FS(dx).FS(dy); }
THtSVGWriter& THtSVGWriter::LineTo(float x, float y) { return S(u"L").FS(x).FS(y); }
THtSVGWriter& THtSVGWriter::LineRel(float dx, float dy) { return S(u"l").FS(dx).FS(dy); }
THtSVGWriter& THtSVGWriter::H(float Value) { return S(u"H").FS(Value); }
THtSVGWriter& THtSVGWriter::HRel(float Delta) { return S(u"h").FS(Delta); }
THtSVGWriter& THtSVGWriter::V(float Value) { return S(u"V").FS(Value); }
THtSVGWriter& THtSVGWriter::VRel(float Delta) { return S(u"v").FS(Delta); }
THtSVGWriter& THtSVGWriter::Arc(float rx, float ry, float angle, int32_t large, int32_t sweep, float x, float y) {
    return S(u"A").FS(rx).FS(ry).FS(angle).FS(static_cast<float>(large)).FS(static_cast<float>(sweep)).FS(x).FS(y);
}
THtSVGWriter& THtSVGWriter::Z() { return S(u"z"); }

THtSVGWriter& THtSVGWriter::Color(uint32_t AColor) { return S(htmlColortoStr(AColor)); }

// The value is written as it stands. Free text has to go through HtmlEncodeAttr first, as the
// callers with a style do, because a quote in it would end the attribute early.
THtSVGWriter& THtSVGWriter::AddAttr(UStringView Name, UStringView Value) {
    AddChar(u' ');
    Add(Name);
    Add2Char(u'=', u'"');
    Add(Value);
    AddChar(u'"');
    return *this;
}

THtSVGWriter& THtSVGWriter::Stroke(uint32_t AColor, float AWidth) {
    return AddAttr(u"stroke", htmlColortoStr(AColor)).AddAttr(u"stroke-width", FormatNumber(AWidth));
}

// A null pen writes no attributes.
THtSVGWriter& THtSVGWriter::Stroke(const THtPen* APen) {
    return APen ? Stroke(APen->Color(), APen->Width()) : *this;
}

// A value of 0 leaves its attribute out, which is not the same as "none": SVG fills a shape
// without a fill attribute in black. BeginPath writes "none" itself for that reason.
THtSVGWriter& THtSVGWriter::FillAndStroke(uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    if (Fill != 0) AddAttr(u"fill", htmlColortoStr(Fill));
    if (Stroke != 0) AddAttr(u"stroke", htmlColortoStr(Stroke));
    if (StrokeWidth != 0) AddAttr(u"stroke-width", FormatWidth(StrokeWidth));
    return *this;
}

THtSVGWriter& THtSVGWriter::Line(float x1, float y1, float x2, float y2, uint32_t Stroke, float StrokeWidth) {
    S(u"<line");
    AddAttr(u"x1", FormatNumber(x1)).AddAttr(u"y1", FormatNumber(y1));
    AddAttr(u"x2", FormatNumber(x2)).AddAttr(u"y2", FormatNumber(y2));
    return FillAndStroke(0, Stroke, StrokeWidth).S(u"/>");
}

THtSVGWriter& THtSVGWriter::Circle(float cx, float cy, float r, uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    S(u"<circle");
    AddAttr(u"r", FormatNumber(r)).AddAttr(u"cx", FormatNumber(cx)).AddAttr(u"cy", FormatNumber(cy));
    return FillAndStroke(Fill, Stroke, StrokeWidth).S(u"/>");
}

THtSVGWriter& THtSVGWriter::Rect(float x, float y, float w, float h, uint32_t Fill, uint32_t Stroke,
                                 float StrokeWidth, const UString& Style) {
    S(u"<rect");
    AddAttr(u"x", FormatNumber(x)).AddAttr(u"y", FormatNumber(y));
    AddAttr(u"width", FormatNumber(w)).AddAttr(u"height", FormatNumber(h));
    FillAndStroke(Fill, Stroke, StrokeWidth);
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    return S(u"/>");
}

// Opens the element and leaves its d attribute open. The caller writes the path data next, with
// Move, LineTo and the like, and has to finish with EndPath. Attr is inserted unchanged, so it
// must be complete attribute text.
THtSVGWriter& THtSVGWriter::BeginPath(uint32_t Fill, uint32_t Stroke, float StrokeWidth, const UString& Style,
                                      bool CrispEdges, const UString& Attr) {
    S(u"<path ");
    AddAttr(u"fill", Fill != 0 ? htmlColortoStr(Fill) : UString(u"none"));
    if (Stroke != 0) AddAttr(u"stroke", htmlColortoStr(Stroke));
    if (StrokeWidth != 0) AddAttr(u"stroke-width", FormatWidth(StrokeWidth));
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    if (CrispEdges) AddAttr(u"shape-rendering", u"crispEdges");
    AddChar(u' ');
    Add(Attr);
    return S(u" d=\"");
}

THtSVGWriter& THtSVGWriter::EndPath() { return S(u"\"/>"); }

THtSVGWriter& THtSVGWriter::Path(const UString& APath, uint32_t Fill, uint32_t Stroke, float StrokeWidth) {
    return BeginPath(Fill, Stroke, StrokeWidth, UString(), false, UString())
        .S(HtmlEncodeAttr(UString(APath)))
        .EndPath();
}

// Value, Anchor, Style and Transform are encoded here and may hold plain text. Attrs is inserted
// unchanged and has to be ready markup.
THtSVGWriter& THtSVGWriter::Text(float x, float y, const UString& Anchor, const UString& Value, const UString& Style,
                                 const UString& Transform, const UString& Attrs) {
    S(u"<text");
    AddAttr(u"x", FormatNumber(x) + u' ').AddAttr(u"y", FormatNumber(y) + u' ');
    if (!Anchor.empty()) AddAttr(u"text-anchor", HtmlEncodeAttr(Anchor));
    if (!Style.empty()) AddAttr(u"style", HtmlEncodeAttr(Style));
    if (!Transform.empty()) AddAttr(u"transform", HtmlEncodeAttr(Transform));
    if (!Attrs.empty()) {
        AddChar(u' ');
        Add(Attrs);
    }
    return S(u">").S(HtmlEncode(Value)).S(u"</text>");
}


// ===================================================================
// Recording canvas and paged export
// ===================================================================

namespace {

// The segments a path carries as data: its own when it is a recorded path,
// else the recorded copy a back-end keeps beside its native path.
const THtCustomPath* RecordedCopy(const THtPath* Path) {
    if (!Path) return nullptr;
    if (auto* custom = dynamic_cast<const THtCustomPath*>(Path)) return custom;
    return Path->CustomPath();
}

// Path, brush and pen as the target canvas can use them: the recorded object
// when it is of the target's class, else one made for the target (held in
// Made). A foreign pen keeps colour and width only; a path without data nil.
const THtPath* PathFor(THtCanvas* Canvas, const THtPath* Path, std::unique_ptr<THtPath>& Made) {
    const THtCanvasClass* cls = Canvas->ClassType();
    if (!Path || Path->ClassType() == cls->PathClass()) return Path;
    const THtCustomPath* copy = RecordedCopy(Path);
    if (!copy) return nullptr;
    Made.reset(cls->PathClass()->Create(Path->ForClip()));
    // The segments travel as SVG text: AsString writes them and Parse builds the target's own
    // segments, with the target's matrix class for turned arcs. EndPath tells the new path that
    // nothing more follows.
    Made->Parse(copy->AsString(), cls->MatrixClass());
    Made->EndPath();
    return Made.get();
}

const THtBrush* BrushFor(THtCanvas* Canvas, const THtBrush* Brush, std::unique_ptr<THtBrush>& Made) {
    const THtBrushClass* cls = Canvas->ClassType()->BrushClass();
    if (!Brush || Brush->ClassType() == cls) return Brush;
    switch (Brush->Kind) {
        case hbGradient:
            Made.reset(cls->CreateGradient(Brush->GradientRect, 0, 0, Brush->Angle));
            break;
        case hbRadial:
            Made.reset(cls->CreateRadialGradient(Brush->OffsetX, Brush->OffsetY, Brush->CX, Brush->CY, Brush->FX,
                                                 Brush->FY, Brush->Radius, nullptr));
            break;
        default:
            Made.reset(cls->Create(Brush->Color()));
            // A plain brush has no stops, so it leaves before they are copied.
            return Made.get();
    }
    Made->SetGradientColors(Brush->GradientPositions, Brush->GradientColors);
    return Made.get();
}

const THtPen* PenFor(THtCanvas* Canvas, const THtPen* Pen, std::unique_ptr<THtPen>& Made) {
    const THtPenClass* cls = Canvas->ClassType()->PenClass();
    if (!Pen || Pen->ClassType() == cls) return Pen;
    Made.reset(cls->Create(Pen->Color(), Pen->Width()));
    return Made.get();
}

template <class T>
std::unique_ptr<T> CloneOf(const T* Obj) {
    return std::unique_ptr<T>(Obj ? Obj->Clone() : nullptr);
}

// Reads the stream from its start, wherever it stands, and puts the position back afterwards,
// because the image it belongs to goes on using it. The size is limited to what the 32-bit count
// of ReadBuffer can express.
std::vector<uint8_t> ReadAllBytes(TStream* Stream) {
    const int64_t pos = Stream->Position();
    Stream->SetPosition(0);
    const int64_t size = Stream->Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max())));
    if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(pos);
    return bytes;
}

// How deep recorded images replay inside recorded images.
thread_local int32_t PlayDepth = 0;
// A recorded image can be part of another recording. Beyond 16 levels Play returns without
// drawing, so recordings that contain each other end there and not in a stack overflow. The count
// is kept per thread, so replays in parallel do not disturb each other.
constexpr int32_t MaxPlayDepth = 16;

}  // namespace

// --- THtMetaList

THtMetaCanvasRec* THtMetaList::Add(THtMetaCanvasRec* ARec) {
    // The list owns the record from here on. The same pointer is returned, so a caller can go on
    // filling it.
    fRecs.emplace_back(ARec);
    return ARec;
}

THtMetaCanvasRec* THtMetaList::GetRec(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {Index}));
    return fRecs[static_cast<size_t>(Index)].get();
}

void THtMetaList::Play(THtCanvas* ACanvas) const {
    if (!ACanvas || PlayDepth >= MaxPlayDepth) return;
    ++PlayDepth;
    Finally depth([] { --PlayDepth; });
    // By index over the records present now: a replay onto the canvas that
    // records into this list appends to it.
    const size_t n = fRecs.size();
    for (size_t i = 0; i < n; ++i) fRecs[i]->Draw(ACanvas);
}

// --- records

void THtMetaTextRec::Draw(THtCanvas* Canvas) const {
    if (!Font) return;
    const int32_t len = static_cast<int32_t>(Text.size());
    THtFont* font = Font.get();
    // A font of another back-end cannot be used, so the target's class is asked for one with the
    // same name, height, style and scale, by RealName where one is known. That font is not freed
    // here. If there is none, the text is left out.
    if (Font->ClassType() != Canvas->ClassType()->FontClass()) {
        font = Canvas->ClassType()->GetFont(Font->RealName.empty() ? Font->Family() : Font->RealName,
                                            Round32(Font->Height), Font->Style, Font->Scale);
        if (!font) return;
    }
    // Set at each draw, because one kept font serves text records of different colours and would
    // still have the colour of the last one.
    font->SetColor(Color, Opacity, UnderlineColor);
    Canvas->DrawString(Text, R, font, 1, len, RTL, Ellipsis);
}

void THtMetaPathRec::Draw(THtCanvas* Canvas) const {
    std::unique_ptr<THtPath> madePath;
    const THtPath* path = PathFor(Canvas, Path.get(), madePath);
    if (!path) return;
    if (Fill) {
        std::unique_ptr<THtBrush> made;
        Canvas->FillPath(BrushFor(Canvas, Brush.get(), made), path);
    } else {
        std::unique_ptr<THtPen> made;
        Canvas->DrawPath(PenFor(Canvas, Pen.get(), made), path);
    }
}

void THtMetaImageRec::Draw(THtCanvas* Canvas) const {
    if (!Image) return;
    // A recorded image is drawn by every canvas (the base replays it).
    if (Image->ClassType() == Canvas->ClassType()->ImageClass() || dynamic_cast<const THtImageMeta*>(Image.get())) {
        Canvas->DrawImage(Image.get(), RDest, Opacity);
        return;
    }
    // An image of another back-end is loaded anew from its source bytes by the target's image
    // class. Without bytes there is nothing to hand over, and it is not drawn.
    TStream* data = Image->Data();
    if (!data) return;
    std::unique_ptr<THtImage> img(Canvas->ClassType()->ImageClass()->Create(ReadAllBytes(data)));
    Canvas->DrawImage(img.get(), RDest, Opacity);
}

void THtMetaFillImageRec::Draw(THtCanvas* Canvas) const {
    if (!Image) return;
    THtImage* image = Image.get();
    std::unique_ptr<THtImage> made;
    if (image->ClassType() != Canvas->ClassType()->ImageClass() && !dynamic_cast<const THtImageMeta*>(image)) {
        TStream* data = image->Data();
        if (!data) return;
        made.reset(Canvas->ClassType()->ImageClass()->Create(ReadAllBytes(data)));
        // A freshly loaded image may not know its size yet, and THtCanvas::FillImage draws nothing
        // for a size under 1. The recorded size is used in that case.
        if (made->Width < 1 || made->Height < 1) {
            made->Width = image->Width;
            made->Height = image->Height;
        }
        image = made.get();
    }
    Canvas->FillImage(RDest, image, OriginDeltaX, OriginDeltaY, *Background, Opacity, Radius);
}

void THtMetaMatrixRec::Draw(THtCanvas* Canvas) const {
    if (M) Canvas->MatrixTransform(M.get(), true);
}

void THtMetaStateRec::Draw(THtCanvas* Canvas) const {
    if (Save)
        Canvas->SaveState();
    else
        Canvas->RestoreState();
}

void THtMetaClipRec::Draw(THtCanvas* Canvas) const {
    if (!Path) {
        Canvas->IntersectClip(Clip);
        return;
    }
    std::unique_ptr<THtPath> made;
    // A foreign clip path without data still limits the drawing to its box.
    if (const THtPath* path = PathFor(Canvas, Path.get(), made))
        Canvas->IntersectClip(path);
    else
        Canvas->IntersectClip(Clip);
}

void THtMetaEllipseRec::Draw(THtCanvas* Canvas) const {
    // One kind of record serves both calls: a brush means a filled ellipse, otherwise the pen
    // draws the outline. Rectangle records work in the same way.
    if (Brush) {
        std::unique_ptr<THtBrush> made;
        Canvas->FillEllipse(BrushFor(Canvas, Brush.get(), made), x, y, w, h);
    } else if (Pen) {
        std::unique_ptr<THtPen> made;
        Canvas->DrawEllipse(PenFor(Canvas, Pen.get(), made), x, y, w, h);
    }
}

void THtMetaRectRec::Draw(THtCanvas* Canvas) const {
    if (Brush) {
        std::unique_ptr<THtBrush> made;
        const THtBrush* brush = BrushFor(Canvas, Brush.get(), made);
        if (Rounded)
            Canvas->FillRoundRect(brush, MakeRectF(x, y, w, h), rx, ry);
        else
            Canvas->FillRectangle(brush, x, y, w, h);
    } else if (Pen) {
        std::unique_ptr<THtPen> made;
        const THtPen* pen = PenFor(Canvas, Pen.get(), made);
        if (Rounded)
            Canvas->RoundRect(pen, MakeRectF(x, y, w, h), rx, ry);
        else
            Canvas->DrawRectangle(pen, x, y, w, h);
    }
}

void THtMetaLinkRec::Draw(THtCanvas* Canvas) const { Canvas->DrawLink(R, HRef, IsAnchor); }

void THtMetaShadowRec::Draw(THtCanvas* Canvas) const {
    const THtCanvasClass* cls = Canvas->ClassType();
    // A shadow record keeps its path as text, so each replay parses it into a path of the target's
    // own class.
    std::unique_ptr<THtPath> path(cls->PathClass()->Create(false));
    path->Parse(PathData, cls->MatrixClass());
    path->EndPath();
    Canvas->DrawShadow(path.get(), Props);
}

// --- THtPageMeta, THtImageMeta

THtPage* THtPageMetaClass::Create(float AWidthMM, float AHeightMM, int32_t ANumber, int32_t ADPI) const {
    auto* p = new THtPageMeta(AWidthMM, AHeightMM, ANumber, ADPI);
    return p;
}

const THtPageMetaClass& THtPageMeta::StaticClass() {
    static const THtPageMetaClass cls("THtPageMeta", &THtPage::StaticClass());
    return cls;
}
const THtPageClass* THtPageMeta::ClassType() const { return &StaticClass(); }

// Wraps the page as an image. The image shares the list with the page and copies no records, so it
// can outlive the page and shows changes made to the list later. A DPI of 0 means 96, where a page
// 210 mm wide becomes 794 pixels.
THtImage* THtPageMeta::AsImage(int32_t, int32_t DPI) {
    const double d = DPI == 0 ? 96 : DPI;
    auto* img = static_cast<THtImageMeta*>(THtImageMeta::StaticClass().Create());
    img->Width = Round32(double(WidthMM) * d / 25.4);
    img->Height = Round32(d * double(HeightMM) / 25.4);
    img->Meta = Meta;
    // No bytes pass through OnLoaded here, so the loaded state and the format are set by hand.
    img->fLoaded = true;
    img->State = hisLoaded;
    img->Format = hifMeta;
    return img;
}

THtImage* THtImageMetaClass::NewInstance() const { return new THtImageMeta(); }

const THtImageMetaClass& THtImageMeta::StaticClass() {
    static const THtImageMetaClass cls("THtImageMeta", &THtImage::StaticClass());
    return cls;
}
const THtImageClass* THtImageMeta::ClassType() const { return &StaticClass(); }

// --- THtMetaCanvasClass

const THtCanvasClass* THtMetaCanvasClass::RefCanvas() const {
    return HtFMXDefaultCanvasClass ? HtFMXDefaultCanvasClass : HtDefaultCanvasClass;
}

const THtCanvasClass* THtMetaCanvasClass::Ref() const {
    const THtCanvasClass* ref = RefCanvas();
    // A recording class that named itself as the reference would forward each call to itself
    // without end, so this raises, as it does when no class is set.
    if (!ref || ref == this) throw Exception(u"No reference canvas class for " + ClassName());
    return ref;
}

THtCanvas* THtMetaCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    std::unique_ptr<THtCanvas> c(new THtMetaCanvas(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtPageClass* THtMetaCanvasClass::PageClass() const { return &THtPageMeta::StaticClass(); }

// Text layouts are taken out of the reference's flags, because CreateTextObject of the recording
// canvas gives null.
THtCanvasFlags THtMetaCanvasClass::GetFlags() const { return Ref()->GetFlags() - THtCanvasFlags{hcfSupportsTextLayouts}; }

// From here down, fonts, measuring and hit tests go to the reference class. Recording needs real
// text widths, and a layout made with them fits when the pages are later drawn by that back-end.
void THtMetaCanvasClass::RegisterCustomFont(const UString& FontName, const UString& FontFile) const {
    Ref()->RegisterCustomFont(FontName, FontFile);
}
void THtMetaCanvasClass::RegisterCustomFontData(const UString& FontName, TStream* FontStream) const {
    Ref()->RegisterCustomFontData(FontName, FontStream);
}
void THtMetaCanvasClass::GetFonts(TStrings* List) const { Ref()->GetFonts(List); }
THtFont* THtMetaCanvasClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style,
                                     float ScaleFactor) const {
    return Ref()->GetFont(FontName, Size, Style, ScaleFactor);
}
bool THtMetaCanvasClass::HasFont(const UString& FontName) const { return Ref()->HasFont(FontName); }
std::vector<uint8_t> THtMetaCanvasClass::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    return Ref()->ImageListItemtoBytes(ImageList, Index);
}
UString THtMetaCanvasClass::ImageListItemtoString(TObject* ImageList, int32_t Index) const {
    return Ref()->ImageListItemtoString(ImageList, Index);
}
float THtMetaCanvasClass::MeasureString(const UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                                        int32_t ALength) const {
    return Ref()->MeasureString(s, Font, Scale, AFirstChar, ALength);
}
bool THtMetaCanvasClass::PointInPath(float x, float y, const THtPath* Path) const {
    return Ref()->PointInPath(x, y, Path);
}
bool THtMetaCanvasClass::PointOnPath(float x, float y, const THtPath* Path, float w) const {
    return Ref()->PointOnPath(x, y, Path, w);
}

// --- THtMetaCanvas

const THtMetaCanvasClass& THtMetaCanvas::StaticClass() {
    static const THtMetaCanvasClass cls("THtMetaCanvas", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtMetaCanvas::ClassType() const { return &StaticClass(); }

// Gives the records a font of their own, since the caller may change or free the one passed in. A
// copy made earlier is used again when it came from the same address and still has the same name,
// height, style and scale. Colour is left out of the comparison, because each text record stores
// its own.
std::shared_ptr<THtFont> THtMetaCanvas::KeepFont(const THtFont* Font) {
    for (auto& [src, kept] : fFonts)
        if (src == Font && kept->Family() == Font->Family() && kept->Height == Font->Height &&
            kept->Style == Font->Style && kept->Scale == Font->Scale)
            return kept;
    std::shared_ptr<THtFont> copy(Font->ClassType()->Create(Font->CanvasClass));
    copy->SetFont(Font->Family(), Font->Height, Font->Style, Font->Scale);
    if (copy->RealName.empty()) copy->RealName = Font->RealName;
    copy->fFontKey = Font->fFontKey;
    copy->Custom = Font->Custom;
    fFonts.emplace_back(Font, copy);
    return copy;
}

// Works like KeepFont: one copy serves all draws of the same image, as long as the address and the
// size match.
std::shared_ptr<THtImage> THtMetaCanvas::KeepImage(THtImage* Image) {
    for (auto& [src, kept] : fImages)
        if (src == Image && kept->Width == Image->Width && kept->Height == Image->Height) return kept;
    std::shared_ptr<THtImage> kept;
    if (auto* meta = dynamic_cast<THtImageMeta*>(Image)) {
        auto* copy = static_cast<THtImageMeta*>(THtImageMeta::StaticClass().Create());
        kept.reset(copy);
        // A recorded image is copied by sharing its list, which costs nothing however many records
        // it holds.
        copy->Meta = meta->Meta;
    } else if (TStream* data = Image->Data()) {
        kept.reset(Image->ClassType()->Create(ReadAllBytes(data)));
    } else {
        // Pixels that are nowhere as data cannot be copied: such an image
        // stays its owner's and must outlive the recording.
        kept = std::shared_ptr<THtImage>(Image, [](THtImage*) {});
    }
    // If the image could not be copied, kept is the caller's object itself and there is nothing to
    // carry over.
    if (kept.get() != Image) {
        if (kept->Width < 1 || kept->Height < 1) {
            kept->Width = Image->Width;
            kept->Height = Image->Height;
        }
        // The copy was made from bytes or from a shared list and has not gone through the loading
        // that brought the original to this state, so its state is taken over.
        kept->fLoaded = Image->fLoaded;
        kept->State = Image->State;
        kept->Format = Image->Format;
        kept->Animated = Image->Animated;
        kept->TotalTime = Image->TotalTime;
    }
    fImages.emplace_back(Image, kept);
    return kept;
}

void THtMetaCanvas::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                               float AScale) {
    // The base only stores the values. A replay has no access to them, so the scale and the
    // position of the view port are also recorded as transformations, in front of all drawing.
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    if (AScale != 1) ScaleTransform(AScale, AScale);
    if (AViewPort.Left != 0 || AViewPort.Top != 0)
        TranslateTransform(static_cast<float>(AViewPort.Left), static_cast<float>(AViewPort.Top));
}

void THtMetaCanvas::SaveState() {
    // fList is set while a page is open. Without a page there is nowhere to record, and the
    // drawing methods below return in the same way.
    if (!fList) return;
    auto* rec = new THtMetaStateRec();
    rec->Save = true;
    fList->Add(rec);
}

void THtMetaCanvas::RestoreState() {
    if (!fList) return;
    // A state record whose Save flag is not set stands for a restore.
    fList->Add(new THtMetaStateRec());
}

void THtMetaCanvas::IntersectClip(const TRectF& R) {
    if (!fList) return;
    auto* rec = new THtMetaClipRec();
    rec->Clip = R;
    fList->Add(rec);
}

void THtMetaCanvas::IntersectClip(const THtPath* ClipPath) {
    if (!fList || !ClipPath) return;
    std::unique_ptr<THtMetaClipRec> rec(new THtMetaClipRec());
    rec->Path = CloneOf(ClipPath);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (!fList || !Pen || !Path) return;
    std::unique_ptr<THtMetaPathRec> rec(new THtMetaPathRec());
    // Path and pen are cloned here, and likewise in the methods below, because the caller is free
    // to change or delete them once the call returns, while the record is replayed later.
    rec->Path = CloneOf(Path);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (!fList || !Brush || !Path) return;
    std::unique_ptr<THtMetaPathRec> rec(new THtMetaPathRec());
    rec->Path = CloneOf(Path);
    rec->Brush = CloneOf(Brush);
    rec->Fill = true;
    fList->Add(rec.release());
}

void THtMetaCanvas::AddImageRec(THtMetaImageRec* Rec, THtImage* Image, const TRectF& R, float Opacity) {
    // Takes over the record at once, so that it is freed if KeepImage fails while copying the
    // image.
    std::unique_ptr<THtMetaImageRec> rec(Rec);
    rec->Image = KeepImage(Image);
    rec->RSource = RectF(0, 0, static_cast<float>(Image->Width), static_cast<float>(Image->Height));
    rec->RDest = R;
    rec->Opacity = Opacity;
    fList->Add(rec.release());
}

// A recorded image of the very list being recorded would hold itself.
static bool DrawsItself(THtImage* Image, const THtMetaList* List) {
    auto* meta = dynamic_cast<THtImageMeta*>(Image);
    return meta && meta->Meta.get() == List;
}

void THtMetaCanvas::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    if (!fList || !Image || DrawsItself(Image, fList)) return;
    AddImageRec(new THtMetaImageRec(), Image, R, Opacity);
}

void THtMetaCanvas::FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                              const TElementBackground& Background, float Opacity, float Radius) {
    if (!fList || !Image || DrawsItself(Image, fList)) return;
    auto* rec = new THtMetaFillImageRec();
    rec->OriginDeltaX = OriginDeltaX;
    rec->OriginDeltaY = OriginDeltaY;
    rec->Radius = Radius;
    rec->Background->Assign(Background);
    AddImageRec(rec, Image, R, Opacity);
}

void THtMetaCanvas::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!fList || !Brush) return;
    std::unique_ptr<THtMetaEllipseRec> rec(new THtMetaEllipseRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    if (!fList || !Pen) return;
    std::unique_ptr<THtMetaEllipseRec> rec(new THtMetaEllipseRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

namespace {

std::unique_ptr<THtMetaRectRec> MakeRectRec(float x, float y, float w, float h) {
    std::unique_ptr<THtMetaRectRec> rec(new THtMetaRectRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    return rec;
}

std::unique_ptr<THtMetaRectRec> MakeRoundRectRec(const TRectF& R, float RadiusX, float RadiusY) {
    auto rec = MakeRectRec(R.Left, R.Top, RWF(R), RHF(R));
    rec->rx = RadiusX;
    rec->ry = RadiusY;
    rec->Rounded = true;
    return rec;
}

}  // namespace

void THtMetaCanvas::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!fList || !Brush) return;
    auto rec = MakeRectRec(x, y, w, h);
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!fList || !Pen) return;
    auto rec = MakeRectRec(x, y, w, h);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    if (!fList || !Pen) return;
    // Kept as one record and not split into the arcs and lines of the base version, so that the
    // target canvas can draw rounded corners its own way.
    auto rec = MakeRoundRectRec(R, RadiusX, RadiusY);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    if (!fList || !Brush) return;
    auto rec = MakeRoundRectRec(R, RadiusX, RadiusY);
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                               bool RTL, bool Ellipsis) {
    if (!fList || !Font) return;
    // A negative length means "to the end of the text": with 10 characters and a start at 4 it
    // becomes 7.
    if (ALength < 0) ALength = std::max<int32_t>(0, static_cast<int32_t>(s.size()) - std::max(AFirstChar, 1) + 1);
    // Text that would not be visible is not recorded: nothing to write, no opacity, or a colour
    // whose top byte, the alpha, is 0.
    if (ALength == 0 || Font->Opacity == 0 || (Font->Color >> 24) == 0) return;
    // Only the requested piece is stored, so the replay can draw its text from the first character
    // to the last.
    UString text = Copy(s, AFirstChar, ALength);
    if (text.empty()) return;
    // No-break spaces matter to SplitString when lines are broken. For drawing, a plain blank
    // takes their place.
    std::replace(text.begin(), text.end(), u'\u00A0', u' ');
    std::unique_ptr<THtMetaTextRec> rec(new THtMetaTextRec());
    rec->Text = std::move(text);
    rec->Font = KeepFont(Font);
    rec->RTL = RTL;
    rec->Ellipsis = Ellipsis;
    rec->R = R;
    rec->Color = Font->Color;
    rec->UnderlineColor = Font->TextDecorationColor;
    rec->Opacity = Font->Opacity;
    fList->Add(rec.release());
}

THtTextObject* THtMetaCanvas::CreateTextObject(const UString&, THtFont*, const TRectF&, int32_t, int32_t, bool, bool) {
    return nullptr;
}

void THtMetaCanvas::DrawLink(const TRectF& R, const UString& Href, bool IsAnchor) {
    if (!fList) return;
    auto* rec = new THtMetaLinkRec();
    rec->R = R;
    rec->HRef = Href;
    rec->IsAnchor = IsAnchor;
    fList->Add(rec);
}

void THtMetaCanvas::MatrixTransform(const THtMatrix* M, bool) {
    if (!fList || !M) return;
    std::unique_ptr<THtMetaMatrixRec> rec(new THtMetaMatrixRec());
    rec->M = CloneOf(M);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    if (!fList) return;
    auto* rec = new THtMetaShadowRec();
    // The path is stored as text. Where it carries no recorded segments, PathData stays empty and
    // the record is added all the same.
    if (const THtCustomPath* copy = RecordedCopy(Path)) rec->PathData = copy->AsString();
    rec->Props = Props;
    fList->Add(rec);
}

void THtMetaCanvas::NewPage(TCSSOrientation Orientation) {
    // The base call comes first, because it appends the page that fPages.back() then refers to.
    THtCanvas::NewPage(Orientation);
    auto* page = dynamic_cast<THtPageMeta*>(fPages.back().get());
    // Recording goes on in the list of the new page, which belongs to the page and not to the
    // canvas. For a page of another kind it stops.
    fList = page ? page->Meta.get() : nullptr;
}

void THtMetaCanvas::EndPaging() {
    THtCanvas::EndPaging();
    // Closes the recording: drawing after this call has no list and is dropped.
    fList = nullptr;
    const UString count = IntToStr(GetPageCount());
    for (auto& page : fPages) {
        auto* meta = dynamic_cast<THtPageMeta*>(page.get());
        if (!meta) continue;
        // How many pages there are is known only now, so the marker in recorded texts is replaced
        // by the count here. The rectangle of the text stays as it was laid out with the marker.
        for (int32_t i = 0; i < meta->Meta->Count(); ++i)
            if (auto* text = dynamic_cast<THtMetaTextRec*>(meta->Meta->GetRec(i));
                text && text->Text.find(u"$$|$#") != UString::npos)
                text->Text = StringReplaceAll(text->Text, u"$$|$#", count);
    }
}

void THtMetaCanvas::ExportTo(THtPagedExporter* AExporter) {
    if (!AExporter) return;
    // Stands outside the try: EndDocument answers a document that was begun, so it is not called
    // when beginning fails.
    AExporter->BeginDocument();
    try {
        for (auto& page : fPages) {
            auto* meta = dynamic_cast<THtPageMeta*>(page.get());
            if (!meta) continue;
            // The exporter ends the run early by answering false; EndDocument still follows, as it
            // does after an exception.
            if (!AExporter->RenderPage(meta->Meta.get(), meta->WidthPx, meta->HeightPx)) break;
        }
    } catch (...) {
        AExporter->EndDocument();
        throw;
    }
    AExporter->EndDocument();
}

// --- THtPagedExporter

UString THtPagedExporterClass::FileFormat() const { AbstractCall(); }

const THtPagedExporterClass& THtPagedExporter::StaticClass() {
    static const THtPagedExporterClass cls("THtPagedExporter", &TObject::StaticClass());
    return cls;
}
const THtPagedExporterClass* THtPagedExporter::ClassType() const { return &StaticClass(); }

// Counts the page and notes its size in pixels; true asks ExportTo to go on with the next one.
bool THtPagedExporter::RenderPage(const THtMetaList*, int32_t APageWidthPixels, int32_t APageHeightPixels) {
    ++fPage;
    FPageWidthPixels = static_cast<float>(APageWidthPixels);
    FPageHeightPixels = static_cast<float>(APageHeightPixels);
    return true;
}

void THtPagedExporter::SavetoFile(const UString& AFileName) {
    WriteNewFile(AFileName, [this](TStream* Stream) { SavetoStream(Stream); });
}

}  // namespace qmt
