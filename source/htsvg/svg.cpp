// The svg element: its size in the page from width, height and viewBox, the
// mapping of its user space onto the canvas, and the drawing of its content.
#include <cmath>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

// The numbers of a viewBox, separated by blanks or commas; false unless there are exactly four finite ones.
bool ReadViewBox(const UString& Value, float (&N)[4]) {
    // "0,0 24 24" gives 0, 0, 24, 24. On failure N may be partly filled, so callers must look at
    // the result first.
    int32_t count = 0;
    size_t i = 0;
    while (i < Value.size()) {
        while (i < Value.size() && (Value[i] <= u' ' || Value[i] == u',')) ++i;
        // Reached when the text ends in blanks or commas, which are allowed.
        if (i == Value.size()) break;
        size_t j = i;
        while (j < Value.size() && Value[j] > u' ' && Value[j] != u',') ++j;
        const UString word = Value.substr(i, j - i);
        const UChar c = word[0];
        // A fifth number is refused here, before it could be written past the end of N. The first
        // character must look like the start of a number, so words such as "auto" fail.
        if (count == 4 || !(c == u'-' || c == u'+' || c == u'.' || (c >= u'0' && c <= u'9'))) return false;
        const double v = iStrtoFloat(word[0] == u'+' ? word.substr(1) : word);
        if (!std::isfinite(v)) return false;
        N[count++] = LayoutSize(v);
        i = j;
    }
    return count == 4;
}

}  // namespace

const THtmlNodeClass& TSVGElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGElement> cls("TSVGElement", &TElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGElement::ClassType() const { return &StaticClass(); }

const THtmlNodeClass* TSVGElement::GetElementClass(const UString& Tag, THtmlNode* ARoot) {
    // Links right inside the svg are SVG links; deeper ones take the registry's class.
    if (Tag == u"a") return &TSVGAElement::StaticClass();
    return TElement::GetElementClass(Tag, ARoot);
}

const TElementStyleClass* TSVGElement::GetStyleClass() const { return &TSVGElementStyle::StaticClass(); }

// A nested svg is placed in its parent's user space.
float TSVGElement::GetSurfaceLeft() const { return fNested ? 0 : TElement::GetSurfaceLeft(); }
float TSVGElement::GetSurfaceTop() const { return fNested ? 0 : TElement::GetSurfaceTop(); }

void TSVGElement::ParseAttributes(THtmlParser& HP) {
    // Has to live across the whole call below, so that it spans all attributes of the element.
    TPresentationBatch batch(this);
    TElement::ParseAttributes(HP);
}

void TSVGElement::ParseAttribute(const UString& Param, const UString& Value) {
    if (Param == u"viewbox") {
        float n[4] = {0, 0, 0, 0};
        // Cleared first, so an invalid value also removes an earlier viewBox.
        ViewBox = TRectF{};
        fViewBoxEmpty = false;
        // Fewer numbers or a negative size: no viewBox at all.
        if (ReadViewBox(Value, n) && n[2] >= 0 && n[3] >= 0) {
            // A zero width or height is valid but switches the picture off: DrawInnerElements
            // returns at once and TranslatePointtoChildren gives no usable point.
            if (n[2] == 0 || n[3] == 0)
                fViewBoxEmpty = true;
            else
                ViewBox = TRectF{n[0], n[1], n[2], n[3]};
        }
    } else if (Param == u"shape-rendering")
        ShapeRendering = SameText(Trim(Value), u"crispEdges") ? srCrispEdges : srDefault;
    // Runs for every attribute, those handled above included, before the base class sees it.
    ApplyPresentationAttribute(this, Param, Value);
    TElement::ParseAttribute(Param, Value);
}

bool TSVGElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    KeepAspect = true;
    const TElement* p = GetParentElement();
    // Kept for later: the surface offsets, Draw, DrawInnerElements and the point mapping all
    // depend on it, so this method has to run before them.
    fNested = dynamic_cast<const TSVGElement*>(p) || dynamic_cast<const TSVGBaseElement*>(p);
    if (!fStyle) return true;
    const TBaseElementStyle& S = *fStyle;
    // An infinite, NaN, zero or negative zoom counts as 1.
    const double zoom = std::isfinite(S.Zoom) && S.Zoom > 0 ? S.Zoom : 1;
    const bool wGiven = !S.Width.GetAuto(), hGiven = !S.Height.GetAuto();
    const float widthPx = float(LayoutPx(S.Width)), heightPx = float(LayoutPx(S.Height));
    if (!HasViewBox()) {
        // Without a viewBox one user unit is one pixel times the zoom.
        VXRatio = VYRatio = zoom;
        W = widthPx;
        H = heightPx;
        return true;
    }
    // Right and Bottom hold the viewBox's width and height, not its far edges: "10 10 24 24" is
    // kept as Left 10 and Right 24.
    const double vbw = ViewBox.Right, vbh = ViewBox.Bottom;
    // An unusable ratio becomes 0. The user matrix then has no inverse, which stops drawing and
    // hit testing.
    auto ratio = [](double V) { return std::isfinite(V) && V > 0 ? V : 0.0; };
    VXRatio = ratio(double(LayoutFPx(S.Width)) * zoom / vbw);
    VYRatio = ratio(double(LayoutFPx(S.Height)) * zoom / vbh);
    // The missing side follows the viewBox's proportions: 200 by 100 with a width of 50 and no
    // zoom gives a ratio of 0.25 and a height of 25.
    if (wGiven && !hGiven) {
        VYRatio = VXRatio;
        W = widthPx;
        H = std::trunc(LayoutSize(vbh * VYRatio));
    } else if (hGiven && !wGiven) {
        VXRatio = VYRatio;
        W = std::trunc(LayoutSize(vbw * VXRatio));
        H = heightPx;
    } else if (!wGiven && !hGiven) {
        // With no size given, the viewBox's own size is used at a scale of 1.
        W = std::trunc(LayoutSize(vbw));
        H = std::trunc(LayoutSize(vbh));
        VXRatio = VYRatio = 1;
    }
    return true;
}

