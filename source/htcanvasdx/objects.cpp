// Drawing objects: bitmaps, path geometries with their recorded copies, matrices.
#include <cmath>
#include "htcanvasdx/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::d2d;
using namespace qmt::htcanvasdx_internal;

// --- bitmaps

THtBitmap* THtBitmapDXClass::Create(int32_t AWidth, int32_t AHeight, bool DIB) const {
    return new THtBitmapDX(AWidth, AHeight, DIB);
}

const THtBitmapDXClass& THtBitmapDX::StaticClass() {
    static const THtBitmapDXClass cls("THtBitmapDX", &THtBitmapGP::StaticClass());
    return cls;
}
const THtBitmapClass* THtBitmapDX::ClassType() const { return &StaticClass(); }

void THtBitmapDX::FillRect(const TRect& R, uint32_t Color) {
    THtBitmapGP::FillRect(R, Color);
    // The colour is kept whatever part of the bitmap R covers, so the last fill decides BGColor.
    BGColor = Color;
}

// --- matrices

THtMatrix* THtMatrixDXClass::Create(float m11, float m12, float m21, float m22, float dx, float dy) const {
    return new THtMatrixDX(m11, m12, m21, m22, dx, dy);
}

const THtMatrixDXClass& THtMatrixDX::StaticClass() {
    static const THtMatrixDXClass cls("THtMatrixDX", &THtMatrix::StaticClass());
    return cls;
}
const THtMatrixClass* THtMatrixDX::ClassType() const { return &StaticClass(); }

// The new step is the right-hand factor here and in Scale and Rotate, so a point goes through the
// old matrix first and the step after it: Scale(2, 2) and then Translate(10, 0) take (1, 0) to (2,
// 0) and on to (12, 0).
void THtMatrixDX::Translate(float dx, float dy) { M = M * D2D1_MATRIX_3X2_F::Translation(dx, dy); }
void THtMatrixDX::Scale(float ScaleX, float ScaleY) { M = M * D2D1_MATRIX_3X2_F::Scale(ScaleX, ScaleY); }
void THtMatrixDX::Rotate(float Angle) { M = M * D2D1_MATRIX_3X2_F::Rotation(Angle); }

TPointF THtMatrixDX::TransformPoint(const TPointF& P) const {
    // Points are row vectors and the third row holds the translation. With _11 = 2, _22 = 3 and a
    // translation of (5, 7), the point (1, 1) becomes (7, 10).
    return {P.X * M._11 + P.Y * M._21 + M._31, P.X * M._12 + P.Y * M._22 + M._32};
}

// False when the matrix has no inverse, as after Scale(0, 1).
bool THtMatrixDX::Inverse() { return M.Invert(); }

THtMatrix* THtMatrixDX::Clone() const { return new THtMatrixDX(M._11, M._12, M._21, M._22, M._31, M._32); }

void THtMatrixDX::Multiply(const THtMatrix* Mx) {
    // The order is the reverse of Translate and Scale: Mx is applied to a point before what M
    // already does. A null Mx changes nothing.
    if (Mx) M = D2DMatrixOf(Mx) * M;
}

void THtMatrixDX::Assign(const THtMatrix* Mx) {
    if (Mx) M = D2DMatrixOf(Mx);
}

void THtMatrixDX::GetMatrixData(THtMatrixData& Data) const { Data = {M._11, M._12, M._21, M._22, M._31, M._32}; }

D2D1_MATRIX_3X2_F D2DMatrixOf(const THtMatrix* M) {
    if (!M) return {};
    if (auto* dx = dynamic_cast<const THtMatrixDX*>(M)) return dx->M;
    THtMatrixData d;
    // The diagonal is preset so that a GetMatrixData that leaves the data alone still yields a
    // scale of 1.
    d.m11 = 1, d.m22 = 1;
    M->GetMatrixData(d);
    return {d.m11, d.m12, d.m21, d.m22, d.m31, d.m32};
}

// --- paths

THtPath* THtPathDXClass::Create(bool AForClip) const { return new THtPathDX(AForClip); }

