// Selects: the options' keys and texts, the display value, and the value
// printed in paged output.
#include <cmath>
#include "htclasses.h"
#include "htclasses/internal.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

const THtmlNodeClass& TSelectElement::StaticClass() {
    static const THtmlNodeClassOf<TSelectElement> cls("TSelectElement", &TBaseInputElement::StaticClass());
    return cls;
}
const THtNodeClass* TSelectElement::ClassType() const { return &StaticClass(); }

void TSelectElement::AfterParse() {
    TBaseInputElement::AfterParse();
    DefaultSelectedIndex = -1;
    fKeys.Clear();
    fValues.Clear();
    for (int32_t i = 0; i < Count(); ++i) {
        auto* o = dynamic_cast<TElement*>(GetNode(i));
        if (!o || o->Tag() != u"option") continue;
        fKeys.AddObject(o->GetAttribute(u"value"), o);
        fValues.Add(o->GetInnerHTML());
        if (o->HasAttribute(u"selected")) DefaultSelectedIndex = fValues.Count() - 1;
    }
}

void TSelectElement::SetInnerHTML(const UString& s) {
    TBaseInputElement::SetInnerHTML(s);
    AfterParse();
}

void TSelectElement::AddString(const UString& s) { fValues.Add(s); }

UString TSelectElement::GetDisplayValue() {
    const int32_t i = DefaultSelectedIndex;
    if (i < 0 || i >= fValues.Count()) return UString();
    // Shown as plain text: an option's inner text, an added string as it is.
    if (i < fKeys.Count())
        if (auto* o = dynamic_cast<TElement*>(fKeys.Objects(i))) return o->TextContent();
    return fValues.Strings(i);
}

void TSelectElement::CalcDefaultWidth() {
    DefaultWidth = 0;
    const TElementStyle* S = Style();
    THtFont* f = UnscaledFont(Document, S);
    if (!f) return;
    for (int32_t i = 0; i < fValues.Count(); ++i) {
        auto* o = i < fKeys.Count() ? dynamic_cast<TElement*>(fKeys.Objects(i)) : nullptr;
        const UString text = o ? o->TextContent() : fValues.Strings(i);
        DefaultWidth = std::max(DefaultWidth, int32_t(Ceil(UnscaledWidth(Document, text, f))));
    }
}

void TSelectElement::StyleFinished() {
    TBaseInputElement::StyleFinished();
    TElementStyle* S = Style();
    if (S && Document && Document->Paged && GetAttribute(u"border") != u"0" && !HasOwnBorder(S))
        S->SetSolidBorder(1, PrintedFieldBorder);
    CalcDefaultWidth();
}

bool TSelectElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    KeepAspect = false;
    const auto* c = dynamic_cast<const TStyledHTMLNode*>(Container);
    W = c ? float(Round32(c->InnerWidth)) : 0;
    H = 0;
    return true;
}

void TSelectElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    TElementStyle* S = Style();
    THtCanvas* G = CanvasOf(Document);
    if (!G || !S || !Document->Paged || S->ZIndex != ZIndex) return;
    THtFont* f = S->GetFont();
    if (!f) return;
    const TRectF R = Moved(InnerRect(), GetSurfaceLeft() + 1, GetSurfaceTop() + 1);
    DrawWhole(G, GetDisplayValue(), R, f, S->Direction == cdRTL);
}

}  // namespace qmt
