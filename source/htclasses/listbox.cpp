// The list box of a select: each item an HTML fragment, measured and drawn
// as a small document of its own.
#include <cstdlib>
#include "htclasses.h"
#include "htclasses/internal.h"
#include "rtl/rtlmath.h"
#include "vcl/messages.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(TInternalListBox, vcl::TListBox)

TInternalListBox::TInternalListBox(TComponent* AOwner) : vcl::TListBox(AOwner) {
    // Item heights differ with their HTML, so the list asks MeasureItem for them and leaves the
    // painting to DrawItem.
    SetStyle(vcl::lbOwnerDrawVariable);
    SetMessageHandler(vcl::WM_ERASEBKGND, [this](vcl::TMessage& M) { WMEraseBkgnd(M); });
}

// Builds a fresh document for one item, owned by the caller. The result is null without a select's
// document or for an index out of range, and both callers then skip the item.
std::unique_ptr<THtDocument> TInternalListBox::ItemDocument(int32_t Index, bool Selected) {
    if (!Document || Index < 0 || Index >= Items()->Count()) return nullptr;
    std::unique_ptr<THtDocument> D(THtDocument::StaticClass().Create(Document->CanvasClass()));
    // The item reaches what its select's document may reach, no more.
    D->CurrentFile = Document->CurrentFile;
    D->AllowLocalResources = Document->AllowLocalResources;
    D->DefaultFontName = Font()->Name();
    // A font height may be negative, as TSelectElement::CreateControl sets it, so the sign is
    // dropped: -20 gives 20 pixels.
    D->DefaultFontSize = float(std::abs(Font()->Height()));
    if (Selected) {
        D->DefaultColorOnly = true;
        D->DefaultBackgroundColor = vcl::ColorToARGB(vcl::clHighlight);
        D->DefaultTextColor = vcl::ColorToARGB(vcl::clHighlightText);
    } else {
        D->DefaultBackgroundColor = vcl::ColorToARGB(Color());
        D->DefaultTextColor = vcl::ColorToARGB(Font()->Color());
    }
    D->Parse(Items()->Strings(Index), heUTF16, 0);
    D->CalcSize(ClientWidth(), 0);
    return D;
}

// Height is written only when the item has a document. At SurfaceScale 1.5, a content height of 20
// gives 20 + 9 = 29.
void TInternalListBox::MeasureItem(int32_t Index, int32_t& Height) {
    try {
        if (auto D = ItemDocument(Index, false))
            Height = ClampedPx(D->ContentHeight) + Round32(6 * SurfaceScale);
    } catch (...) {
        // The item keeps its height.
    }
}

void TInternalListBox::DrawItem(int32_t Index, TRect Rect, vcl::TOwnerDrawState State) {
    try {
        vcl::TCanvas* C = Canvas();
        C->Brush()->SetColor(State.Contains(vcl::odSelected) ? vcl::clHighlight : Color());
        // Filled before the fragment is drawn, so an item without a document still gets its
        // background.
        C->FillRect(Rect);
        if (auto D = ItemDocument(Index, State.Contains(vcl::odSelected)))
            D->Draw(C, Rect, Rect, 0, 0);
    } catch (...) {
        // The item stays undrawn.
    }
}

void TInternalListBox::FillBelowItems(vcl::TCanvas* ACanvas) {
    const TRect client = ClientRect();
    const int32_t n = Items()->Count();
    // An empty list is filled from the top; with the last item ending at 60 in a client area of
    // 100, the strip from 60 to 100 is filled.
    const int32_t bottom = n > 0 ? ItemRect(n - 1).Bottom : client.Top;
    if (bottom >= client.Bottom) return;
    ACanvas->Brush()->SetColor(Color());
    ACanvas->FillRect(TRect{client.Left, std::max(bottom, client.Top), client.Right, client.Bottom});
}

void TInternalListBox::PaintWindow(vcl::TCanvas* ACanvas) {
    vcl::TListBox::PaintWindow(ACanvas);
    FillBelowItems(ACanvas);
}

void TInternalListBox::WMEraseBkgnd(vcl::TMessage& Message) {
    FillBelowItems(Canvas());
    // 1 tells Windows that the background is done. The items fill their own in DrawItem, so
    // erasing under them here as well would flicker.
    Message.Result = 1;
}

}  // namespace qmt
