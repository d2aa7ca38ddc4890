// Paint servers: the linear and radial gradient brushes behind a url() fill,
// their stops, and the matrix of a gradient transform.
#include <cmath>
#include <numbers>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

// The lengths of a gradient's geometry are fractions of the shape's bounds
// (bounding-box units) or user-space values (userSpaceOnUse), where a
// percentage is one of the viewport's.
struct TGradientSpace {
    TRectF Bounds;
    bool UserSpace = false;
    float ViewportWidth = 0, ViewportHeight = 0;

    // Extent: the bounds' size the value is a fraction of; Span: the
    // viewport's size a user-space percentage is one of.
    static float Value(const TMeasure& M, bool UserSpace, float Extent, float Span) {
        if (M.MUnit() == muPercent) return LayoutSize(double(M.Value()) / 100 * (UserSpace ? Span : Extent));
        if (M.MUnit() == muNone) return UserSpace ? M.Value() : LayoutSize(double(M.Value()) * Extent);
        return LayoutFPx(M);
    }
};

// The measure of a gradient attribute; auto when absent or unreadable.
TMeasure ReadMeasure(const THtNode* N, const UString& Name, TBaseElementStyle* Style) {
    TMeasure m;
    m.Style = Style;
    const UString v = Trim(N->GetAttribute(Name));
    if (!v.empty()) m.Parse(v);
    return m;
}

// The id a local reference names ("#id"); empty for anything else: nothing
// outside the document is fetched.
UString LocalId(const UString& Ref) {
    const UString r = Trim(Ref);
    return r.size() > 1 && r[0] == u'#' ? r.substr(1) : UString();
}

bool IsGradient(const THtNode* N) {
    return N && (N->Tag() == u"lineargradient" || N->Tag() == u"radialgradient");
}

// The stop children of a gradient.
std::vector<TSVGBaseElement*> Stops(THtNode* Gradient) {
    std::vector<TSVGBaseElement*> r;
    for (int32_t i = 0; Gradient && i < Gradient->GetCount(); ++i) {
        THtNode* n = Gradient->GetNode(i);
        if (n->Tag() == u"stop")
            if (auto* s = dynamic_cast<TSVGBaseElement*>(n); s && s->SVGStyle()) r.push_back(s);
    }
    return r;
}

// Offsets and colours of the stops: each offset held in 0..1 and at least
// the one before it; a length counts along the gradient (Reference long).
void ReadStops(const std::vector<TSVGBaseElement*>& StopList, float Opacity, float Reference, TSingleArray& Positions,
               TCardinalArray& Colors) {
    float previous = 0;
    for (TSVGBaseElement* stop : StopList) {
        const TSVGElementStyle* s = stop->SVGStyle();
        const TMeasure& m = s->StopOffset;
        float offset = 0;
        if (!m.GetAuto()) {
            if (m.MUnit() == muPercent)
                offset = m.Value() / 100;
            else if (m.MUnit() == muNone)
                offset = m.Value();
            else
                offset = Reference > 0 ? LayoutFPx(m) / Reference : 0;
        }
        if (!std::isfinite(offset)) offset = 0;
        offset = std::max(std::clamp(offset, 0.0f, 1.0f), previous);
        previous = offset;
        Positions.push_back(offset);
        Colors.push_back(AddOpacity(s->StopColor, s->StopOpacity * Opacity));
    }
}

// The direction of a vector as a brush angle: 90 runs to the right, 180
// downwards, 270 to the left, 0 upwards.
float VectorAngle(double DX, double DY) {
    double a = 180 - std::atan2(DX, DY) * 180 / std::numbers::pi;
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360;
    return float(a);
}

}  // namespace

THtMatrix* TSVGBaseElement::CreateTransformMatrix(const UString& Value) {
    if (!Document || Trim(Value).empty()) return nullptr;
    TCSSParser parser(Value, true);
    TCSSTokens tokens;
    // Blanks only separate the items and their arguments.
    for (TCSSToken& t : parser.ParseValue())
        if (t.CType != ctSpace && t.CType != ctComment) tokens.push_back(std::move(t));
    TTransform list;
    list.Style = fStyle;
    TCSSTokenSequence ts;
    ts.Init(&tokens);
    list.Decode(ts);
    if (list.Items.empty()) return nullptr;
    const THtMatrixClass* cls = Document->CanvasClass()->MatrixClass();
    std::unique_ptr<THtMatrix> m(cls->Create(1, 0, 0, 1, 0, 0));
    HtApplyTransformItems(*m, list, cls);
    return m.release();
}

