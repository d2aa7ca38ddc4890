// Dragging an element and resizing it interactively: the drag's start and
// end (drop events, kept places, sortable lists), the resize tracking and
// the inline CSS an interactive size turns into; the resize handles of a
// box and the cursors for them and for CSS cursor values.
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

int32_t HtOffsetPx(const TMeasure& M) { return M.GetAuto() ? 0 : LayoutPx(M); }

void TElement::BeginDrag(int32_t X, int32_t Y) {
    if (!Document || !fStyle) return;
    Flags.Include(efDrag);
    Flags.Exclude(efDragMoved);
    Document->DragPoint = TPoint{X, Y};
    Document->DragElement = this;
    fDragPosition = fStyle->fPosition;
    // A dragged element is offset from its place: it paints above everything else.
    if (fStyle->fPosition == epStatic || fStyle->fPosition == epInherit) fStyle->fPosition = epRelative;
    SetStyleCalculated(false);
}

void TElement::EndDrag(int32_t X, int32_t Y) {
    THtDocument* D = Document;
    const bool moved = Flags.Contains(efDragMoved);
    Flags.Exclude(efDrag);
    Flags.Exclude(efDragMoved);
    if (!D || !fStyle) return;
    if (moved) {
        TElement* c = AsElement(Container);
        if (c && c != this && c->HasClass(u"sortable"))
            ProcessSortable(X, Y);
        else if (fDragPosition != epStatic && fDragPosition != epInherit && fStyle->fPosition != epStatic) {
            AddCSS(u"left: " + IntToStr(Round32(float(HtOffsetPx(fStyle->Left)) + D->DragX)) + u"px;");
            AddCSS(u"top: " + IntToStr(Round32(float(HtOffsetPx(fStyle->Top)) + D->DragY)) + u"px;");
        }
        THtLineBlock* at = nullptr;
        D->GetLineBlockAt(float(X), float(Y), u"*", UString(), at, false);
        if (TElement* target = at ? at->E : nullptr) {
            D->Event->Target = target;
            for (TElement* e = target; e && e != D; e = e->GetParentElement()) e->RunEvent(u"drop", D->Event->Shift);
        }
        RunEvent(u"dragend", D->Event->Shift);
    }
    if (fStyle) {
        fStyle->fPosition = fDragPosition;
        SetStyleCalculated(false);
    }
    // Before the host hears of the drop: the tag it gets is removed only after the input.
    if (moved) HtDropGroupTag(this, X, Y);
    if (moved && D->OnElementDragEnd) D->OnElementDragEnd(this, TPoint{X, Y});
    D->DragX = 0;
    D->DragY = 0;
}

void TElement::BeginSizing(bool Horizontal, bool Vertical, float X, float Y) {
    (void)X;
    (void)Y;
    if (!Document || !fStyle) return;
    Document->SizingElement = this;
    const TElementResize r = fStyle->Resize;
    if (Horizontal && (r == erBoth || r == erHorizontal)) Flags.Include(efHSizeTracking);
    if (Vertical && (r == erBoth || r == erVertical)) Flags.Include(efVSizeTracking);
    Document->SizingPointType = Horizontal && Vertical ? 8 : (Vertical ? 7 : 5);
}

void TElement::EndSizing() {
    Flags.Exclude(efHSizeTracking);
    Flags.Exclude(efVSizeTracking);
}

void TElement::ApplyUserSize() {
    if (FUserWidth > 0) AddCSS(u"width:" + IntToStr(FUserWidth + InnerDeltaX()) + u"px;", true);
    if (FUserHeight > 0) AddCSS(u"height:" + IntToStr(FUserHeight + InnerDeltaY()) + u"px;", true);
    ChangeNotification(this, hcoSize, 0);
}

}  // namespace qmt