// The order matters: move the viewBox's corner to zero, scale, then move to the box on the page.
// With Left 10, ratio 2 and offset 5, a user x of 20 becomes 10, then 20, then 25. Drawing and hit
// testing both build their matrix here and so stay in step.
void TSVGElement::BuildUserMatrix(THtMatrix& M, float OffsetX, float OffsetY) const {
    if (HasViewBox() && (ViewBox.Left != 0 || ViewBox.Top != 0)) M.Translate(-ViewBox.Left, -ViewBox.Top);
    if (VXRatio != 1 || VYRatio != 1) M.Scale(float(VXRatio), float(VYRatio));
    M.Translate(OffsetX, OffsetY);
}

void TSVGElement::TranslatePointtoChildren(TPointF& P) {
    if (!Document) return;
    // Created once and reused for later points. It must be reset each time, because it was left
    // inverted by the last call.
    if (!fTranslateMatrix)
        fTranslateMatrix.reset(Document->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
    else
        fTranslateMatrix->Reset();
    const TRectF inner = InnerRect();
    BuildUserMatrix(*fTranslateMatrix, (fNested ? 0 : GetRealLeft()) + inner.Left,
                    (fNested ? 0 : GetRealTop()) + inner.Top);
    // The exact inverse of the drawing: hits land where the shapes are drawn.
    if (fViewBoxEmpty || !Invertible(fTranslateMatrix.get()) || !fTranslateMatrix->Inverse()) {
        // Comparisons such as "less than" are false for NaN, so the point falls within no range.
        P = TPointF{NAN, NAN};
        return;
    }
    P = fTranslateMatrix->TransformPoint(P);
}

void TSVGElement::TranslatetoCanvas(TRectF& R) {
    if (!Document) return;
    // A matrix of its own, since the cached one holds the inverse mapping.
    std::unique_ptr<THtMatrix> m(Document->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
    const TRectF inner = InnerRect();
    BuildUserMatrix(*m, GetSurfaceLeft() + inner.Left, GetSurfaceTop() + inner.Top);
    R = m->TransformRect(R);
}

bool TSVGElement::InView() {
    THtDocument* D = Document;
    // Without a surface there is nothing to test against, so the element counts as visible.
    if (!D || !D->Surface) return true;
    const TRectF r = Moved(OuterRect, GetSurfaceLeft(), GetSurfaceTop());
    // The nearest transform above, not the element's own: that one is applied after this test.
    if (const TElement* p = AsElement(Parent()))
        if (const THtMatrix* m = HtJointMatrix(p)) return D->Surface->TBaseSurface::InView(m->TransformRect(r));
    return D->Surface->InView(r);
}

void TSVGElement::Draw(TFlow* Flow, int32_t ZIndex) {
    THtDocument* D = Document;
    if (!D) return;
    // A nested svg skips the test because its OuterRect gets its place only in DrawInnerElements;
    // paged output skips it too.
    if (D->Paged || fNested || InView()) TElement::Draw(Flow, ZIndex);
}

void TSVGElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    // Lives until the function returns, so it counts the svg elements being drawn inside one
    // another and stops a nesting that is too deep.
    TSVGDepth depth;
    if (!G || !fStyle || depth.TooDeep() || fViewBoxEmpty) return;
    // Only a top svg discards the id maps, once per drawing pass; nested ones use the maps of the
    // outermost and must not throw them away midway.
    if (!fNested) fClipMapValid = fDocumentIdsValid = false;
    if (fNested) {
        // Placed by x and y in the parent's user space, sized as laid out.
        const TBaseElementStyle& S = *fStyle;
        // Width and height are taken before the corner moves, as Right and Bottom are rebuilt from
        // them: x 10 with a width of 40 spans 10 to 50.
        const float w = OuterRect.Width();
        const float h = LayoutSize(double(InnerHeight) + InnerDeltaY() + OuterDeltaY());
        if (!S.Left.GetAuto()) OuterRect.Left = float(LayoutPx(S.Left));
        if (!S.Top.GetAuto()) OuterRect.Top = float(LayoutPx(S.Top));
        OuterRect.Right = OuterRect.Left + w;
        OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + h);
        // Must run before InnerRect is read below, so that the inner box follows the moved outer
        // one.
        CalcRects();
    }
    const TRectF inner = InnerRect();
    const float ox = GetSurfaceLeft() + inner.Left, oy = GetSurfaceTop() + inner.Top;
    std::unique_ptr<THtMatrix> m(D->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
    BuildUserMatrix(*m, ox, oy);
    // A scale of 0 leaves nothing to draw. Leaving here, before SaveState, needs no restore.
    if (!Invertible(m.get())) return;
    G->SaveState();
    // Undoes both the clip and the transform, however the function is left.
    auto restore = Finally([G] { G->RestoreState(); });
    // The content stays inside the box.
    G->IntersectClip(TRectF{ox, oy, ox + inner.Width(), oy + inner.Height()});
    // Comes after the clip, whose rectangle is in the coordinates outside the user space. MJoint
    // is multiplied by the same matrix as the canvas, so that the two keep describing the same
    // mapping, and is created first if missing.
    if (!m->IsIdentity()) {
        G->MatrixTransform(m.get(), true);
        if (!MJoint) GetParentJointMatrix();
        MJoint->Multiply(m.get());
    }
    // The "before" content goes first and so lies under the children, but only in the pass for its
    // own z-index.
    if (auto* before = dynamic_cast<TElement*>(Before); before && before->BaseStyle() &&
                                                        before->BaseStyle()->ZIndex == ZIndex) {
        CheckSelfFlow();
        before->Draw(SelfFlow.get(), ZIndex);
    }
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* c = AsElement(GetNode(i));
        // Definitions are not painted where they stand, yet MapIds still finds them for references
        // by id.
        if (!c || c->IsText() || DisplayOf(c) == dsNone || IsDefinitionTag(c->Tag())) continue;
        c->Draw(SelfFlow.get(), ZIndex);
    }
}

