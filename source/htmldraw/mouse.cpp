// Mouse input on the element tree: moves set hover, cursors and the size of
// an element being resized, and make a drag follow the pointer; presses and
// releases set the active state, hand clicks to the document and start
// drags and resizing; the wheel scrolls boxes under the pointer. Each pass
// of a move or press handles the elements of one stacking value.
#include <cmath>
#include <cstdlib>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htgutils.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

bool ResizesHorizontally(const TBaseElementStyle* S) { return S->Resize == erBoth || S->Resize == erHorizontal; }
bool ResizesVertically(const TBaseElementStyle* S) { return S->Resize == erBoth || S->Resize == erVertical; }
bool IsLink(const TBaseElementStyle* S) { return S->CurrentPC.Contains(pcLink); }

// A designer-selected element the user may resize through its handles.
bool HasSizingHandles(const TElement* E) {
    return E->Flags.Contains(efDesignerSelected) && E->BaseStyle()->Resize != erNone && !HtIsCell(E);
}

TRectF DocumentRect(const TElement* E, const TRectF& R) {
    const TPointF o = HtRealOrigin(E);
    return Moved(R, o.X, o.Y);
}

}  // namespace

bool TElement::MouseMove(int32_t X, int32_t Y, TShiftState State, bool Handled, int32_t ZIndex, bool Outside) {
    THtDocument* D = Document;
    if (!D || !fStyle || IsText() || fStyle->PointerEvents == peNone) return false;
    // A drag follows the pointer once it has left the press point by more than 10 pixels.
    if (Flags.Contains(efDrag) && X > 0 &&
        (Flags.Contains(efDragMoved) || std::abs(X - D->DragPoint.X) > 10 || std::abs(Y - D->DragPoint.Y) > 10)) {
        if (!Flags.Contains(efDragMoved)) RunEvent(u"dragstart", State);
        Flags.Include(efDragMoved);
        D->DragX = float(X - D->DragPoint.X);
        D->DragY = float(Y - D->DragPoint.Y);
        D->NeedRepaint = true;
        return false;
    }
    const int32_t sp = D->SizingPointType;
    const bool image = fTag == u"img";
    // The height that keeps the aspect ratio of the laid-out box; none for a box without width.
    auto proportionalHeight = [this] {
        if (FUserWidth != 0 && CalcWidth() != 0) FUserHeight = Round32(CalcHeight() * float(FUserWidth) / CalcWidth());
    };
    if (Flags.Contains(efHSizeTracking)) {
        const TRectF surface = Moved(BorderRect, GetSurfaceLeft(), GetSurfaceTop());
        const float w = sp == 1 || sp == 4 || sp == 6 ? float(InnerDeltaX()) + surface.Right - float(X)
                                                      : float(X) - surface.Left - float(InnerDeltaX());
        const int32_t width = std::max(Round32(w), 1);
        // A sudden jump to almost nothing is a stray pointer, not a resize.
        if (!(FUserWidth != 0 && width < 10 && FUserWidth - width > 20)) {
            SetUserWidth(width);
            if (D->ProportionalImageResize) proportionalHeight();
        }
        D->Cursor = vcl::crSizeWE;
        if (!(Flags.Contains(efDesignerSelected) && image)) D->NeedRecalc = true;
        D->NeedRepaint = true;
    }
    if (Flags.Contains(efVSizeTracking)) {
        const TRectF doc = DocumentRect(this, BorderRect);
        const float h = sp == 1 || sp == 2 || sp == 3 ? float(InnerDeltaY()) + doc.Bottom - float(Y)
                                                      : float(Y) - doc.Top - float(InnerDeltaY());
        FUserHeight = std::max(Round32(h), 1);
        if (image && (sp == 1 || sp == 3 || sp == 6 || sp == 8 || D->ProportionalImageResize)) proportionalHeight();
        D->Cursor = vcl::crSizeNS;
        if (!Flags.Contains(efDesignerSelected)) D->NeedRecalc = true;
        D->NeedRepaint = true;
    }
    if (D->SizingElement == this) return false;

    if (HtUnclipped(this)) Outside = false;
    const bool childOutside = Outside || HtClipsOut(this, float(X), float(Y));
    TPointF p{float(X), float(Y)};
    TranslatePointtoChildren(p);
    const int32_t cx = Round32(p.X), cy = Round32(p.Y);
    bool childHovered = false;
    // The last child paints on top: it is asked first. Text is hovered through its parent.
    const bool bounded = HtHitBoundsValid(D);
    auto moveChild = [&](int32_t i) {
        TElement* c = i < Count() ? AsElement(GetNode(i)) : nullptr;
        if (!c || c->IsText() || (bounded && !HtHoldsZIndex(c, ZIndex)) || DisplayOf(c) == dsNone) return;
        if (c->MouseMove(cx, cy, State, Handled || childHovered, ZIndex, childOutside)) childHovered = true;
    };
    if (bounded) {
        // The passes of a move visit the children under the pointer or on the way to what was hovered.
        const int32_t n = HtMoveChildren(this, p.X, p.Y), start = fMoveListStart;
        for (int32_t k = n - 1; k >= 0; --k) moveChild(D->fMoveChildren[size_t(start + k)]);
    } else
        for (int32_t i = Count() - 1; i >= 0; --i) moveChild(i);

    if (!childHovered && ZIndex != fStyle->ZIndex) return false;
    const bool hit = !childHovered && HitTest(float(X), float(Y), false, Outside);
    // Hovered in an earlier pass of this move (through a child of another stacking value): stays hovered.
    const bool earlier = !D->fHoveredInMove.empty() &&
                         std::find(D->fHoveredInMove.begin(), D->fHoveredInMove.end(), this) != D->fHoveredInMove.end();
    const bool hovered = childHovered || (hit && !Handled) || earlier;
    bool split = false;
    if (!Outside && D->EnableResize && fStyle->Resize != erNone) {
        const TRectF b = DocumentRect(this, BorderRect), o = DocumentRect(this, OuterRect);
        if (ResizesHorizontally(fStyle) &&
            (Flags.Contains(efHSizeTracking) ||
             (std::abs(float(X) - o.Right) <= 5 && float(Y) >= b.Top && float(Y) <= b.Bottom))) {
            D->Cursor = vcl::crHSplit;
            split = true;
        }
        if (ResizesVertically(fStyle) &&
            (Flags.Contains(efVSizeTracking) ||
             (std::abs(float(Y) - o.Bottom) <= 5 && float(X) >= b.Left && float(X) <= b.Right))) {
            D->Cursor = vcl::crVSplit;
            split = true;
        }
    }
    if (hovered && !Outside) {
        if (!earlier) D->fHoveredInMove.push_back(this);
        const bool entered = fStyle->ApplyPseudoClass(pcHover, true) &&
                             (D->OnURLEnter || D->OnElementEnter || HasAttribute(u"onmouseover"));
        if (!split) {
            const bool defaultCursor = D->Cursor == vcl::crDefault || D->Cursor == D->DefaultCursor;
            if (fStyle->ElementCursor != ecAuto && defaultCursor)
                D->Cursor = DecodeElementCursor(fStyle->ElementCursor);
            else if (IsLink(fStyle) && defaultCursor)
                D->Cursor = vcl::crHandPoint;
        }
        if (HasSizingHandles(this))
            D->Cursor = SizingPointtoCursor(GetSizingPoint(DocumentRect(this, OuterRect), X, Y));
        if (entered) {
            D->DoElementEnter(this);
            if (IsLink(fStyle) && D->OnURLEnter) D->OnURLEnter(this);
        }
        RunEvent(u"mousemove", State);
        return true;
    }
    if (fStyle->CurrentPC.Contains(pcHover) && fStyle->ApplyPseudoClass(pcHover, false)) {
        D->DoElementExit(this);
        if (IsLink(fStyle) && D->OnURLExit) D->OnURLExit(this);
    }
    return false;
}

