// The device-context canvas's path: figures recorded as a device path
// (integer points with their point types) and as a float twin.
#include <algorithm>
#include <cmath>
#include <optional>
#include "htcanvasGDI/internal.h"
#include "rtl/format.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::gdi;
using namespace qmt::htcanvasGDI_internal;
using gdiplus::TGPGraphicsPath;
using gdiplus::TGPPointF;

namespace {

// The arc of the ellipse in Box from the radial through P1 to the one through
// P2 (clockwise on screen unless CounterClockwise), recorded as a line to its
// start (a move when it begins the path) and Béziers, as the platform records
// arcs in paths.
void RecordEllipseArc(HDC DC, const RECT& Box, POINT P1, POINT P2, bool CounterClockwise, bool MoveFirst) {
    const double cx = (Box.left + Box.right) / 2.0, cy = (Box.top + Box.bottom) / 2.0;
    const double a1 = std::atan2(P1.y - cy, P1.x - cx) * 180 / M_PI;
    const double a2 = std::atan2(P2.y - cy, P2.x - cx) * 180 / M_PI;
    // Adding 720 keeps the dividend positive, so the remainder lies from 0 up to 360. From 170 to
    // -170 degrees, -340 becomes 380 and then 20, the short way over the seam. Counterclockwise,
    // the same pair gives -340. Equal radials mean a whole turn in either direction.
    double sweep = std::fmod(a2 - a1 + 720, 360.0);
    if (CounterClockwise) sweep = sweep == 0 ? -360 : sweep - 360;
    else if (sweep == 0) sweep = 360;
    gfx::TPath arc;
    if (!arc.ArcTo({double(Box.left), double(Box.top), double(Box.right), double(Box.bottom)}, a1, sweep)) return;
    const auto& pts = arc.Points();
    if (pts.empty()) return;
    const LONG x0 = LONG(std::lround(pts[0].X)), y0 = LONG(std::lround(pts[0].Y));
    if (MoveFirst) MoveToEx(DC, x0, y0, nullptr);
    else LineTo(DC, x0, y0);
    std::vector<POINT> b;
    b.reserve(pts.size());
    // Starts at 1 because the move or line above has already put the current position on point 0,
    // from which PolyBezierTo continues.
    for (size_t i = 1; i < pts.size(); ++i) b.push_back({LONG(std::lround(pts[i].X)), LONG(std::lround(pts[i].Y))});
    if (!b.empty()) PolyBezierTo(DC, b.data(), DWORD(b.size()));
}

}  // namespace

// The angle is in degrees and grows clockwise on screen, as y points down: radius 10 at 90 degrees
// around (50, 50) gives (50, 60).
POINT GetPositionForAngle(const POINT& Center, int32_t Radius, float Angle) {
    const double a = double(Angle) * M_PI / 180;
    return {Round32(Radius * std::cos(a) + Center.x), Round32(Radius * std::sin(a) + Center.y)};
}

// --- THtPathGDI

THtPath* THtPathGDIClass::Create(bool AForClip) const { return new THtPathGDI(AForClip); }

const THtPathGDIClass& THtPathGDI::StaticClass() {
    static const THtPathGDIClass cls("THtPathGDI", &THtPath::StaticClass());
    return cls;
}
const THtPathClass* THtPathGDI::ClassType() const { return &StaticClass(); }

// fCD widens the boxes of clip paths by one pixel to the right and bottom when they are recorded,
// so it is set before any figure. Recording starts at once; a new path needs no call to BeginPath.
THtPathGDI::THtPathGDI(bool AForClip) : THtPath(AForClip) {
    fCD = AForClip ? 1 : 0;
    BeginPath();
}

THtPathGDI::~THtPathGDI() {
    FreeTempDC();
    if (fRegion) DeleteRgn(fRegion);
}

void THtPathGDI::NewTempDC() { TempDC = CreateCompatibleDC(nullptr); }

void THtPathGDI::FreeTempDC() const {
    if (!TempDC) return;
    DeleteDC(TempDC);
    TempDC = nullptr;
}