void TSVGElement::CanvasClassChanged() {
    // The matrix was made by the old canvas class; TranslatePointtoChildren makes a new one when
    // needed.
    fTranslateMatrix.reset();
    TElement::CanvasClassChanged();
}

void TSVGElement::ApplyUserSize() {
    // Only sizes above 0 are written back, and this happens before the base class applies them.
    if (UserWidth() > 0) SetAttribute(u"width", IntToStr(UserWidth()));
    if (UserHeight() > 0) SetAttribute(u"height", IntToStr(UserHeight()));
    TElement::ApplyUserSize();
}

TSVGElement* TSVGElement::Outermost() {
    TSVGElement* r = this;
    // Climbs to the top of the tree without stopping at other elements in between, so the last svg
    // found is the outermost; with none above, the result is this one.
    for (TElement* e = GetParentElement(); e; e = e->GetParentElement())
        if (auto* s = dynamic_cast<TSVGElement*>(e)) r = s;
    return r;
}

void TSVGElement::MapIds() {
    // Outside painting the tree may have changed since the last walk.
    if (!Document || !Document->Painting) fClipMapValid = fDocumentIdsValid = false;
    // While painting, the first lookup does the walk and later ones reuse it.
    if (fClipMapValid) return;
    // One walk gives every id and clip path of the picture.
    fClipPaths.clear();
    fIds.clear();
    fClipMapValid = true;
    // An explicit stack keeps deeply nested content from using up the call stack.
    std::vector<THtNode*> pending{this};
    while (!pending.empty()) {
        THtNode* n = pending.back();
        pending.pop_back();
        if (const UString id = n->GetAttribute(u"id"); !id.empty()) {
            // emplace leaves an existing entry alone, so of several nodes with the same id the
            // first in document order wins.
            fIds.emplace(id, n);
            if (n->Tag() == u"clippath" && !fClipPaths.contains(id))
                fClipPaths.emplace(id, dynamic_cast<TSVGPathElement*>(n->NodebyName(u"path")));
        }
        // Pushed in reverse so that nodes come off in document order, which the rule for duplicate
        // ids relies on.
        for (int32_t i = n->GetCount() - 1; i >= 0; --i) pending.push_back(n->GetNode(i));
    }
}

