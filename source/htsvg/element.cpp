// The SVG element below svg: presentation attributes, its svg, the clip
// path, the transform origin, the paint rules of every shape, groups and links.
#include <cmath>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace htsvg_internal {

// Turns the presentation attributes of elements below svg into CSS declarations and supplies the
// clipping, transform and paint rules their shapes share. During parsing a TPresentationBatch
// gathers the declarations in thread-local state and hands them to the element in one piece when
// it ends. FindContainer then links an element to its svg and passes the not-rendered mark down,
// so parents must come before children. In a paint, BeginClip and EndClip bracket the children,
// while CheckBrush and CheckPen bring a kept brush and pen into line with the style. Hit tests map
// the point back through the transforms instead.
bool IsDefinitionTag(const UString& Tag) {
    static const UString tags[] = {u"clippath", u"lineargradient", u"radialgradient", u"defs",
                                   u"symbol",   u"marker",         u"pattern",        u"mask"};
    // The comparison is exact, so the tag has to arrive in lower case.
    for (const UString& t : tags)
        if (Tag == t) return true;
    return false;
}

bool Invertible(const THtMatrix* M) {
    if (!M) return false;
    THtMatrixData d{1, 0, 0, 1, 0, 0};
    M->GetMatrixData(d);
    for (float v : {d.m11, d.m12, d.m21, d.m22, d.m31, d.m32})
        if (!std::isfinite(v)) return false;
    // Worked out in double, where the product of two floats neither overflows nor loses digits.
    const double det = double(d.m11) * d.m22 - double(d.m12) * d.m21;
    // A scale of 0.001 on both axes gives 1e-6 and passes; a scale of 0 on either axis gives 0 and
    // fails, as it flattens the plane to a line.
    return std::isfinite(det) && std::fabs(det) >= 1e-12;
}

namespace {
struct TGathered {
    TElement* Element = nullptr;
    UString CSS;
};
// One record per thread, so documents parsed on different threads do not mix their declarations.
TGathered& Gathered() {
    thread_local TGathered g;
    return g;
}
}  // namespace

// Adds one declaration to the open batch when that batch belongs to E; with no batch, or one for
// another element, it goes to E at once.
void AddPresentation(TElement* E, const UString& Name, const UString& Value) {
    TGathered& g = Gathered();
    if (g.Element != E) {
        E->AddVirtualCSS2(Name, Value);
        return;
    }
    // A blank value would leave a declaration with nothing after the colon, so it is left out of
    // the text.
    if (Trim(Value).empty()) return;
    g.CSS += Name + u":" + Value + u";";
}

// Batches nest: the outer element and its text are put aside here and come back in the destructor,
// so batches must end in the reverse order of their start.
TPresentationBatch::TPresentationBatch(TElement* E) : fElement(E) {
    TGathered& g = Gathered();
    fOuter = g.Element;
    fOuterCSS = std::move(g.CSS);
    g.Element = E;
    // A moved-from string has no promised content, so it is cleared before the new batch writes to
    // it.
    g.CSS.clear();
}

TPresentationBatch::~TPresentationBatch() {
    TGathered& g = Gathered();
    const UString css = std::move(g.CSS);
    // The outer batch is put back before the style text is applied, so it is whole again even when
    // AddVirtualCSS throws.
    g.Element = fOuter;
    g.CSS = std::move(fOuterCSS);
    try {
        if (!css.empty()) fElement->AddVirtualCSS(css);
    } catch (...) {
        // Destructors never throw; a failed style text leaves the element unstyled by it.
    }
}