const THtPathDXClass& THtPathDX::StaticClass() {
    static const THtPathDXClass cls("THtPathDX", &THtPath::StaticClass());
    return cls;
}
const THtPathClass* THtPathDX::ClassType() const { return &StaticClass(); }

THtPathDX::THtPathDX(bool AForClip) : THtPath(AForClip) {
    // Drawing methods write twice: into this record, and through the sink into the device
    // geometry. The record is what AddPath, Clone and a change of fill rule work from, so a new
    // drawing method has to feed both.
    SetCustomPath(new THtCustomPath(AForClip));
    NewGeometry();
}

// Starts an open geometry with no figure in it. A Direct2D path geometry can be opened only once,
// so starting over takes a new object. The fill rule carries over from fFillModeWindings; fEmpty
// and the record are left to the caller.
void THtPathDX::NewGeometry() {
    RefPtr<ID2D1PathGeometry> g;
    OleCheck(D2DHelper()->D2D1Factory()->CreatePathGeometry(g));
    RefPtr<ID2D1GeometrySink> sink;
    OleCheck(g->Open(sink));
    sink->SetFillMode(fFillModeWindings ? D2D1_FILL_MODE_WINDING : D2D1_FILL_MODE_ALTERNATE);
    Geometry = g;
    Sink = sink;
    fClosed = false;
    fEnded = true;
    fAfterClose = false;
}

void THtPathDX::BeginFigure(float x, float y) {
    fEmpty = false;
    if (fClosed || !Sink) return;
    Sink->BeginFigure({x, y}, D2D1_FIGURE_BEGIN_FILLED);
    fEnded = false;
    fFigureStart = {x, y};
    fAfterClose = false;
}

// A segment after CloseFigure starts again where the closed figure started.
void THtPathDX::EnsureFigure() {
    // After MoveTo(0, 0), two lines and CloseFigure, a LineTo(5, 5) first begins a new figure at
    // (0, 0) and then draws from there. While a figure is open this does nothing.
    if (fEnded && !fClosed && fAfterClose) BeginFigure(fFigureStart.x, fFigureStart.y);
}

namespace {

// Replays a recorded path onto a device path.
void Replay(THtPathDX& To, const std::vector<THtPathRec>& Recs) {
    for (const THtPathRec& r : Recs) {
        const TPointFArray& p = r.Points;
        switch (r.Kind) {
            case prMoveTo:
                if (!p.empty()) To.MoveTo(p[0].X, p[0].Y);
                break;
            case prLineTo:
                if (!p.empty()) To.LineTo(p[0].X, p[0].Y);
                break;
            case prCurveTo: To.AddBeziers(p); break;
            case prArc:
                // An arc is recorded as three points: the corner of its box, its size, and its
                // start and sweep angles. The width goes only into the record and does not shape
                // the geometry, so a plain 1 is passed.
                if (p.size() >= 3) To.AddArc(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, 1);
                break;
            case prEllipse:
                // An ellipse has only a corner and a size, and is replayed as a full sweep that is
                // then closed.
                if (p.size() >= 2) {
                    To.AddArc(p[0].X, p[0].Y, p[1].X, p[1].Y, 0, 360, 1);
                    To.CloseFigure();
                }
                break;
            case prCloseFigure: To.CloseFigure(); break;
            case prStartFigure: break;
        }
    }
}

}  // namespace

void THtPathDX::SetFillModeWinding(bool Value) {
    CustomPath()->SetFillModeWinding(Value);
    if (Value == fFillModeWindings) return;
    fFillModeWindings = Value;
    // After AddRoundRect there is no sink, and the rounded rectangle stays as it is under either
    // rule.
    if (!Sink) return;
    if (!fClosed) return Sink->SetFillMode(Value ? D2D1_FILL_MODE_WINDING : D2D1_FILL_MODE_ALTERNATE);
    // A closed geometry keeps the rule it was made with: it is made again from
    // the record. A rectangle's geometry is filled by the winding rule whatever
    // the path's, so it stays.
    if (fEmpty || fRectangle) return;
    // The record is moved out and emptied first because Replay goes through the public methods,
    // which record each step again; otherwise the steps would be doubled. Afterwards the path is
    // open once more and takes further segments until something ends it.
    const std::vector<THtPathRec> recs = std::move(CustomPath()->Recs);
    CustomPath()->Recs.clear();
    NewGeometry();
    fEmpty = true;
    Replay(*this, recs);
}