TSVGPathElement* TSVGElement::ClipPathElement(const UString& Id) {
    TSVGElement* root = Outermost();
    // Only the outermost svg keeps maps, so a nested one also finds ids defined elsewhere in the
    // picture.
    if (root != this) return root->ClipPathElement(Id);
    MapIds();
    const auto it = fClipPaths.find(Id);
    // Null means either an unknown id or a clip path without a usable path element.
    return it == fClipPaths.end() ? nullptr : it->second;
}

THtNode* TSVGElement::FindById(const UString& Id, bool WholeDocument) {
    TSVGElement* root = Outermost();
    if (root != this) return root->FindById(Id, WholeDocument);
    if (Id.empty()) return nullptr;
    // Must come first even for a document lookup: outside painting it also marks the document's
    // map as out of date.
    MapIds();
    // The picture's own ids take precedence over equal ids in the rest of the page.
    if (const auto it = fIds.find(Id); it != fIds.end()) return it->second;
    if (!WholeDocument || !Document) return nullptr;
    // The whole document is walked only once an id is missing from the picture, and the result
    // serves later misses until the map is marked out of date.
    if (!fDocumentIdsValid) {
        fDocumentIds.clear();
        fDocumentIdsValid = true;
        for (TElement* e = Document->NextElement(); e; e = e->NextElement())
            if (const UString id = e->GetAttribute(u"id"); !id.empty()) fDocumentIds.emplace(id, e);
    }
    const auto it = fDocumentIds.find(Id);
    return it == fDocumentIds.end() ? nullptr : it->second;
}

}  // namespace qmt