void TElement::MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, TShiftState Shift,
                         bool Outside) {
    THtDocument* D = Document;
    if (!D || !fStyle || IsText() || fStyle->PointerEvents == peNone) return;
    if (!Down) {
        Flags.Exclude(efHSizeTracking);
        Flags.Exclude(efVSizeTracking);
        for (int32_t i = 0; i < Count(); ++i)
            if (TElement* c = AsElement(GetNode(i)); c && !c->IsText()) c->MouseDown(X, Y, false, Ignore, ZIndex, Shift, Outside);
        if (fStyle->CurrentPC.Contains(pcActive) && ZIndex == fStyle->ZIndex) {
            if (!Flags.Contains(efDragMoved)) {
                try {
                    RunEvent(u"mouseup", Shift);
                    D->DoOnClick(this, Shift);
                } catch (...) {
                    fStyle->ApplyPseudoClass(pcActive, false);
                    throw;
                }
            }
            if (fStyle->ApplyPseudoClass(pcActive, false)) {
                const TBaseElementStyle* c = Container && Container != this ? Container->BaseStyle() : nullptr;
                // A box above its container takes the click from what lies below it.
                if (OutofFlow() || (c && fStyle->ZIndex > c->ZIndex)) Ignore = true;
            }
        }
        if (Flags.Contains(efDrag)) EndDrag(X, Y);
        Flags.Exclude(efDragMoved);
        return;
    }
    if (HtUnclipped(this)) Outside = false;
    if (!Outside && D->EnableResize) {
        const TRectF o = DocumentRect(this, OuterRect);
        const float x = float(X), y = float(Y);
        if (ResizesHorizontally(fStyle) && std::abs(o.Right - x) <= 5 && y >= o.Top && y <= o.Bottom)
            BeginSizing(true, false, x, y);
        if (ResizesVertically(fStyle) && std::abs(o.Bottom - y) <= 5 && x >= o.Left && x <= o.Right)
            BeginSizing(Flags.Contains(efHSizeTracking), true, x, y);
    }
    if (HasSizingHandles(this)) {
        if (const int32_t sp = GetSizingPoint(DocumentRect(this, OuterRect), X, Y); sp != 0) {
            D->SizingPointType = sp;
            if (ResizesHorizontally(fStyle) && (sp == 1 || sp == 3 || sp == 4 || sp == 5 || sp == 6 || sp == 8))
                Flags.Include(efHSizeTracking);
            if (ResizesVertically(fStyle) && (sp == 1 || sp == 2 || sp == 3 || sp == 6 || sp == 7 || sp == 8))
                Flags.Include(efVSizeTracking);
            D->SizingElement = this;
        }
    }
    TPointF p{float(X), float(Y)};
    TranslatePointtoChildren(p);
    const int32_t cx = Round32(p.X), cy = Round32(p.Y);
    const bool childOutside = Outside || HtClipsOut(this, float(X), float(Y));
    auto pressChildren = [&] {
        for (int32_t i = 0; i < Count(); ++i) {
            TElement* c = AsElement(GetNode(i));
            if (c && !c->IsText() && DisplayOf(c) != dsNone) c->MouseDown(cx, cy, true, Ignore, ZIndex, Shift, childOutside);
        }
    };
    if (Ignore || !HitTest(p.X, p.Y, false, Outside)) {
        pressChildren();
        return;
    }
    if (ZIndex == fStyle->ZIndex && fStyle->ApplyPseudoClass(pcActive, true)) {
        // The children are pressed after their parent: the innermost element pressed is the target.
        D->Event->Target = this;
        RunEvent(u"mousedown", Shift);
    }
    pressChildren();
    if (ZIndex == fStyle->ZIndex && !D->SizingElement && !D->DragElement &&
        (GetAttribute(u"draggable") == u"true" || fStyle->Draggable == dgTrue))
        BeginDrag(X, Y);
}

void TElement::MouseWheel(TShiftState Shift, int32_t WheelDelta, const TPoint& MousePos) {
    const float x = float(MousePos.X), y = float(MousePos.Y);
    if (!fStyle || IsText() || !HitTest(x, y, false, false)) return;
    if (fOverflow && (fStyle->OverflowY == eoScroll || fStyle->OverflowY == eoAuto) && HitTest(x, y, true, false))
        fOverflow->SetVOffset(fOverflow->VOffset() - WheelDelta / 10);
    for (int32_t i = 0; i < Count(); ++i)
        if (TElement* c = AsElement(GetNode(i)); c && !c->IsText()) c->MouseWheel(Shift, WheelDelta, MousePos);
}

}  // namespace qmt