void THtPathDX::MoveTo(float cx, float cy) {
    CustomPath()->MoveTo(cx, cy);
    // A sink holds one open figure at a time, so the current one is ended, unclosed, before the
    // next begins.
    if (!fEnded && Sink && !fClosed) {
        Sink->EndFigure(D2D1_FIGURE_END_OPEN);
        fEnded = true;
    }
    BeginFigure(cx, cy);
}

void THtPathDX::LineTo(float x, float y) {
    CustomPath()->LineTo(x, y);
    // A finished geometry takes no more segments; the step is in the record only.
    if (fClosed) return;
    // With no current point the line has nowhere to start, so it acts as a move: LineTo(5, 5) on
    // an empty path begins a figure at (5, 5) and adds no segment. Just after CloseFigure there is
    // a point to start from, and EnsureFigure handles that case.
    if (fEmpty || (fEnded && !fAfterClose)) return BeginFigure(x, y);
    EnsureFigure();
    Sink->AddLine({x, y});
}

void THtPathDX::AddLine(float x1, float y1, float x2, float y2) {
    CustomPath()->AddLine(x1, y1, x2, y2);
    if (fClosed) return;
    if (fEmpty || (fEnded && !fAfterClose)) BeginFigure(x1, y1);
    else EnsureFigure();
    Sink->AddLine({x2, y2});
}

void THtPathDX::AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float Width) {
    CustomPath()->AddArc(x, y, w, h, StartAngle, SweepAngle, Width);
    if (fClosed) return;
    // Written as negations so that NaN sizes are caught along with zero and negative ones. Such an
    // arc shrinks to its corner point, which also keeps a zero radius out of the division in
    // GetPositionForAngle.
    if (!(w > 0) || !(h > 0)) {
        if (fEmpty || (fEnded && !fAfterClose)) BeginFigure(x, y);
        else EnsureFigure(), Sink->AddLine({x, y});
        return;
    }
    const D2D1_POINT_2F c{x + w / 2, y + h / 2};
    const float rx = w / 2, ry = h / 2;
    const D2D1_POINT_2F p0 = GetPositionForAngle(c, rx, ry, StartAngle);
    // An arc in an open figure is joined to it by a straight line to the arc's start point.
    if (fEmpty || (fEnded && !fAfterClose)) BeginFigure(p0.x, p0.y);
    else EnsureFigure(), Sink->AddLine(p0);
    const D2D1_SWEEP_DIRECTION dir = SweepAngle > 0 ? D2D1_SWEEP_DIRECTION_CLOCKWISE
                                                    : D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE;
    // An arc that ends where it starts has no extent for Direct2D, so a full turn needs a point
    // halfway round. A sweep beyond 360, such as 450, is drawn as one turn and ends at p0.
    if (std::fabs(SweepAngle) >= 360) {
        // The whole ellipse, in two halves.
        const D2D1_POINT_2F half = GetPositionForAngle(c, rx, ry, StartAngle + (SweepAngle > 0 ? 180 : -180));
        Sink->AddArc({half, {rx, ry}, 0, dir, D2D1_ARC_SIZE_SMALL});
        Sink->AddArc({p0, {rx, ry}, 0, dir, D2D1_ARC_SIZE_SMALL});
        return;
    }
    const D2D1_POINT_2F p1 = GetPositionForAngle(c, rx, ry, StartAngle + SweepAngle);
    // Two arcs of the same ellipse and direction can join p0 to p1, and the size flag picks one: a
    // sweep of 270 takes the large arc, a sweep of 90 the small one.
    Sink->AddArc({p1, {rx, ry}, 0, dir, std::fabs(SweepAngle) >= 180 ? D2D1_ARC_SIZE_LARGE : D2D1_ARC_SIZE_SMALL});
}

