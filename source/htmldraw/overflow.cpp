// Elements that scroll their content: the overflow data with its two scroll
// bars on the host control, the bars' ranges after layout, the offsets, the
// bars' places before each paint, and scrolling a descendant into view.
#include <utility>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"
#include "vcl/scrollbar.h"

namespace qmt {

using namespace qmt::rtl;
using vcl::TScrollBar;

namespace {

bool Scrolls(TElementOverflow O) { return O == eoScroll || O == eoAuto; }

// The host the bars go on: the document's control when it has a window.
vcl::TWinControl* BarHost(const THtDocument* D) { return D ? dynamic_cast<vcl::TWinControl*>(D->Control.get()) : nullptr; }

// Changes a bar's range without its change event: a range that shrinks
// under the position moves it, and nothing may repaint inside a layout.
void SetBarRange(TScrollBar* Bar, int32_t LargeChange, int32_t Max, int32_t PageSize) {
    if (!Bar) return;
    auto handler = std::move(Bar->OnChange);
    Bar->OnChange = nullptr;
    auto restore = Finally([&] { Bar->OnChange = std::move(handler); });
    // The page goes to 0 first, so that the bar never holds a page larger than its range.
    Bar->SetPageSize(0);
    Bar->SetLargeChange(LargeChange);
    Bar->SetMax(Max);
    Bar->SetPageSize(PageSize);
}

// The offset a bar allows at most.
int32_t MaxOffset(const TScrollBar* Bar) { return Bar ? std::max(Bar->Max() - Bar->PageSize(), 0) : 0; }

}  // namespace

// --- TOverflowData

TOverflowData::TOverflowData(TElement* E) : Element(E) {
    vcl::TWinControl* host = BarHost(E ? E->Document : nullptr);
    if (!host) return;
    // Clears the pointer to a bar its host frees first.
    fWatch = std::make_unique<TFreeWatch>([this](TComponent* Freed) {
        if (Freed == HBar) HBar = nullptr;
        if (Freed == VBar) VBar = nullptr;
    });
    auto make = [&](vcl::TScrollBarKind Kind) {
        auto* bar = new TScrollBar(host);
        bar->SetVisible(false);
        bar->SetKind(Kind);
        bar->OnChange = [this](TObject* Sender) { Change(Sender); };
        bar->SetParent(host);
        bar->FreeNotification(fWatch.get());
        return bar;
    };
    HBar = make(vcl::sbHorizontal);
    VBar = make(vcl::sbVertical);
    Link(E->Document);
}

TOverflowData::~TOverflowData() {
    Unlink();
    delete std::exchange(HBar, nullptr);
    delete std::exchange(VBar, nullptr);
}

void TOverflowData::Link(THtDocument* D) {
    if (D == fListDocument) return;
    Unlink();
    if (!D) return;
    fListDocument = D;
    fNext = D->fFirstScroller;
    if (fNext) fNext->fPrevious = this;
    D->fFirstScroller = this;
}

void TOverflowData::Unlink() {
    if (!fListDocument) return;
    if (fPrevious)
        fPrevious->fNext = fNext;
    else
        fListDocument->fFirstScroller = fNext;
    if (fNext) fNext->fPrevious = fPrevious;
    fPrevious = fNext = nullptr;
    fListDocument = nullptr;
}

void TOverflowData::SetBarOffset(TScrollBar* Bar, int32_t& Offset, int32_t Value) {
    Value = std::clamp(Value, 0, MaxOffset(Bar));
    if (Value == Offset) return;
    if (Bar) {
        auto handler = std::move(Bar->OnChange);
        Bar->OnChange = nullptr;
        auto restore = Finally([&] { Bar->OnChange = std::move(handler); });
        Bar->SetPosition(Value);
    }
    Offset = Value;
    if (THtDocument* D = Element ? Element->Document : nullptr) {
        // The recorded scene shows the old offset.
        D->fCacheReady = false;
        D->ResetCache();
        D->Repaint();
    }
}

void TOverflowData::SetHOffset(int32_t Value) { SetBarOffset(HBar, fHOffset, Value); }

void TOverflowData::SetVOffset(int32_t Value) { SetBarOffset(VBar, fVOffset, Value); }

void TOverflowData::Change(TObject*) {
    if (VBar) SetVOffset(VBar->Position());
    if (HBar) SetHOffset(HBar->Position());
    if (!Element) return;
    if (THtDocument* D = Element->Document) D->NeedRepaint = true;
    Element->RunImmediateEvent(u"scroll");
}

void TOverflowData::Updatepos() {
    if (!HBar && !VBar) return;
    const THtDocument* D = Element ? Element->Document : nullptr;
    const TBaseElementStyle* S = Element ? Element->BaseStyle() : nullptr;
    if (!D || !S || !Element->Flags.Contains(efVisible) || D->Paged || (D->Surface && D->Surface->Paged())) {
        if (HBar) HBar->SetVisible(false);
        if (VBar) VBar->SetVisible(false);
        return;
    }
    const TRectF& box = Element->BorderRect;
    const TPoint tl = Element->ClientToDestCanvas(TPoint{Round32(box.Left), Round32(box.Top)});
    const TPoint br = Element->ClientToDestCanvas(TPoint{Round32(box.Right), Round32(box.Bottom)});
    auto shown = [](TElementOverflow O, const TScrollBar* Bar) {
        return Bar && (O == eoScroll || (O == eoAuto && Bar->PageSize() < Bar->Max()));
    };
    const bool h = shown(S->OverflowX, HBar), v = shown(S->OverflowY, VBar);
    if (HBar) HBar->SetVisible(h);
    if (VBar) VBar->SetVisible(v);
    if (h) {
        const int32_t top = br.Y - HBar->Height();
        // As wide as the border box: the margins are no part of the scrolling area.
        const int32_t width = br.X - tl.X - (v ? VBar->Width() : 0);
        if (HBar->Left() != tl.X || HBar->Top() != top || HBar->Width() != width)
            HBar->SetBounds(tl.X, top, width, HBar->Height());
    }
    if (v) {
        const int32_t left = br.X - VBar->Width();
        const int32_t height = D->Surface ? D->Surface->Scale(Element->InnerHeight) : Round32(Element->InnerHeight);
        if (VBar->Left() != left || VBar->Top() != tl.Y || VBar->Height() != height) {
            VBar->SetBounds(left, tl.Y, VBar->Width(), height);
            Element->Document->NeedRepaint = true;
        }
    }
}

// --- The element's side

void TElement::CalcOverflow() {
    const TBaseElementStyle* S = fStyle;
    if (!S) return;
    if (!fOverflow && (Scrolls(S->OverflowY) || Scrolls(S->OverflowX)) && BarHost(Document))
        fOverflow = std::make_unique<TOverflowData>(this);
    if (!fOverflow) return;
    TOverflowData& O = *fOverflow;
    // An element moved to another document follows that document's paints.
    if (O.HBar || O.VBar) O.Link(Document);
    O.VVisible = false;
    O.HVisible = false;
    TScrollBar* V = O.VBar;
    TScrollBar* H = O.HBar;
    if (Scrolls(S->OverflowY)) {
        if (InnerHeight < ContentHeight) {
            const int32_t a = std::max(Round32(InnerHeight), 0);
            SetBarRange(V, std::max(1, a), Round32(std::max({double(ContentHeight), double(a), 0.0})), a);
            O.VVisible = true;
        } else {
            const int32_t h = std::max(Round32(CalcHeight()), 0);
            SetBarRange(V, std::max(Round32(InnerHeight), 1), h, h);
            O.VVisible = S->OverflowY == eoScroll;
        }
    }
    float w = CalcWidth() - float(OuterDeltaX());
    if (O.VVisible && V && V->PageSize() < V->Max()) w -= float(V->Width());
    if (S->OverflowX == eoScroll || (S->OverflowX == eoAuto && ContentWidth - 1 > w)) {
        const int32_t cw = std::max(Round32(ContentWidth), 0);
        SetBarRange(H, cw, cw, std::max(std::min(Round32(ContentWidth), Round32(CalcWidth())), 1));
        O.HVisible = true;
        if (O.VVisible && H) {
            const int32_t g = std::max(Round32(double(InnerHeight) - H->Height()), 0);
            if (V) SetBarRange(V, std::max(1, g), V->Max(), g);
        }
    } else if (H)
        SetBarRange(H, H->LargeChange(), H->PageSize(), H->PageSize());
    // A range that shrank below an offset takes it back to the end.
    O.fVOffset = std::min(O.fVOffset, MaxOffset(V));
    O.fHOffset = std::min(O.fHOffset, MaxOffset(H));
}

int32_t TElement::VScrollBarWidth() const {
    return fOverflow && fOverflow->VVisible && fOverflow->VBar ? fOverflow->VBar->Width() : 0;
}

void TElement::ScrollIntoView(const TElement* E) {
    if (!fOverflow || !fStyle || !Scrolls(fStyle->OverflowY) || !fOverflow->VBar || !fOverflow->VBar->Visible() ||
        !E || E == this)
        return;
    const THtNode* p = E->Parent();
    while (p && p != this) p = p->Parent();
    if (!p) return;
    const float dx = E->GetRealLeft() - GetRealLeft();
    const float dy = E->GetRealTop() - GetRealTop() - InnerRect().Top;
    const TRectF r = Moved(E->OuterRect, dx, dy);
    const float offset = float(fOverflow->VOffset());
    float target;
    if (r.Bottom <= CalcHeight()) {
        if (r.Top >= 0) return;
        target = r.Top + offset;
    } else
        target = std::min(offset + r.Bottom - CalcHeight(), r.Top + offset);
    fOverflow->SetVOffset(Round32(target));
}

// --- The document's side

void THtDocument::UpdateScrollBars() {
    for (TOverflowData* o = fFirstScroller; o; o = o->fNext) o->Updatepos();
}

}  // namespace qmt