// Answers whether the attribute is one handled here. Most names go on unchanged as CSS properties,
// but x becomes left and y becomes top, so that geometry is read from the style like the rest.
bool ApplyPresentationAttribute(TElement* E, const UString& Param, const UString& Value) {
    static const UString declarations[] = {
        u"display",          u"fill",           u"fill-opacity",      u"fill-rule",         u"font-size",
        u"opacity",          u"stroke",         u"stroke-width",      u"stroke-opacity",    u"stop-color",
        u"stop-opacity",     u"stroke-dasharray", u"stroke-dashoffset", u"transform",       u"text-anchor",
        u"dominant-baseline", u"visibility",     u"direction"};
    for (const UString& d : declarations)
        if (Param == d) {
            AddPresentation(E, Param, Value);
            return true;
        }
    // Creates the base style on first need; the result is null when the element's style is of
    // another class, and the attribute then has no effect though it still counts as handled.
    auto style = [E]() -> TSVGElementStyle* {
        if (!E->BaseStyle()) E->CreateStyle();
        return dynamic_cast<TSVGElementStyle*>(E->BaseStyle());
    };
    if (Param == u"font-family")
        AddPresentation(E, u"font-family", u"'" + Value + u"'");
    else if (Param == u"x")
        AddPresentation(E, u"left", Value);
    else if (Param == u"y")
        AddPresentation(E, u"top", Value);
    else if (Param == u"dx" || Param == u"dy" || Param == u"offset") {
        // These three have no declaration in the batch; they are parsed straight into measures of
        // the base style.
        if (TSVGElementStyle* s = style()) (Param == u"dx" ? s->DX : Param == u"dy" ? s->DY : s->StopOffset).Parse(Value);
    } else
        return false;
    return true;
}

}  // namespace htsvg_internal

// --- TSVGBaseElement

const THtmlNodeClass& TSVGBaseElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGBaseElement> cls("TSVGBaseElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGBaseElement::ClassType() const { return &StaticClass(); }

const TElementStyleClass* TSVGBaseElement::GetStyleClass() const { return &TSVGElementStyle::StaticClass(); }

// Null when no svg encloses the element, since Container is then the document.
TSVGElement* TSVGBaseElement::SVGContainer() const { return dynamic_cast<TSVGElement*>(Container); }

void TSVGBaseElement::FindContainer() {
    TStyledHTMLNode* c = Document;
    for (TElement* e = GetParentElement(); e; e = e->GetParentElement())
        if (auto* s = dynamic_cast<TSVGElement*>(e)) {
            c = s;
            break;
        }
    // SetContainer runs only on a real change, so calling this again in an unchanged tree costs
    // just the walk.
    if (c != Container) {
        Container = c;
        SetContainer();
    }
    // Parents are styled first, so their mark is known here.
    const TElement* p = GetParentElement();
    const auto* sp = dynamic_cast<const TSVGBaseElement*>(p);
    // The mark travels one level at a time: in a path inside a g inside a clippath, the g is
    // marked by its parent's tag and the path by the g's mark.
    fNotRendered = p && (IsDefinitionTag(p->Tag()) || (sp && sp->fNotRendered));
}

void TSVGBaseElement::ParseAttributes(THtmlParser& HP) {
    // Has to live across the inherited parse, because the ParseAttribute calls made there write
    // into it; its destructor then applies the collected text.
    TPresentationBatch batch(this);
    TElement::ParseAttributes(HP);
}

void TSVGBaseElement::ParseAttribute(const UString& Param, const UString& Value) {
    TElement::ParseAttribute(Param, Value);
    if (Param == u"clip-path") {
        // For "url(#clip1)" the hash is at 4 and the bracket at 10, so 5 characters from 5 on give
        // "clip1". Without a closing bracket the rest of the value is the id; without a hash, as
        // in "none", the clip is removed.
        const size_t hash = Value.find(u'#');
        if (hash == UString::npos)
            fClipPathId.clear();
        else {
            const size_t close = Value.find(u')', hash);
            fClipPathId = Value.substr(hash + 1, close == UString::npos ? UString::npos : close - hash - 1);
        }
        fClipPathElement = nullptr;
        return;
    }
    ApplyPresentationAttribute(this, Param, Value);
}

void TSVGBaseElement::GetTransformOrigin(float& X, float& Y) {
    X = Y = 0;
    TTransform* t = fStyle ? fStyle->Transform : nullptr;
    if (!t) return;
    // The measures keep pointers to these bases after the call, so they are members and not
    // locals.
    fOriginBase[0] = float(Round(OuterRect.Width()));
    fOriginBase[1] = float(Round(OuterRect.Height()));
    t->OriginX.Parent = &fOriginBase[0];
    t->OriginY.Parent = &fOriginBase[1];
    auto axis = [](const TMeasure& M, float Low, float High, TMeasureFlag LowFlag, TMeasureFlag HighFlag) {
        if (M.Flags.Contains(LowFlag)) return Low;
        if (M.Flags.Contains(HighFlag)) return High;
        // With edges at 10 and 50 the centre is 10 + 40 / 2 = 30. Keywords are tested before the
        // length, which is used when none is set.
        if (M.Flags.Contains(mfCenter)) return Low + (High - Low) / 2;
        return LayoutFPx(M);
    };
    X = axis(t->OriginX, OuterRect.Left, OuterRect.Right, mfLeft, mfRight);
    Y = axis(t->OriginY, OuterRect.Top, OuterRect.Bottom, mfTop, mfBottom);
}

void TSVGBaseElement::CalcBoxes(TFlow* Flow) {
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (c && !c->IsText() && DisplayOf(c) != dsNone) c->CalcBoxes(Flow);
    }
}

