// The presentation style of SVG content: paint declarations, inheritance,
// comparison for repainting and the fill-opacity transition.
#include <cmath>
#include "htsvg/internal.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Lets code that holds only a class object create the SVG kind of style;
// TSVGElement::GetStyleClass hands this one out.
class TSVGElementStyleClass : public TElementStyleClass {
public:
    using TElementStyleClass::TElementStyleClass;
    TBaseElementStyle* Create() const override { return new TSVGElementStyle(); }
};

// A missing token simply does not match, so callers can pass the cursor's token unchecked.
bool IsIdent(const TCSSToken* t, UStringView w) { return t && t->CType == ctIdent && SameText(t->Name, w); }

// The number of an opacity token (a plain number or a percentage), held in 0..1.
bool ReadOpacity(const TCSSToken* t, float& Value) {
    // Value is written only on success, so an unreadable opacity leaves the one already in force.
    if (!t || (t->CType != ctNumber && t->CType != ctPercentage)) return false;
    const float v = t->CType == ctPercentage ? t->AsFloat / 100 : t->AsFloat;
    // Tested before the clamp, which would let a NaN through. After it, 50% gives 0.5 and 1.7
    // gives 1.
    if (!std::isfinite(v)) return false;
    Value = std::clamp(v, 0.0f, 1.0f);
    return true;
}

// A paint: "none" is no paint (0); otherwise a colour, when one can be read.
bool ReadPaint(TCSSTokenSequence& TS, uint32_t& Color) {
    // Zero has an alpha of 0, which is how "none" is told from opaque black, 0xFF000000.
    if (IsIdent(TS.T, u"none")) {
        Color = 0;
        return true;
    }
    return TS.ReadColor(Color);
}

// A dash list: numbers separated by commas or blanks. "none", a negative,
// non-finite or unreadable entry, or a pattern of zero length give no dashes.
std::vector<float> ReadDashes(const TCSSValue& V) {
    std::vector<float> dashes;
    double sum = 0;
    for (const TCSSToken& t : V.Value) {
        // Commas are just skipped, so "5,3" and "5 3" give the same list.
        if (t.CType == ctComma) continue;
        const bool number = t.CType == ctNumber || (t.CType == ctDimension && t.MUnit == muPX);
        // One bad entry drops the whole list, not just itself: "5 -1 3" gives no dashes. "none"
        // ends up here too, being neither a number nor a pixel length.
        if (!number || !std::isfinite(t.AsFloat) || t.AsFloat < 0) return {};
        dashes.push_back(t.AsFloat);
        sum += t.AsFloat;
    }
    // "0 0" and an empty value give a solid line, since such a pattern would make no progress
    // along the outline; "0 4" is kept.
    if (sum <= 0) return {};
    return dashes;
}

}  // namespace

const TElementStyleClass& TSVGElementStyle::StaticClass() {
    static const TSVGElementStyleClass cls("TSVGElementStyle", &TElementStyle::StaticClass());
    return cls;
}
const TElementStyleClass* TSVGElementStyle::ClassType() const { return &StaticClass(); }

TSVGElementStyle::TSVGElementStyle() {
    // Ties these measures to this style; stroke-width and stroke-dashoffset are tied in
    // SetPointers.
    for (TMeasure* m : {&StopOffset, &DX, &DY}) m->Style = this;
}