// The mode is kept in the twin as well as in the fields. A region built under the old mode is
// thrown away, and Region makes a new one on demand.
void THtPathGDI::SetFillModeWinding(bool Value) {
    GPath->SetFillMode(Value ? gdiplus::FillModeWinding : gdiplus::FillModeAlternate);
    FModeWinding = Value;
    fFillModeWindings = Value;
    if (fRegion) DeleteRgn(fRegion), fRegion = nullptr;
}

// Opens a recording on a fresh context and throws if one is still open. It can be called again
// once EndPath has freed the context.
void THtPathGDI::BeginPath() {
    GPath = std::make_unique<TGPGraphicsPath>(FModeWinding ? gdiplus::FillModeWinding : gdiplus::FillModeAlternate);
    fPendingMove = false;
    if (TempDC) throw Exception(u"Duplicate call to BeginPath");
    NewTempDC();
    Check(gdi::BeginPath(TempDC));
    Ended = false;
    first = true;
}

// Moves the recorded path out of the context into Points and PointTypes. GetPath is asked for the
// count first and for the data second; a negative count, its failure value, is taken as an empty
// path. The context is then freed, so further figures need Clear or BeginPath first.
void THtPathGDI::EndPath() {
    Ended = true;
    Check(gdi::EndPath(TempDC));
    const int32_t n = std::max(0, GetPath(TempDC, nullptr, nullptr, 0));
    Points.assign(size_t(n), POINT{});
    PointTypes.assign(size_t(n), 0);
    if (n > 0) GetPath(TempDC, Points.data(), PointTypes.data(), n);
    PointCount = n;
    FreeTempDC();
}

// Lets the const readers finish the recording when they first need the points. Asking for bounds
// or a region therefore also ends the recording, which is why the constness is cast away.
void THtPathGDI::EnsureEnded() const {
    if (!Ended) const_cast<THtPathGDI*>(this)->EndPath();
}

// Starts over with the same fill mode. An open context is kept and its unfinished path aborted;
// after EndPath there is none, so a new one is made.
void THtPathGDI::Clear() {
    GPath = std::make_unique<TGPGraphicsPath>(FModeWinding ? gdiplus::FillModeWinding : gdiplus::FillModeAlternate);
    fPendingMove = false;
    if (TempDC) AbortPath(TempDC);
    if (fRegion) DeleteRgn(fRegion), fRegion = nullptr;
    if (!TempDC) NewTempDC();
    Check(gdi::BeginPath(TempDC));
    Points.clear();
    PointTypes.clear();
    PointCount = 0;
    ClearMark();
    fHasCurves = false;
    Ended = false;
    first = true;
}

THtPath* THtPathGDI::Clone() const {
    auto c = std::make_unique<THtPathGDI>(fForClip);
    // No bracket is asked for, as the clone's constructor has already begun a path on its context.
    DrawOnDC(c->TempDC, false);
    return c.release();
}

void THtPathGDI::CloseFigure() {
    GPath->CloseFigure();
    fPendingMove = false;
    // Closing before anything was added closes nothing.
    if (!first || !TempDC) Check(gdi::CloseFigure(TempDC));
}

void THtPathGDI::TwinLineTo(float x, float y) {
    TGPPointF from{x, y};
    // The twin's line starts at the pending move, else at its last point, else at its own end.
    // After MoveTo(5, 5), LineTo(10, 5) adds the segment from (5, 5) to (10, 5); in an empty path
    // the line has no length.
    if (fPendingMove) from = fMovePoint;
    else if (!GPath->GetLastPoint(&from)) from = {x, y};
    GPath->AddLine(from.X, from.Y, x, y);
    TwinSegment();
}

void THtPathGDI::MoveTo(float cx, float cy) {
    // The twin's next segment starts a figure here: no joining line.
    GPath->StartFigure();
    // The twin remembers the move until a segment follows. The flag first stays true, because a
    // move alone adds no figure: an arc or curve coming next still chooses its own start on the
    // device path.
    fPendingMove = true;
    fMovePoint = {cx, cy};
    MoveToEx(TempDC, MathRound(cx), MathRound(cy), nullptr);
}