bool TSVGBaseElement::PaintsIn(int32_t ZIndex) const {
    return fStyle && fStyle->ZIndex == ZIndex && fStyle->Visibility == cvVisible && !fNotRendered;
}

bool TSVGBaseElement::BeginClip() {
    // Cleared first, so an early return leaves no pointer from an earlier paint.
    fClipPathElement = nullptr;
    if (fClipPathId.empty()) return false;
    TSVGElement* svg = SVGContainer();
    THtCanvas* G = CanvasOf(Document);
    fClipPathElement = svg ? svg->ClipPathElement(fClipPathId) : nullptr;
    // Leaves before SaveState, so false means there is nothing to restore. A clip id that names no
    // usable path leaves the element unclipped.
    if (!G || !fClipPathElement || !fClipPathElement->BasePath) return false;
    G->SaveState();
    G->IntersectClip(fClipPathElement->BasePath.get());
    return true;
}

void TSVGBaseElement::EndClip(bool Saved) {
    if (Saved)
        if (THtCanvas* G = CanvasOf(Document)) G->RestoreState();
}

void TSVGBaseElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    TSVGDepth depth;
    if (Count() == 0 || depth.TooDeep() || fNotRendered) return;
    const bool clipped = BeginClip();
    // Restores the canvas on every way out, an exception from a child's Draw included; otherwise
    // the clip would stay on for whatever is painted next.
    auto restore = Finally([this, clipped] { EndClip(clipped); });
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        if (!c || c->IsText() || DisplayOf(c) == dsNone || IsDefinitionTag(c->Tag())) continue;
        c->Draw(Flow, ZIndex);
    }
}

void TSVGBaseElement::DrawInline(TFlow* Flow, int32_t ZIndex) { DrawInnerElements(Flow, ZIndex); }

// Used by hit tests, which get the point in the parent's space. Under a shift of 10 to the right,
// X = 15 becomes 5. No transform leaves the point as it is and answers true.
bool TSVGBaseElement::ToUserSpace(float& X, float& Y) {
    if (!fStyle || !fStyle->Transform || fStyle->Transform->Items.empty()) return true;
    if (!CalcTransformMatrix()) return false;
    if (!M) return true;
    if (!Invertible(M.get())) return false;
    // The inverse is taken on a clone, because Inverse works in place and the matrix itself must
    // stay as it was.
    std::unique_ptr<THtMatrix> inv(M->Clone());
    inv->Inverse();
    const TPointF p = inv->TransformPoint(TPointF{X, Y});
    X = p.X;
    Y = p.Y;
    // X and Y are already overwritten here, so after false the caller must not go on with them.
    return std::isfinite(X) && std::isfinite(Y);
}

