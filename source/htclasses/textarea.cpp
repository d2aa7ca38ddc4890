// Text areas: a memo over the element's box.
#include "htclasses.h"
#include "htclasses/internal.h"
#include "rtl/rtlmath.h"
#include "vcl/memos.h"

namespace qmt {

using namespace qmt::rtl;

const THtmlNodeClass& TTextAreaElement::StaticClass() {
    static const THtmlNodeClassOf<TTextAreaElement> cls("TTextAreaElement", &TBaseInputElement::StaticClass());
    return cls;
}
const THtNodeClass* TTextAreaElement::ClassType() const { return &StaticClass(); }

// The static cast holds because CreateControl is the one place that fills fMemo, and it puts a
// TMemo there.
vcl::TMemo* TTextAreaElement::Control() const { return static_cast<vcl::TMemo*>(fMemo.get()); }

bool TTextAreaElement::HasIntrinsicSize(float& W, float& H, bool& KeepAspect) {
    // The size stays 0 by 0 until there is a memo. After that it is the memo's size in document
    // units: a height of 90 at scale 1.5 gives 60 + 2 = 62.
    KeepAspect = false;
    W = 0;
    H = 0;
    if (vcl::TMemo* m = Control()) {
        const float scale = HtDocumentScale(Document);
        W = float(Round32(m->Width() / scale));
        H = float(Round32(m->Height() / scale) + 2);
    }
    return true;
}

void TTextAreaElement::CalcBoxes(TFlow* Flow) {
    // Made ahead of the base layout, so that HasIntrinsicSize can already report the memo's size.
    CreateControl();
    TBaseInputElement::CalcBoxes(Flow);
}

void TTextAreaElement::CreateControl() {
    THtDocument* D = Document;
    TElementStyle* S = Style();
    // The memo is created once and not at all for paged output or in a form designer.
    if (fMemo.get() || !D || !S || D->Paged) return;
    auto* host = dynamic_cast<vcl::TWinControl*>(D->Control.get());
    if (!host || host->ComponentState().Contains(csDesigning)) return;
    auto* m = new vcl::TMemo(host);
    // Hidden until BeforeDocumentPaint places it, or it would flash at a provisional position.
    m->SetVisible(false);
    m->SetParent(host);
    fMemo.Set(m);
    const float scale = HtDocumentScale(D);
    const float fontPx = S->FontSize.GetFPixels();
    if (!S->FontName.empty()) m->Font()->SetName(S->FontName);
    m->Font()->SetSize(ClampedPx(fontPx * 72 / 96 * scale));
    if (S->OverflowY != eoHidden) m->SetScrollBars(vcl::ssVertical);
    if (GetAttribute(u"border") == u"0") m->SetBorderStyle(vcl::bsNone);
    const TRectF R = InnerRect();
    // The element's inner width and the memo's own height are the fallback for a missing or
    // invalid cols or rows.
    int32_t w = ClampedPx(InnerWidth), h = m->Height();
    fCols = PositiveInt(GetAttribute(u"cols"));
    fRows = PositiveInt(GetAttribute(u"rows"));
    // A column counts as half the font size: 20 columns at 16 pixels give 160, and 4 rows below
    // give 64.
    if (fCols) w = ClampedPx(fontPx * fCols * 0.5f);
    if (fRows) h = ClampedPx(fontPx * fRows);
    m->SetBounds(ClampedPx((R.Left + GetSurfaceLeft()) * scale), ClampedPx((R.Top + GetSurfaceTop()) * scale), w, h);
    // The text before the event, so that it fires no "change".
    m->SetText(TextContent());
    m->OnChange = [this](TObject*) { OnChange(); };
    // Comes last, so that the callback sees a memo with its text, bounds and event in place.
    if (D->AfterControlCreated) D->AfterControlCreated(this, m);
}

void TTextAreaElement::BeforeDocumentPaint() {
    vcl::TMemo* m = Control();
    TElementStyle* S = Style();
    // An element without lines has no box to cover, so the memo is left where it is.
    if (!m || !S || !Document || LineBlocks.Count() == 0) return;
    const int32_t size = ClampedPx(S->FontSize.GetFPixels() * 72 / 96 * HtDocumentScale(Document));
    if (size != m->Font()->Size()) m->Font()->SetSize(size);
    PlaceControl(this, m);
}

void TTextAreaElement::Focus() {
    TBaseInputElement::Focus();
    if (vcl::TMemo* m = Control()) m->SetFocus();
}

UString TTextAreaElement::GetValue() { return Control() ? Control()->Text() : UString(); }

void TTextAreaElement::SetValue(const UString& Value) {
    // Unlike the first text in CreateControl, this one is set with OnChange attached, so it can
    // raise "change".
    if (vcl::TMemo* m = Control()) m->SetText(Value);
}

bool TTextAreaElement::GetDisabled() { return Control() && !Control()->Enabled(); }

void TTextAreaElement::SetDisabled(bool Value) {
    if (vcl::TMemo* m = Control()) m->SetEnabled(!Value);
}

void TTextAreaElement::OnChange() {
    // A handler that sets the value would come back here through the memo; the flag ends that
    // loop, and the guard clears it on an exception too.
    if (fInChange || !Document) return;
    fInChange = true;
    auto done = Finally([this] { fInChange = false; });
    RunImmediateEvent(u"change");
}

}  // namespace qmt