void THtPathGDI::LineTo(float x, float y) {
    TwinLineTo(x, y);
    ClearMark();
    Check(gdi::LineTo(TempDC, MathRound(x), MathRound(y)));
    first = false;
}

void THtPathGDI::AddLine(float x1, float y1, float x2, float y2) {
    ClearMark();
    GPath->AddLine(x1, y1, x2, y2);
    TwinSegment();
    // A slanted line counts as a curve here, while horizontal and vertical ones leave the flag
    // alone: (0, 0) to (10, 5) sets it, (0, 0) to (10, 0) does not.
    if (x1 != x2 && y1 != y2) fHasCurves = true;
    MoveToEx(TempDC, MathRound(x1), MathRound(y1), nullptr);
    Check(gdi::LineTo(TempDC, MathRound(x2), MathRound(y2)));
    first = false;
}

void THtPathGDI::AddArc(float x, float y, float w, float h, float StartAngle, float SweepAngle, float) {
    ClearMark();
    GPath->AddArc(x, y, w, h, StartAngle, SweepAngle);
    TwinSegment();
    fHasCurves = true;
    // The half pixel puts the centre on the middle pixel: x = 10 and w = 21 give centre 20 and,
    // below, radius 10, so the circle covers pixels 10 to 30.
    const POINT c{Round32(x + w / 2 - 0.5), Round32(y + h / 2 - 0.5)};
    if (w == h) {
        const int32_t r = Round32(w / 2 - 0.1);
        if (first) {
            // AngleArc draws a line from the current position to the arc's start. Moving there
            // first keeps a stray line out of a path that begins with the arc.
            const POINT p = GetPositionForAngle(c, r, StartAngle);
            MoveToEx(TempDC, p.x, p.y, nullptr);
        }
        // AngleArc counts its angles counterclockwise, hence the changed signs. A negative radius
        // is raised to 0 before the cast, which would turn it into a huge unsigned value.
        AngleArc(TempDC, c.x, c.y, DWORD(std::max(0, r)), -StartAngle, -SweepAngle);
    } else {
        const int32_t rho = Round32(std::max(w, h) / 2);
        // These points give the directions of the two radials and need not lie on the ellipse. The
        // longer half side as radius keeps the rounding error of the angles small.
        const POINT p1 = GetPositionForAngle(c, rho, StartAngle), p2 = GetPositionForAngle(c, rho, StartAngle + SweepAngle);
        // The hundredth makes exact halves round down: 10.5 becomes 10.49 and then 10.
        const RECT box{Round32(x - 0.01), Round32(y - 0.01), Round32(x + w - 0.01), Round32(y + h - 0.01)};
        // A first figure starts on the arc, not at the context's position.
        if (TempDC) RecordEllipseArc(TempDC, box, p1, p2, SweepAngle < 0, first);
    }
    first = false;
}

void THtPathGDI::AddRectangle(float x, float y, float w, float h) {
    GPath->AddRectangle({x, y, w, h});
    TwinSegment();
    const TRect box{Round32(x), Round32(y), Round32(x + w), Round32(y + h)};
    Check(gdi::Rectangle(TempDC, box.Left, box.Top, box.Right + fCD, box.Bottom + fCD));
    // A path that is a single rectangle is remembered as such, and DrawOnDC then issues Rectangle
    // in place of the points. A second figure makes this untrue, so it clears the mark.
    if (first) {
        fIsRect = true;
        fIsRoundRect = false;
        fRect = box;
    } else {
        ClearMark();
    }
    first = false;
}