bool TSVGBaseElement::Unhittable(float X, float Y, bool Outside) const {
    return Outside || !fStyle || DisplayOf(this) == dsNone || fNotRendered || !std::isfinite(X) ||
           !std::isfinite(Y);
}

// --- Paint rules

uint32_t TSVGBaseElement::BrushColor() const {
    const TSVGElementStyle* s = SVGStyle();
    if (!s || s->Fill == 0 || s->Fill == 0x1FFFFFFF) return 0;
    // The opacities multiply: a fill opacity of 0.5 under an opacity of 0.5 gives 0.25.
    return AddOpacity(s->Fill, s->FillOpacity * s->Opacity());
}

uint32_t TSVGBaseElement::StrokeColor() const {
    const TSVGElementStyle* s = SVGStyle();
    if (!s || s->Stroke == 0 || s->Stroke == 0x1FFFFFFF) return 0;
    // A stroke opacity of 0 is no stroke.
    return AddOpacity(s->Stroke, s->StrokeOpacity * s->Opacity());
}

bool TSVGBaseElement::HasFill() const {
    const TSVGElementStyle* s = SVGStyle();
    // A url fill counts whatever the colour is; otherwise the top byte, the alpha, must not be 0.
    return s && (!s->FillUrl.empty() || (BrushColor() >> 24) != 0);
}

bool TSVGBaseElement::HasStroke() const {
    const TSVGElementStyle* s = SVGStyle();
    return s && (StrokeColor() >> 24) != 0 && s->StrokeWidthPx() > 0;
}

// Brings Brush into line with the style and reuses it where it can. fShapeRect must already hold
// the current bounds, because a gradient brush is kept or dropped by comparing with them.
void TSVGBaseElement::CheckBrush(std::unique_ptr<THtBrush>& Brush) {
    const TSVGElementStyle* s = SVGStyle();
    if (!s || !Document) return;
    if (s->FillUrl.empty()) {
        const uint32_t color = BrushColor();
        if (Brush && Brush->Kind != hbSolid) Brush.reset();
        if (Brush) {
            // An existing brush is recoloured even to a transparent colour, while a new one is
            // made only for a visible colour, so Brush may also stay empty.
            if (Brush->Color() != color) Brush->SetColor(color);
        } else if ((color >> 24) != 0)
            Brush.reset(Document->CanvasClass()->BrushClass()->Create(color));
    } else {
        // A brush made for another gradient or other bounds is stale.
        if (Brush && (Brush->Kind == hbSolid || fBrushUrl != s->FillUrl || !(fBrushBounds == fShapeRect)))
            Brush.reset();
        if (!Brush) {
            // May yield null when the url names no gradient; Brush then stays empty and the next
            // call looks again.
            Brush.reset(CreateRadialBrush());
            fBrushUrl = s->FillUrl;
            fBrushBounds = fShapeRect;
        }
    }
}

void TSVGBaseElement::CheckPen(std::unique_ptr<THtPen>& Pen, double OutlineLength) {
    const TSVGElementStyle* s = SVGStyle();
    if (!s || !Document) return;
    // No width, no stroke: a pen of width 0 would still draw a hairline.
    if (!HasStroke()) {
        Pen.reset();
        return;
    }
    const uint32_t color = StrokeColor();
    if (Pen)
        Pen->SetColor(color);
    else
        Pen.reset(Document->CanvasClass()->PenClass()->Create(color, 1));
    const float w = s->StrokeWidthPx();
    Pen->SetWidth(w);
    Pen->SetDashOffset(float(LayoutPx(s->StrokeDashOffset)));
    const std::vector<float>& dashes = s->StrokeDashArray;
    double pattern = 0;
    for (float d : dashes) pattern += d;
    // An odd list is repeated to make the pattern.
    const double entries = double(dashes.size()) * (dashes.size() % 2 ? 2 : 1);
    if (dashes.size() % 2) pattern *= 2;
    // The pattern is tested before it divides, so a list of zeros is drawn solid. Dashes of 0.001
    // and 0.001 on an outline of 1000 would make about 1000000 pieces, over the limit, and are
    // drawn solid too.
    const bool solid = dashes.empty() || pattern <= 0 || !std::isfinite(OutlineLength) ||
                       OutlineLength / pattern * entries > HtMaxSVGDashes;
    Pen->SetDashes(solid ? TSingleArray{} : TSingleArray(dashes.begin(), dashes.end()));
}