THtBrush* TSVGBaseElement::CreateRadialBrush() {
    const TSVGElementStyle* s = SVGStyle();
    TSVGElement* svg = SVGContainer();
    if (!s || !svg || !Document) return nullptr;
    THtNode* gradient = svg->FindById(LocalId(s->FillUrl), false);
    if (!IsGradient(gradient)) return nullptr;

    TGradientSpace space;
    space.Bounds = fShapeRect;
    space.UserSpace = gradient->GetAttribute(u"gradientunits") == u"userSpaceOnUse";
    if (svg->HasViewBox()) {
        space.ViewportWidth = svg->ViewBox.Right;
        space.ViewportHeight = svg->ViewBox.Bottom;
    } else {
        const TRectF inner = svg->InnerRect();
        space.ViewportWidth = svg->VXRatio > 0 ? LayoutSize(inner.Width() / svg->VXRatio) : 0;
        space.ViewportHeight = svg->VYRatio > 0 ? LayoutSize(inner.Height() / svg->VYRatio) : 0;
    }
    const TRectF& b = space.Bounds;
    const bool user = space.UserSpace;
    auto value = [&](const UString& Name, const UString& Default, float Extent, float Span) {
        TMeasure m = ReadMeasure(gradient, Name, fStyle);
        if (m.GetAuto()) m.Parse(Default);
        return TGradientSpace::Value(m, user, Extent, Span);
    };

    std::unique_ptr<THtMatrix> matrix;
    if (const UString t = gradient->GetAttribute(u"gradienttransform"); !Trim(t).empty())
        matrix.reset(CreateTransformMatrix(t));
    // In bounding-box units the transform works in the unit square of the
    // bounds: the brush's user-space geometry goes there and back around it.
    if (matrix && !user && b.Width() > 0 && b.Height() > 0) {
        std::unique_ptr<THtMatrix> toUnit(Document->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
        toUnit->Translate(-b.Left, -b.Top);
        toUnit->Scale(1 / b.Width(), 1 / b.Height());
        matrix->Multiply(toUnit.get());
        matrix->Scale(b.Width(), b.Height());
        matrix->Translate(b.Left, b.Top);
    }

    // A gradient without stops of its own takes those of the one it names
    // (one step: a chain of references cannot loop).
    std::vector<TSVGBaseElement*> stops;
    UString href = gradient->GetAttribute(u"xlink:href");
    if (Trim(href).empty()) href = gradient->GetAttribute(u"href");
    if (const UString id = LocalId(href); !id.empty())
        if (THtNode* other = svg->FindById(id, true); IsGradient(other)) stops = Stops(other);
    if (stops.empty()) stops = Stops(gradient);

    const THtBrushClass* brushes = Document->CanvasClass()->BrushClass();
    const float opacity = s->FillOpacity * s->Opacity();
    TSingleArray positions;
    TCardinalArray colors;
    std::unique_ptr<THtBrush> brush;
    if (gradient->Tag() == u"radialgradient") {
        const float w = b.Width(), h = b.Height();
        const float vw = space.ViewportWidth, vh = space.ViewportHeight;
        float cx = value(u"cx", u"50%", w, vw), cy = value(u"cy", u"50%", h, vh);
        const float r = value(u"r", u"50%", std::max(w, h), float(std::sqrt((double(vw) * vw + double(vh) * vh) / 2)));
        float fx = cx, fy = cy;
        if (!ReadMeasure(gradient, u"fx", fStyle).GetAuto()) fx = value(u"fx", u"", w, vw);
        if (!ReadMeasure(gradient, u"fy", fStyle).GetAuto()) fy = value(u"fy", u"", h, vh);
        if (!user) {
            cx += b.Left;
            fx += b.Left;
            cy += b.Top;
            fy += b.Top;
        }
        ReadStops(stops, opacity, r, positions, colors);
        brush.reset(brushes->CreateRadialGradient(0, 0, cx, cy, fx, fy, std::max(r, 0.0f), matrix.release()));
    } else {
        auto coordinate = [&](const UString& Name, const UString& Default, bool Horizontal) {
            TMeasure m = ReadMeasure(gradient, Name, fStyle);
            if (m.GetAuto()) m.Parse(Default);
            if (user) return TGradientSpace::Value(m, true, 0, Horizontal ? space.ViewportWidth : space.ViewportHeight);
            // A fraction of the bounds, however it is written.
            const float f = m.MUnit() == muPercent ? m.Value() / 100 : m.Value();
            return Horizontal ? LayoutSize(b.Left + double(b.Width()) * f) : LayoutSize(b.Top + double(b.Height()) * f);
        };
        const float x1 = coordinate(u"x1", u"0", true), y1 = coordinate(u"y1", u"0", false);
        const float x2 = coordinate(u"x2", u"100%", true), y2 = coordinate(u"y2", u"0", false);
        const bool still = x1 == x2 && y1 == y2;
        ReadStops(stops, opacity, std::max(std::fabs(x2 - x1), std::fabs(y2 - y1)), positions, colors);
        // An axis-parallel vector spans the shape across its direction.
        TRectF r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        if (y1 == y2) {
            r.Top = b.Top;
            r.Bottom = b.Bottom;
        }
        if (x1 == x2) {
            r.Left = b.Left;
            r.Right = b.Right;
        }
        brush.reset(brushes->CreateGradient(r, 0, 0, still ? 90 : VectorAngle(double(x2) - x1, double(y2) - y1)));
        brush->Matrix = std::move(matrix);
        // A vector without length paints the last stop's colour.
        if (still && !colors.empty()) {
            const uint32_t last = colors.back();
            positions = {0, 1};
            colors = {last, last};
        }
    }
    brush->SetGradientColors(positions, colors);
    return brush.release();
}

}  // namespace qmt