void TSVGElementStyle::DoApplyValue(const TCSSValue& V, TCSSTokenSequence& TS) {
    // The CSS meaning first; the cursor goes back to the value's first token for ours.
    const int32_t index = TS.Index;
    // Index, token and end flag describe one position together, so they are saved and put back
    // together.
    const PCSSToken first = TS.T;
    const bool eof = TS.Eof;
    TElementStyle::DoApplyValue(V, TS);
    TS.Index = index;
    TS.T = first;
    TS.Eof = eof;
    // The opacities, keywords and url below are read from this first token alone; colours and
    // lengths are read through the cursor.
    const TCSSToken* t = TS.T;
    if (!t) return;
    const UString& n = V.Name;
    if (n == u"fill") {
        // A url sets only the paint server's name and leaves the Fill colour as it was. A value
        // that is neither url nor paint changes nothing.
        if (t->CType == ctURI)
            FillUrl = t->Name;
        else if (ReadPaint(TS, Fill)) {
            // The last fill declaration wins: a colour replaces a paint server.
            FillUrl.clear();
            // Keeps the CSS text colour equal to the fill.
            fTextColor = Fill;
        }
    } else if (n == u"stroke")
        ReadPaint(TS, Stroke);
    else if (n == u"stroke-width")
        StrokeWidth.Decode(TS);
    else if (n == u"fill-opacity")
        ReadOpacity(t, FillOpacity);
    else if (n == u"stroke-opacity")
        ReadOpacity(t, StrokeOpacity);
    else if (n == u"stop-color")
        TS.ReadColor(StopColor);
    else if (n == u"stop-opacity")
        ReadOpacity(t, StopOpacity);
    else if (n == u"text-anchor") {
        // An unknown word keeps the present anchor, whereas fill-rule below turns everything
        // except "evenodd" into frNonZero.
        if (IsIdent(t, u"end"))
            TextAnchor = taEnd;
        else if (IsIdent(t, u"middle"))
            TextAnchor = taMiddle;
        else if (IsIdent(t, u"start"))
            TextAnchor = taStart;
    } else if (n == u"fill-rule")
        FillRule = IsIdent(t, u"evenodd") ? frEvenOdd : frNonZero;
    else if (n == u"dominant-baseline") {
        // Only used when the lookup succeeds, so an unknown baseline name keeps the earlier
        // setting.
        int32_t v = 0;
        if (t->CType == ctIdent && IsEnum2(u"db", t->Name, EnumInfo<TSVGDominantBaseline>(), v))
            DominantBaseline = TSVGDominantBaseline(v);
    } else if (n == u"stroke-dasharray")
        StrokeDashArray = ReadDashes(V);
    else if (n == u"stroke-dashoffset")
        StrokeDashOffset.Decode(TS);
}

void TSVGElementStyle::SetPointers() {
    TElementStyle::SetPointers();
    StrokeWidth.Style = this;
    StrokeDashOffset.Style = this;
}

float TSVGElementStyle::StrokeWidthPx() const {
    // An unset width is a 1-pixel stroke, while a given 0 means no stroke.
    if (StrokeWidth.GetAuto()) return 1;
    const float w = StrokeWidth.GetFPixels();
    // Negative, infinite and NaN widths become 0, and large ones stop at HtMaxLayoutLength, so
    // callers can do arithmetic with the result unchecked.
    return std::isfinite(w) && w > 0 ? std::min(w, HtMaxLayoutLength) : 0;
}

bool TSVGElementStyle::Same(const TBaseElementStyle& S, bool LayoutOnly) const {
    if (!TElementStyle::Same(S, LayoutOnly)) return false;
    // Differences in the SVG properties ask for a repaint, not a new layout, so a layout
    // comparison ends here.
    if (LayoutOnly) return true;
    const auto* o = dynamic_cast<const TSVGElementStyle*>(&S);
    if (!o) return false;
    // Opacities and the stroke width are compared with this small tolerance; colours, dashes and
    // names must match exactly.
    constexpr float eps = 0.00001f;
    return Fill == o->Fill && Stroke == o->Stroke && std::fabs(FillOpacity - o->FillOpacity) < eps &&
           std::fabs(StrokeOpacity - o->StrokeOpacity) < eps &&
           std::fabs(StrokeWidth.Value() - o->StrokeWidth.Value()) < eps && FillUrl == o->FillUrl &&
           StrokeDashArray == o->StrokeDashArray && FillRule == o->FillRule;
}

void TSVGElementStyle::ClearOriginKeywords() {
    // Nothing to do without a transform; CreateTransform calls this again once there is one.
    if (!Transform) return;
    // The zero point of the user space, unless transform-origin says otherwise.
    for (TMeasure* m : {&Transform->OriginX, &Transform->OriginY}) {
        m->Flags = TMeasureFlags{mfNotAuto};
        m->fValue = 0;
        m->fMUnit = muPX;
        m->Reset();
    }
}

TTransform* TSVGElementStyle::CreateTransform() {
    TTransform* t = TElementStyle::CreateTransform();
    // Stored before the next call, because ClearOriginKeywords works on the member and would
    // otherwise miss the new object.
    Transform = t;
    ClearOriginKeywords();
    return t;
}