void THtPathGDI::AddRoundRect(float x, float y, float w, float h, float RadiusX, float RadiusY) {
    fHasCurves = true;
    // Radii are limited to half the side. With w = 10 a RadiusX of 8 becomes 5 and dx 10; if the
    // height is used up by its corners as well, the shape is a plain ellipse.
    const float rx = std::min(RadiusX, w / 2), ry = std::min(RadiusY, h / 2), dx = 2 * rx, dy = 2 * ry;
    if (dx == w && dy == h) {
        GPath->AddEllipse(x, y, w, h);
    } else {
        // The twin's outline lies half a pixel up and left of the given box. For x = 10 and w =
        // 20, R is 31 and the right edge R - 1.5 = 29.5, against a left edge of 9.5.
        const float R = x + w + 1, B = y + h + 1;
        TGPPointF last;
        const auto lineTo = [&](float px, float py) {
            if (!GPath->GetLastPoint(&last)) last = {px, py};
            GPath->AddLine(last.X, last.Y, px, py);
        };
        GPath->StartFigure();
        GPath->AddLine(x + rx - 0.5f, y - 0.5f, R - rx - 1.5f, y - 0.5f);
        GPath->AddArc(R - dx - 1.5f, y - 0.5f, dx, dy, 270, 90);
        lineTo(R - 1.5f, B - ry - 1.5f);
        GPath->AddArc(R - dx - 1.5f, B - dy - 1.5f, dx, dy, 0, 90);
        lineTo(x + rx - 0.5f, B - 1.5f);
        GPath->AddArc(x - 0.5f, B - dy - 1.5f, dx, dy, 90, 90);
        lineTo(x - 0.5f, B - ry - 1.5f);
        GPath->AddArc(x - 0.5f, y - 0.5f, dx, dy, 180, 90);
        GPath->CloseFigure();
    }
    TwinSegment();
    const TRect box{Round32(x - 0.01), Round32(y - 0.01), Round32(x + w - 0.01), Round32(y + h - 0.01)};
    // RoundRect takes the full width and height of the corner ellipse, so the radii are doubled.
    // fRadiusX and fRadiusY keep the doubled values, and DrawOnDC passes them on unchanged.
    const int32_t cw = Round32(2 * RadiusX), ch = Round32(2 * RadiusY);
    Check(gdi::RoundRect(TempDC, box.Left, box.Top, box.Right + fCD, box.Bottom + fCD, cw, ch));
    if (first) {
        fIsRoundRect = true;
        fIsRect = false;
        fRect = box;
        fRadiusX = cw;
        fRadiusY = ch;
    } else {
        ClearMark();
    }
    first = false;
}

void THtPathGDI::AddBeziers(const TPointFArray& APoints) {
    ClearMark();
    if (APoints.empty()) return;
    // Whole segments only: the start point and three points each.
    const size_t n = APoints.size() < 4 ? 1 : 1 + (APoints.size() - 1) / 3 * 3;
    // Of 9 points n keeps 7, two segments, and the last two are dropped. With fewer than 4 points
    // n is 1: the twin gets no curve, and the device path just moves or draws a line to the first
    // point.
    if (n >= 4) {
        std::vector<TGPPointF> pts(n);
        for (size_t i = 0; i < n; ++i) pts[i] = {APoints[i].X, APoints[i].Y};
        if (fPendingMove && (fMovePoint.X != pts[0].X || fMovePoint.Y != pts[0].Y))
            GPath->AddLine(fMovePoint.X, fMovePoint.Y, pts[0].X, pts[0].Y);
        GPath->AddBeziers(pts.data(), int32_t(n));
        TwinSegment();
    }
    fHasCurves = true;
    const POINT p0 = {Round32(APoints[0].X), Round32(APoints[0].Y)};
    if (first) MoveToEx(TempDC, p0.x, p0.y, nullptr);
    else Check(gdi::LineTo(TempDC, p0.x, p0.y));
    if (n >= 4) {
        std::vector<POINT> b(n - 1);
        for (size_t i = 1; i < n; ++i) b[i - 1] = {Round32(APoints[i].X), Round32(APoints[i].Y)};
        Check(PolyBezierTo(TempDC, b.data(), DWORD(b.size())));
    }
    first = false;
}