void THtPathDX::AddBeziers(const TPointFArray& Points) {
    CustomPath()->AddBeziers(Points);
    if (fClosed || Points.empty()) return;
    if (fEmpty || (fEnded && !fAfterClose)) BeginFigure(Points[0].X, Points[0].Y);
    else EnsureFigure();
    // Points[0] is the start and each curve takes the next three points. Seven points give two
    // curves; with six, the second group is incomplete and its two points are not used.
    for (size_t i = 1; i + 2 < Points.size(); i += 3)
        Sink->AddBezier({{Points[i].X, Points[i].Y}, {Points[i + 1].X, Points[i + 1].Y}, {Points[i + 2].X, Points[i + 2].Y}});
}

void THtPathDX::AddRectangle(float x, float y, float w, float h) {
    CustomPath()->AddRectangle(x, y, w, h);
    if (fClosed) return;
    // Tells SetFillModeWinding to leave this geometry alone, as it is filled by the winding rule
    // anyway.
    fRectangle = true;
    Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    // The corners are drawn in by half a pixel so the edges run through pixel centres: a 10 by 5
    // rectangle at (0, 0) goes from (0.5, 0.5) to (9.5, 4.5), and a stroke one pixel wide covers
    // whole pixels.
    const D2D1_POINT_2F p[4] = {{x + 0.5f, y + 0.5f}, {x + w - 0.5f, y + 0.5f}, {x + w - 0.5f, y + h - 0.5f},
                                {x + 0.5f, y + h - 0.5f}};
    if (fEmpty || fEnded) BeginFigure(p[0].x, p[0].y);
    else Sink->AddLine(p[0]);
    Sink->AddLine(p[1]);
    Sink->AddLine(p[2]);
    Sink->AddLine(p[3]);
    Sink->AddLine(p[0]);
    Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    fEnded = true;
    // The rectangle finishes the geometry: until Clear, later segments reach only the record.
    OleCheck(Sink->Close());
    fClosed = true;
}

void THtPathDX::AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) {
    CustomPath()->AddRoundRect(x, y, w, h, RadiusX, RadiusY);
    // A rounded rectangle is a device geometry of its own kind, made whole and without a sink, so
    // it takes the place of the path geometry.
    RefPtr<ID2D1RoundedRectangleGeometry> g;
    OleCheck(D2DHelper()->D2D1Factory()->CreateRoundedRectangleGeometry({{x, y, x + w, y + h}, RadiusX, RadiusY}, g));
    Geometry = g;
    // LineTo, AddLine, AddArc, AddBeziers and AddRectangle test fClosed and not Sink, so Sink may
    // be empty only while fClosed is true.
    Sink.reset();
    fEmpty = false;
    fEnded = true;
    fClosed = true;
}


// Another path's figures are added to the geometry as well as to the record.
void THtPathDX::AddPath(const THtPath* APath) {
    if (!APath || APath == this) return;
    // APath is either a record itself or a back-end path that carries one; a path with neither
    // adds nothing.
    const auto* custom = dynamic_cast<const THtCustomPath*>(APath);
    if (!custom) custom = APath->CustomPath();
    if (!custom) return;
    // A copy: the replay records its steps itself.
    const std::vector<THtPathRec> recs = custom->Recs;
    Replay(*this, recs);
}

void THtPathDX::Transform(const THtMatrix* M) { CustomPath()->Transform(M); }

void THtPathDX::CloseFigure() {
    if (!fEnded && Sink && !fClosed) {
        Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        fEnded = true;
        // Lets the next segment start a new figure at the closed one's first point instead of
        // being taken for a move.
        fAfterClose = true;
    }
    THtPath::CloseFigure();
    CustomPath()->CloseFigure();
}