void TSVGElementStyle::Assign(const TBaseElementStyle& S) {
    TElementStyle::Assign(S);
    // A source that is not an SVG style supplies just the base part, and the SVG fields here keep
    // their values.
    const auto* o = dynamic_cast<const TSVGElementStyle*>(&S);
    if (!o) return;
    Fill = o->Fill;
    FillOpacity = o->FillOpacity;
    Stroke = o->Stroke;
    StrokeWidth.Assign(o->StrokeWidth);
    StrokeOpacity = o->StrokeOpacity;
    StopOpacity = o->StopOpacity;
    StrokeDashOffset.Assign(o->StrokeDashOffset);
    StrokeDashArray = o->StrokeDashArray;
    FillUrl = o->FillUrl;
    FillRule = o->FillRule;
}

// An svg element under an ordinary page element has a parent style without SVG fields, so those
// stay as they are. The zoom is set to 1 only for content elements: the svg element keeps it and
// puts it into its scale in HasIntrinsicSize, and content that kept it as well would be zoomed
// twice.
void TSVGElementStyle::Inherit(const TBaseElementStyle& S) {
    TElementStyle::Inherit(S);
    // Text inside SVG never wraps.
    WhiteSpace = wsNowrap;
    if (const auto* o = dynamic_cast<const TSVGElementStyle*>(&S)) {
        FillOpacity = o->FillOpacity;
        StrokeOpacity = o->StrokeOpacity;
        Fill = o->Fill;
        // A paint server is inherited as a colour is.
        FillUrl = o->FillUrl;
        Stroke = o->Stroke;
        StrokeWidth.Assign(o->StrokeWidth);
        TextAnchor = o->TextAnchor;
        DominantBaseline = o->DominantBaseline;
        StrokeDashOffset.Assign(o->StrokeDashOffset);
        StrokeDashArray = o->StrokeDashArray;
    }
    // The page's zoom reaches SVG content only through the svg element's scale.
    if (dynamic_cast<const TSVGBaseElement*>(fElement)) Zoom = 1;
}

void TSVGElementStyle::Reset() {
    TElementStyle::Reset();
    // Starts from the SVG defaults: opaque, no stroke, black fill and the nonzero rule.
    StrokeOpacity = FillOpacity = StopOpacity = 1;
    Stroke = 0;
    Fill = 0xFF000000;
    StopColor = 0xFF000000;
    FillUrl.clear();
    FillRule = frNonZero;
    StopOffset.Reset();
    StrokeDashOffset.Reset();
    StrokeDashArray.clear();
    // Comes after the base's Reset so that a transform still present ends up with its origin at
    // zero.
    ClearOriginKeywords();
}

int32_t TSVGElementStyle::ApplyTransitions() {
    TSurface* s = GetSurface();
    auto* o = dynamic_cast<TSVGElementStyle*>(Old);
    // With no earlier style, or on a paged surface, no transition starts, not even those of the
    // base class.
    if (!Old || (s && s->Paged())) return 0;
    // Adds up the results of both levels. The setter is SetFillOpacity and not the bare field, so
    // each step of the animation also reaches the descendants.
    int32_t n = 0;
    if (o)
        n += SetFloat(&FillOpacity, &o->FillOpacity, u"fill-opacity",
                      TFloatSetter::Make<TSVGElementStyle, &TSVGElementStyle::SetFillOpacity>(this), false, false,
                      -1, -1);
    return n + TElementStyle::ApplyTransitions();
}

void TSVGElementStyle::SetFillOpacity(float Value) {
    FillOpacity = Value;
    // Descendants that inherited the opacity follow it; text runs share this object.
    std::vector<TElement*> pending;
    auto push = [&pending](TElement* E) {
        // Pushed last child first, so that children come off the stack in document order.
        for (int32_t i = E->Count() - 1; i >= 0; --i)
            if (TElement* c = AsElement(E->GetNode(i))) pending.push_back(c);
    };
    TElement* own = GetElement();
    // A style without an element changes only its own value.
    if (!own) return;
    push(own);
    while (!pending.empty()) {
        TElement* c = pending.back();
        pending.pop_back();
        // An element that shares a style object needs no write of its own, and its children are
        // not visited from here.
        if (c->StyleShared() || c->BaseStyle() == this) continue;
        // The walk goes on only below elements with an SVG style; other content ends that branch.
        if (auto* cs = dynamic_cast<TSVGElementStyle*>(c->BaseStyle())) {
            cs->FillOpacity = Value;
            push(c);
        }
    }
}

}  // namespace qmt