void THtPathGDI::AddPath(const THtPath* APath) {
    // Adding a path to itself would end its own recording below and free the context that PolyDraw
    // has to write to.
    if (!APath || APath == this) return;
    auto* p = dynamic_cast<const THtPathGDI*>(APath);
    if (!p) {
        // Another back-end's path, through its recorded copy.
        const auto* rec = dynamic_cast<const THtCustomPath*>(APath);
        if (!rec) rec = APath->CustomPath();
        if (!rec) return;
        for (const THtPathRec& r : rec->Recs) {
            const TPointFArray& q = r.Points;
            // Records with too few points are passed over. An arc holds its corner, its size and
            // its two angles in three points, an ellipse its corner and size in two.
            switch (r.Kind) {
                case prMoveTo:
                    if (!q.empty()) MoveTo(q[0].X, q[0].Y);
                    break;
                case prLineTo:
                    if (!q.empty()) LineTo(q[0].X, q[0].Y);
                    break;
                case prCurveTo: AddBeziers(q); break;
                case prArc:
                    if (q.size() >= 3) AddArc(q[0].X, q[0].Y, q[1].X, q[1].Y, q[2].X, q[2].Y, 1);
                    break;
                case prEllipse:
                    if (q.size() >= 2) AddEllipse(q[0].X, q[0].Y, q[1].X, q[1].Y);
                    break;
                case prStartFigure: StartFigure(); break;
                case prCloseFigure: CloseFigure(); break;
            }
        }
        return;
    }
    // The source's points can be read once its recording has ended, so being added closes it for
    // further figures.
    p->EnsureEnded();
    GPath->AddPath(p->GPath.get(), true);
    TwinSegment();
    fHasCurves = fHasCurves || p->fHasCurves;
    if (p->PointCount > 0) Check(PolyDraw(TempDC, p->Points.data(), p->PointTypes.data(), p->PointCount));
    // As the first content, the copy is the same shape as p and takes over its rectangle or
    // rounded rectangle mark; added to other figures it loses it.
    if (first) {
        fIsRect = p->fIsRect;
        fIsRoundRect = p->fIsRoundRect;
        fRect = p->fRect;
        fRadiusX = p->fRadiusX;
        fRadiusY = p->fRadiusY;
    } else {
        ClearMark();
    }
    first = false;
}

// Works on the rounded device points. The control points of Béziers are among them, so the box can
// be larger than the visible curve.
void THtPathGDI::GetBounds(TRectF& R, const THtMatrix*) const {
    EnsureEnded();
    if (PointCount == 0) {
        R = {0, 0, 0, 0};
        return;
    }
    int32_t l = Points[0].x, t = Points[0].y, r = l, b = t;
    for (int32_t i = 1; i < PointCount; ++i) {
        l = std::min(l, Points[size_t(i)].x);
        r = std::max(r, Points[size_t(i)].x);
        t = std::min(t, Points[size_t(i)].y);
        b = std::max(b, Points[size_t(i)].y);
    }
    R = {float(l), float(t), float(r), float(b)};
}

// The whole path moves, the device points as well as the twin (a path
// transformed after its figures, as SVG arcs are, keeps them in both).
void THtPathGDI::Transform(const THtMatrix* M) {
    if (!M) return;
    const gdiplus::TGPMatrix m = GPMatrixOf(M);
    GPath->Transform(&m);
    const auto move = [M](std::vector<POINT>& pts, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const TPointF q = M->TransformPoint({float(pts[i].x), float(pts[i].y)});
            pts[i] = {Round32(q.X), Round32(q.Y)};
        }
    };
    // While recording, the points still live in the context's path and are changed there in place;
    // afterwards they are in Points.
    if (TempDC) {
        auto& rec = TempDC->Drawing().Path;
        move(rec.Points, rec.Points.size());
    } else {
        move(Points, size_t(PointCount));
    }
    // A moved or turned rectangle no longer matches fRect, and with the mark left on DrawOnDC
    // would draw it at the old place. The cached region is out of date for the same reason.
    ClearMark();
    if (fRegion) DeleteRgn(fRegion), fRegion = nullptr;
}