void THtPathDX::EndPath() {
    THtPath::EndPath();
    if (fClosed || !Sink) return;
    if (!fEnded) {
        Sink->EndFigure(D2D1_FIGURE_END_OPEN);
        fEnded = true;
    }
    // Sink calls return no result of their own; an error in any of them surfaces here, when the
    // sink is closed.
    OleCheck(Sink->Close());
    fClosed = true;
}

void THtPathDX::Clear() {
    if (fEmpty) return;
    EndPath();
    NewGeometry();
    fEmpty = true;
    fRectangle = false;
}

THtPath* THtPathDX::Clone() const {
    // The clone shares the geometry object instead of copying it, so the path is ended first: with
    // an open sink, segments added to one path would show up in the other. The record is cloned,
    // so the two can differ from here on.
    const_cast<THtPathDX*>(this)->EndPath();
    auto* p = new THtPathDX(fForClip);
    p->Geometry = Geometry;
    p->Sink = Sink;
    p->fEmpty = fEmpty;
    p->fClosed = fClosed;
    p->fEnded = fEnded;
    p->fRectangle = fRectangle;
    p->fFillModeWindings = fFillModeWindings;
    p->SetCustomPath(static_cast<THtCustomPath*>(CustomPath()->Clone()));
    return p;
}

void THtPathDX::GetBounds(TRectF& R, const THtMatrix* M) const {
    ID2D1Geometry* g = GetGeometry();
    if (fEmpty || !g) {
        R = {};
        return;
    }
    const D2D1_MATRIX_3X2_F m = D2DMatrixOf(M);
    D2D1_RECT_F b;
    OleCheck(g->GetBounds(&m, b));
    // Direct2D reports empty bounds as a rectangle whose left lies beyond its right. The negated
    // test turns that, and NaN, into a zero rectangle.
    if (!(b.right >= b.left)) b = {};
    R = {b.left, b.top, b.right, b.bottom};
}

ID2D1Geometry* THtPathDX::GetGeometry() const {
    // Asking for the geometry ends the path, although the method is const, because Direct2D can't
    // use a geometry whose sink is still open. GetBounds and GeometryOf come through here too.
    const_cast<THtPathDX*>(this)->EndPath();
    return Geometry.get();
}

D2D1_POINT_2F GetPositionForAngle(const D2D1_POINT_2F& Center, float RadiusX, float RadiusY, float Angle) {
    const double a = double(Angle) * M_PI / 180;
    // In floating point the cosine of 90 degrees is about 6e-17 and not 0, hence a tolerance in
    // the test below.
    const double c = std::cos(a), s = std::sin(a);
    // On the vertical axis the tangent is infinite: the point is straight up or down.
    if (std::fabs(c) < 1e-12) return {Center.x, float(Center.y + std::copysign(double(RadiusY), s))};
    // Finds where the ray at this angle meets the ellipse, which differs from the ellipse's
    // parametric angle unless it is a circle. With radii 20 and 10 at 45 degrees, t is 2 and d
    // about 2.236, so the offset is (8.94, 8.94), which does lie on the 45 degree ray.
    const double t = std::tan(a) * RadiusX / RadiusY;
    const double d = std::sqrt(1 + t * t);
    // The tangent is the same at 45 and 225 degrees, so the quadrant is taken from the signs of
    // the cosine and sine.
    return {float(Center.x + std::copysign(RadiusX / d, c)), float(Center.y + std::copysign(RadiusY * std::fabs(t) / d, s))};
}

d2d::ID2D1Geometry* htcanvasdx_internal::GeometryOf(const THtPath* Path, std::unique_ptr<THtPathDX>& Temp) {
    if (!Path) return nullptr;
    if (auto* p = dynamic_cast<const THtPathDX*>(Path)) return p->GetGeometry();
    // The returned pointer belongs to Temp in this case, so the caller keeps Temp alive for as
    // long as it uses the geometry.
    Temp = std::make_unique<THtPathDX>(false);
    // The rule is set before any figure is added, because a Direct2D sink takes its fill mode only
    // ahead of the first figure.
    Temp->SetFillModeWinding(Path->FillModeWinding());
    Temp->AddPath(Path);
    return Temp->GetGeometry();
}


}  // namespace qmt