// --- Links and groups

const THtmlNodeClass& TSVGAElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGAElement> cls("TSVGAElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGAElement::ClassType() const { return &StaticClass(); }

const THtmlNodeClass& TSVGGElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGGElement> cls("TSVGGElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGGElement::ClassType() const { return &StaticClass(); }

void TSVGGElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    if (fStyle && fStyle->Visibility == cvHidden) return;
    TSVGBaseElement::DrawInnerElements(Flow, ZIndex);
}

// A group has no area of its own: it is hit when one of its children is, so an empty group answers
// false.
bool TSVGGElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    TSVGDepth depth;
    if (Count() == 0 || Unhittable(X, Y, Outside) || depth.TooDeep()) return false;
    // The children are drawn in the group's transformed space.
    if (!ToUserSpace(X, Y)) return false;
    // Goes backwards because later children paint over earlier ones, so the topmost is asked
    // first.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TElement* c = AsElement(GetNode(i));
        if (!c || c->IsText() || IsDefinitionTag(c->Tag())) continue;
        if (c->HitTest(X, Y, false, false)) return true;
    }
    return false;
}

// --- TSVGArcElement

const THtmlNodeClass& TSVGArcElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGArcElement> cls("TSVGArcElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGArcElement::ClassType() const { return &StaticClass(); }

void TSVGArcElement::ParseAttribute(const UString& Param, const UString& Value) {
    TSVGBaseElement::ParseAttribute(Param, Value);
    // The centre and radius are kept as left, top and width. The inherited call has already mapped
    // x and y, so cx and x write the same property.
    if (Param == u"cx")
        AddPresentation(this, u"left", Value);
    else if (Param == u"cy")
        AddPresentation(this, u"top", Value);
    else if (Param == u"r")
        AddPresentation(this, u"width", Value);
}

void TSVGArcElement::Draw(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    (void)ZIndex;
    // Marks the element as drawn although nothing was painted.
    Flags.Include(efDrawn);
}

// --- Start-up

namespace {
int32_t GStartups = 0;
}

void htsvg_Initialization() {
    // Calls are counted, and only one that finds the count at 0 registers the tags.
    if (GStartups++ > 0) return;
    const std::pair<const char16_t*, const THtmlNodeClass*> classes[] = {
        {u"svg", &TSVGElement::StaticClass()},
        {u"g", &TSVGGElement::StaticClass()},
        {u"rect", &TSVGRectElement::StaticClass()},
        {u"line", &TSVGLineElement::StaticClass()},
        {u"path", &TSVGPathElement::StaticClass()},
        {u"polygon", &TSVGPolyLineElement::StaticClass()},
        {u"polyline", &TSVGPolyLineElement::StaticClass()},
        {u"ellipse", &TSVGEllipseElement::StaticClass()},
        {u"circle", &TSVGCircleElement::StaticClass()},
        {u"text", &TSVGTextElement::StaticClass()},
        {u"tspan", &TSVGTextElement::StaticClass()},
        {u"image", &TSVGImageElement::StaticClass()},
        {u"radialelement", &TSVGBaseElement::StaticClass()},
        {u"stop", &TSVGBaseElement::StaticClass()},
    };
    for (const auto& [tag, cls] : classes) HtRegisterElementClass(tag, cls);
}

void htsvg_Finalization() {
    // The test keeps an unmatched call from taking the count below 0. The tags stay registered
    // here, and a start-up after the count is back at 0 registers them again.
    if (GStartups > 0) --GStartups;
}

}  // namespace qmt