UString THtPathGDI::AsString() const {
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    const auto num = [&fs](double v) {
        UString s = FormatFloat(u"0.###", v, fs);
        std::replace(s.begin(), s.end(), u',', u'.');
        return s;
    };
    UString out;
    const gfx::TPath& p = GPath->Native();
    const auto& pts = p.Points();
    size_t k = 0;
    std::optional<gfx::TPointD> at, start;  // the current point, the figure's first
    const auto point = [&](UStringView cmd) {
        if (k >= pts.size()) return;
        // A line that goes nowhere adds nothing (the twin's joins repeat points).
        if (cmd == u"L" && at && at->X == pts[k].X && at->Y == pts[k].Y) {
            // The point is used up although nothing is written; otherwise all later verbs would
            // read the wrong coordinates.
            ++k;
            return;
        }
        at = pts[k];
        if (cmd == u"M") start = at;
        out += cmd;
        out += num(pts[k].X);
        out += u' ';
        out += num(pts[k].Y);
        ++k;
    };
    for (gfx::TPathVerb v : p.Verbs()) {
        switch (v) {
            case gfx::pvMoveTo: point(u"M"); break;
            case gfx::pvLineTo: point(u"L"); break;
            case gfx::pvCurveTo:
                // One curve takes three points, and a space stands in for the command before the
                // second and third, giving for example C1 2 3 4 5 6.
                point(u"C");
                point(u" ");
                point(u" ");
                break;
            case gfx::pvClose:
                out += u'Z';
                // Closing returns the current point to the figure's start, so a following line to
                // that same point is left out.
                at = start;
                break;
        }
    }
    return out;
}

// Bracket opens and closes a path on DC around the figure; without it the figure goes into
// whatever DC is doing, such as the recording of a clone. An empty path returns before the
// bracket, so DC gets no path at all.
void THtPathGDI::DrawOnDC(HDC DC, bool Bracket) const {
    EnsureEnded();
    if (PointCount == 0) return;
    if (Bracket) Check(gdi::BeginPath(DC));
    if (fIsRect) Check(gdi::Rectangle(DC, fRect.Left, fRect.Top, fRect.Right, fRect.Bottom));
    else if (fIsRoundRect)
        Check(gdi::RoundRect(DC, fRect.Left, fRect.Top, fRect.Right, fRect.Bottom, fRadiusX, fRadiusY));
    else Check(PolyDraw(DC, Points.data(), PointTypes.data(), PointCount));
    if (Bracket) Check(gdi::EndPath(DC));
}

// Built on first use and kept until the fill mode changes or the path is cleared, transformed or
// destroyed. The path owns the handle, so callers must not delete it.
HRGN THtPathGDI::Region() const {
    EnsureEnded();
    if (!fRegion) {
        HDC dc = CreateCompatibleDC(nullptr);
        try {
            // PathToRegion fills by the context's mode, so this has to come before it.
            SetPolyFillMode(dc, FModeWinding ? WINDING : ALTERNATE);
            DrawOnDC(dc, true);
            fRegion = PathToRegion(dc);
        } catch (...) {
            DeleteDC(dc);
            throw;
        }
        DeleteDC(dc);
        // An empty path yields no region; an empty rectangle takes its place, so callers get a
        // real handle that covers nothing.
        if (!fRegion) fRegion = CreateRectRgn(0, 0, 0, 0);
    }
    return fRegion;
}

// Returns Path itself when it is of this class, else a converted copy held by Temp, which must
// live as long as the result is used. A null Path gives an empty path that is not for clipping.
const THtPathGDI* GDIPathOf(const THtPath* Path, std::unique_ptr<THtPathGDI>& Temp) {
    if (auto* p = dynamic_cast<const THtPathGDI*>(Path)) return p;
    Temp = std::make_unique<THtPathGDI>(Path && Path->ForClip());
    if (Path) {
        Temp->AddPath(Path);
        Temp->SetFillModeWinding(Path->FillModeWinding());
    }
    return Temp.get();
}

}  // namespace qmt
