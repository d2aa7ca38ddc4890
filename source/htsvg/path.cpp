// Paths, polylines and polygons: the path made from path data, its
// painting with the fill rule, and hit tests on its area or its outline.
#include <cmath>
#include <numbers>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

double Distance(const TPointF& A, const TPointF& B) { return std::hypot(double(B.X) - A.X, double(B.Y) - A.Y); }

// The length of a recorded outline; curves count their control polygon, which is never shorter.
double RecordedLength(const THtCustomPath& P) {
    double sum = 0;
    TPointF at{0, 0}, start{0, 0};
    for (const THtPathRec& r : P.Recs) {
        const TPointFArray& pts = r.Points;
        switch (r.Kind) {
            case prMoveTo:
                if (!pts.empty()) at = start = pts[0];
                break;
            case prLineTo:
                if (!pts.empty()) {
                    sum += Distance(at, pts[0]);
                    at = pts[0];
                }
                break;
            case prCurveTo:
                for (size_t i = 1; i < pts.size(); ++i) sum += Distance(pts[i - 1], pts[i]);
                if (!pts.empty()) at = pts.back();
                break;
            case prArc:
            case prEllipse:
                if (pts.size() >= 2) {
                    const double a = std::fabs(pts[1].X) / 2, b = std::fabs(pts[1].Y) / 2;
                    const double turn = r.Kind == prArc && pts.size() >= 3 ? std::fabs(pts[2].Y) / 360 : 1;
                    sum += std::numbers::pi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b))) * turn;
                }
                break;
            case prCloseFigure:
                sum += Distance(at, start);
                at = start;
                break;
            case prStartFigure: break;
        }
    }
    return sum;
}

}  // namespace

const THtmlNodeClass& TSVGPathElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGPathElement> cls("TSVGPathElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGPathElement::ClassType() const { return &StaticClass(); }

void TSVGPathElement::ParseAttributes(THtmlParser& HP) {
    TSVGBaseElement::ParseAttributes(HP);
    if (SameText(GetAttribute(u"fill-rule"), u"evenodd")) {
        if (auto* s = SVGStyle()) s->FillRule = frEvenOdd;
        if (BasePath) BasePath->SetFillModeWinding(false);
    }
}

void TSVGPathElement::ParseAttribute(const UString& Param, const UString& Value) {
    TSVGBaseElement::ParseAttribute(Param, Value);
    // Also when a script sets it later.
    if (Param == u"d") ParsePath(Value);
}

UString TSVGPathElement::PathData() const { return GetAttribute(u"d"); }

void TSVGPathElement::ParsePath(const UString& APath) {
    BasePath.reset();
    fHitCached = false;
    fOutlineLength = -1;
    fShapeRect = TRectF{};
    if (!Document || Trim(APath).empty()) return;
    const THtCanvasClass* cls = Document->CanvasClass();
    BasePath.reset(cls->PathClass()->Create(false));
    const TSVGElementStyle* s = SVGStyle();
    BasePath->SetFillModeWinding(!(s && s->FillRule == frEvenOdd));
    try {
        BasePath->Parse(APath, cls->MatrixClass());
    } catch (const EAbstractError&) {
        // A canvas class without paths of its own (the abstract base) has
        // nothing to draw them with: the element stays without a path.
        BasePath.reset();
        return;
    } catch (const Exception&) {
        // Path data is drawn up to its first error; the document still loads.
    }
    BasePath->GetBounds(fShapeRect, nullptr);
}

double TSVGPathElement::OutlineLength() {
    if (fOutlineLength < 0) {
        THtCustomPath recorded(false);
        try {
            recorded.Parse(PathData(), &THtCustomMatrix::StaticClass());
        } catch (const Exception&) {
        }
        fOutlineLength = RecordedLength(recorded);
    }
    return fOutlineLength;
}

void TSVGPathElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    THtCanvas* G = CanvasOf(Document);
    const TSVGElementStyle* s = SVGStyle();
    if (!G || !s || !BasePath || !PaintsIn(ZIndex)) return;
    if (!RectInView(Grown(fShapeRect, HasStroke() ? s->StrokeWidthPx() : 0))) return;
    const bool clipped = BeginClip();
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    const TSVGElement* svg = SVGContainer();
    const bool crisp = svg && svg->ShapeRendering == srCrispEdges;
    if (crisp) G->SetSmoothingMode(false);
    auto smooth = Finally([G, crisp] {
        if (crisp) G->SetSmoothingMode(true);
    });
    CheckBrush(fBrush);
    // Set both ways: the rule may change back with the style.
    BasePath->SetFillModeWinding(s->FillRule != frEvenOdd);
    if (fBrush && (fBrush->Kind != hbSolid || (fBrush->Color() >> 24) != 0)) G->FillPath(fBrush.get(), BasePath.get());
    CheckPen(fPen, s->StrokeDashArray.empty() ? 0 : OutlineLength());
    if (fPen && (fPen->Color() >> 24) != 0) G->DrawPath(fPen.get(), BasePath.get());
}

void TSVGPathElement::CanvasClassChanged() {
    fBrush.reset();
    fPen.reset();
    if (BasePath) ParsePath(PathData());
    TSVGBaseElement::CanvasClassChanged();
}

bool TSVGPathElement::CalcStyle(TCSSStyleSheet* Styles) {
    const bool result = TSVGBaseElement::CalcStyle(Styles);
    // Fill, stroke and transform may have changed what a point hits.
    fHitCached = false;
    return result;
}

bool TSVGPathElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    if (!std::isfinite(X) || !std::isfinite(Y)) return false;
    const float rx = float(Round(X)), ry = float(Round(Y));
    if (fHitCached && rx == fLastHitX && ry == fLastHitY) return fLastHit;
    if (Unhittable(X, Y, Outside)) return false;
    fLastHitX = rx;
    fLastHitY = ry;
    bool hit = false;
    if (BasePath && Document && ToUserSpace(X, Y)) {
        const THtCanvasClass* cls = Document->CanvasClass();
        const bool fill = HasFill();
        const float w = std::max(HasStroke() ? SVGStyle()->StrokeWidthPx() : 0.0f, 4.0f);
        const TRectF r = fill ? Grown(fShapeRect, HasStroke() ? w / 2 : 0) : Grown(fShapeRect, w / 2);
        if (Inside(r, X, Y))
            hit = fill ? cls->PointInPath(X, Y, BasePath.get()) : cls->PointOnPath(X, Y, BasePath.get(), w);
    }
    fLastHit = hit;
    fHitCached = true;
    return hit;
}

// --- TSVGPolyLineElement

const THtmlNodeClass& TSVGPolyLineElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGPolyLineElement> cls("TSVGPolyLineElement", &TSVGPathElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGPolyLineElement::ClassType() const { return &StaticClass(); }

void TSVGPolyLineElement::ParseAttribute(const UString& Param, const UString& Value) {
    // The points are the source data; a "d" means nothing here.
    TSVGBaseElement::ParseAttribute(Param, Value);
    if (Param == u"points") ParsePath(PathData());
}

UString TSVGPolyLineElement::PathData() const {
    const UString points = GetAttribute(u"points");
    if (Trim(points).empty()) return UString();
    // A move to the first point, lines to the others; a polygon closes.
    return u"M" + points + (fTag == u"polygon" ? u"z" : u"");
}

}  // namespace qmt
