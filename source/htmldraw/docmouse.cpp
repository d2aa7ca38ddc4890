// The document's mouse entry points: the host control's presses, releases,
// moves and wheel turns in viewport pixels, turned into document pixels and
// handed to the tree once per stacking value, highest first; the drag step
// with its enter and leave events; the element lookups by point.
#include <cstdlib>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"
#include "rtl/typinfo.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Whether the character position Pos of E lies between the selection's ends.
bool InsideSelection(const TDocSelection& S, const TElement* E, int32_t Pos) {
    if (!S.InSelection(E)) return false;
    // Both ends count as inside, and the position matters in the end elements alone. With start
    // and end in one element at 3 and 7, position 2 is outside and 3 through 7 are inside.
    if (E == S.RealStartElement() && Pos < S.RealStartPos()) return false;
    return E != S.RealEndElement() || Pos <= S.RealEndPos();
}

}  // namespace

QMT_IMPLEMENT_CLASS(THtMouseEvent, TObject)

void HtRegisterMouseEvent() {
    RegisterClassType<THtMouseEvent>()
        .Published()
        .Property("Target", &THtMouseEvent::Target, &THtMouseEvent::Target)
        .Property("Button", &THtMouseEvent::Button, &THtMouseEvent::Button)
        .Property("ClientX", &THtMouseEvent::ClientX, &THtMouseEvent::ClientX)
        .Property("ClientY", &THtMouseEvent::ClientY, &THtMouseEvent::ClientY)
        .Property("PageX", &THtMouseEvent::PageX, &THtMouseEvent::PageX)
        .Property("PageY", &THtMouseEvent::PageY, &THtMouseEvent::PageY)
        .Property("Shift", &THtMouseEvent::Shift)
        .Public()
        .Method("StopPropagation", &THtMouseEvent::StopPropagation);
}

TPoint HtViewporttoDocumentPoint(const THtDocument* D, int32_t X, int32_t Y) {
    // The scale is divided out first because the offsets are in document pixels; they are the
    // negated scroll position. At scale 2 and scrolled down by 100, DocOffsetY is -100 and a
    // viewport Y of 50 becomes 25 + 100 = 125.
    const float s = HtDocumentScale(D);
    return TPoint{Round32(float(X) / s) - D->DocOffsetX, Round32(float(Y) / s) - D->DocOffsetY};
}

void THtDocument::SetEventPoint(int32_t X, int32_t Y) {
    // The same Event object is reused from one input to the next, so it is reset before the new
    // point is filled in.
    Event->Reset();
    Event->ClientX = X;
    Event->ClientY = Y;
    const TPoint p = HtViewporttoDocumentPoint(this, X, Y);
    Event->PageX = p.X;
    Event->PageY = p.Y;
}

void THtDocument::OnMouseDown(int32_t X, int32_t Y, bool Down, TShiftState Shift) {
    bool ignore = false;
    // What the last move found under the pointer may have changed since.
    ++fMoveStamp;
    fMoveChildren.clear();
    // The elements this input reaches name its target afresh.
    Event->Target = nullptr;
    // A drop's scripts run after the drag has ended, and still see what was dragged.
    TElement* dropped = nullptr;
    if (Down) {
        fChanged = false;
        ActiveTable = nullptr;
        SetEventPoint(X, Y);
        fMouseDownOffsets = TPoint{DocOffsetX, DocOffsetY};
        bool left = false;
        if (Shift.Contains(ssLeft) && TouchEnabled && Selection && Selection->AtPoint(Event->PageX, Event->PageY, left)) {
            // Moves drag the end of the selection: the handle taken up becomes it.
            if (left != Selection->Inverted()) Selection->Invert();
            // The press took up a selection handle, so it is not passed to the elements, and the
            // event, selection and repaint steps below are skipped too.
            TouchMarkerTracking = left ? tmLeft : tmRight;
            return;
        }
        // A touch press keeps the selection; the release clears it after a tap outside it that did
        // not scroll the document.
        if (Shift.Contains(ssLeft) && !Shift.Contains(ssTouch) && Selection) Selection->Clear();
    } else {
        SetEventPoint(X, Y);
        const bool moved = std::abs(DocOffsetX - fMouseDownOffsets.X) > 5 || std::abs(DocOffsetY - fMouseDownOffsets.Y) > 5;
        if (TouchEnabled) {
            if (TouchMarkerTracking != tmNone) {
                TouchMarkerTracking = tmNone;
                NeedRepaint = true;
            } else if (!moved && !Shift.Contains(ssDouble) && Selection && !Selection->Empty()) {
                TElement* e = nullptr;
                int32_t pos = 0;
                GetNearestElement(Event->PageX, Event->PageY, e, pos);
                if (!InsideSelection(*Selection, e, pos)) Selection->Clear();
            }
        }
        // Without efDragMoved the release goes on to the elements as an ordinary one. EndDrag may
        // change DragElement, so d is used afterwards only while the two still match.
        if (TElement* d = DragElement; d && d->Flags.Contains(efDragMoved)) {
            d->EndDrag(Event->PageX, Event->PageY);
            // A drop is no click: the release must not reach the dropped element as one.
            if (DragElement == d && d->BaseStyle()) d->BaseStyle()->ApplyPseudoClass(pcActive, false);
            if (DragElement == d) dropped = d;
            if (!fDragOverList.empty()) {
                Event->Target = fDragOverList.front();
                for (TElement* e : fDragOverList) AddElementEvent(e, u"dragleave", Shift);
                fDragOverList.clear();
                ignore = true;
            }
        }
        DragElement = nullptr;
        // The host callback and the script event may end the sizing themselves, so SizingElement
        // is compared with s before s is used again. The user size is zeroed once applied, zero
        // being what GetDesignerRect reads as no dragged size.
        if (TElement* s = SizingElement) {
            s->ApplyUserSize();
            if (OnElementResizeEnd) OnElementResizeEnd(s);
            if (SizingElement == s) s->RunImmediateEvent(u"resizeend");
            if (SizingElement == s) {
                s->EndSizing();
                s->SetUserWidth(0);
                s->SetUserHeight(0);
            }
            SizingElement = nullptr;
        }
    }
    for (auto z = fZList.rbegin(); z != fZList.rend(); ++z)
        MouseDown(Event->PageX, Event->PageY, Down, ignore, *z, Shift, false);
    {
        // The guard clears DragElement again even if a script throws. RemovePendingElements comes
        // after the queued events, which may still name the elements it removes.
        if (dropped) DragElement = dropped;
        auto dropOver = Finally([this, dropped] {
            if (dropped) DragElement = nullptr;
            RemovePendingElements();
        });
        RunElementEvents();
    }
    // This waits until the passes are done, because they may have started a resize or a drag, and
    // then no selection begins. Later moves extend the selection from this start.
    if (Down && Shift.Contains(ssLeft) && Selection && !Selection->StartElement() && EnableSelection &&
        !SizingElement && !DragElement) {
        TElement* e = nullptr;
        int32_t pos = 0;
        GetNearestElement(Event->PageX, Event->PageY, e, pos);
        if (e) Selection->SetStartElement(e, pos);
    }
    if (fChanged) {
        fChanged = false;
        if (CalcStyle(Styles.get())) {
            fCacheReady = false;
            if (NeedRecalc) Recalc();
            Repaint();
        } else if (NeedRepaint)
            Repaint();
    } else if (NeedRepaint)
        Repaint();
}

void THtDocument::OnMouseMove(int32_t X, int32_t Y, TShiftState State) {
    if (!Flags.Contains(efDrawn)) return;
    // A move that fails leaves the document as it was: the pointer goes on moving.
    try {
        if (NeedRecalc) Recalc();
        fChanged = false;
        Cursor = X < 0 || Y < 0 ? int32_t(vcl::crDefault) : DefaultCursor;
        SetEventPoint(X, Y);
        const bool selecting = !(State.Contains(ssTouch) && TouchMarkerTracking == tmNone);
        const bool extend = selecting && State.Contains(ssLeft) && EnableSelection && Selection;
        // The old end is saved before it is cleared, so the comparison after the passes can tell
        // whether it moved and a repaint is due.
        TElement* oldEnd = extend ? Selection->EndElement() : nullptr;
        const int32_t oldEndPos = extend ? Selection->EndPos : 0;
        if (extend) Selection->SetEndElement(nullptr, 0);
        const int32_t px = Event->PageX, py = Event->PageY;
        if (DragElement)
            DragStep(X, Y, State);
        else if (TElement* s = SizingElement) {
            s->MouseMove(px, py, State, false, HtZIndexOf(s), false);
            if (SizingElement == s) s->RunImmediateEvent(u"resize");
        } else {
            // The passes visit what lies under the pointer and what was hovered before.
            HtUpdateHitBounds(this);
            ++fMoveStamp;
            fMoveChildren.clear();
            // Marks the elements hovered by the last move, and their ancestors, with the new
            // stamp. A walk stops at the first ancestor already marked, so for two hovered
            // siblings the shared ancestors are climbed once.
            for (TElement* e : fHoveredInMove)
                for (TElement* a = e; a && a->fHoverPathMove != fMoveStamp; a = a->GetParentElement())
                    a->fHoverPathMove = fMoveStamp;
            fHoveredInMove.clear();
            bool handled = false;
            for (auto z = fZList.rbegin(); z != fZList.rend(); ++z)
                if (MouseMove(px, py, State, handled, *z, false)) handled = true;
            if (extend) {
                TElement* e = nullptr;
                int32_t pos = 0;
                GetNearestElement(px, py, e, pos);
                if (e) Selection->SetEndElement(e, pos);
                if (Selection->EndElement() != oldEnd || Selection->EndPos != oldEndPos) NeedRepaint = true;
            }
        }
        RunElementEvents();
        if (!fChanged) {
            if (NeedRecalc) Recalc();
            if (NeedRepaint) {
                ResetCache();
                Repaint();
            }
        } else if (CalcStyle(Styles.get())) {
            if (NeedRecalc) Recalc();
            // The styles are marked as not calculated so that they are computed again after the
            // layout just made, and the layout is then repeated with them.
            if (NeedDoubleRecalc) {
                SetStyleCalculated(false);
                CalcStyle(Styles.get());
                Recalc();
                NeedDoubleRecalc = false;
            }
            Repaint();
        }
        // Repaint clears NeedRepaint unless painting is under way, so this catches a request still
        // pending when CalcStyle returned false.
        if (NeedRepaint) Repaint();
        if (SizingElement) Cursor = SizingPointtoCursor(SizingPointType);
        if (Control && Control->Cursor() != Cursor) Control->SetCursor(vcl::TCursor(Cursor));
    } catch (...) {
    }
}

void THtDocument::DragStep(int32_t X, int32_t Y, TShiftState State) {
    TElement* d = DragElement;
    d->MouseMove(Event->PageX, Event->PageY, State, false, HtZIndexOf(d), false);
    // Handling the move may have ended the drag, so it is checked again. The enter and leave
    // events are worked out only if there are listeners for them to reach.
    if (DragElement != d || !d->Flags.Contains(efDragMoved) || !ScriptAdapter() || !fEventListeners ||
        fEventListeners->Count() == 0)
        return;
    std::vector<TElement*> chain;
    // GetElementAt converts from viewport pixels itself, so it gets X and Y, not the page point.
    // The chain runs from the innermost element outward.
    for (TElement* e = GetElementAt(X, Y, u"*", UString()); e; e = e->GetParentElement()) chain.push_back(e);
    // Queues Event on E and each of its ancestors, E being the event's target.
    auto bubble = [&](TElement* E, const UString& Name) {
        Event->Target = E;
        for (TElement* a = E; a; a = a->GetParentElement()) AddElementEvent(a, Name, State);
    };
    // An element of the chain missing from the old list was entered; what the erasures leave in
    // the old list was left. When the pointer goes from a to b, both children of p, b gets
    // dragenter, p is erased, and a remains for dragleave.
    for (TElement* e : chain) {
        auto at = std::find(fDragOverList.begin(), fDragOverList.end(), e);
        if (at == fDragOverList.end())
            bubble(e, u"dragenter");
        else
            fDragOverList.erase(at);
    }
    // One dragleave starts at the innermost element left and reaches its ancestors by bubbling.
    if (!fDragOverList.empty()) bubble(fDragOverList.front(), u"dragleave");
    fDragOverList = std::move(chain);
}

void THtDocument::OnMouseWheel(TShiftState Shift, int32_t WheelDelta, const TPoint& MousePos) {
    SetEventPoint(MousePos.X, MousePos.Y);
    MouseWheel(Shift, WheelDelta, TPoint{Event->PageX, Event->PageY});
    RunElementEvents();
    if (NeedRepaint) Repaint();
}

TElement* THtDocument::GetElementAt(int32_t X, int32_t Y, const UString& ATag, const UString& AStyleClass) {
    const TPoint p = HtViewporttoDocumentPoint(this, X, Y);
    THtLineBlock* b = nullptr;
    GetLineBlockAt(float(p.X), float(p.Y), ATag, AStyleClass, b, false);
    return b ? b->E : nullptr;
}

void THtDocument::GetNearestElement(int32_t x, int32_t y, TElement*& E, int32_t& CharPos) {
    E = nullptr;
    CharPos = 0;
    THtLineBlock* b = nullptr;
    GetLineBlockAt(float(x), float(y), UString(), UString(), b, false);
    // A point over no block falls back to the first run. A block that is not a line element is
    // then narrowed to the nearest line block of its element.
    if (!b) b = FirstRun();
    if (b && !b->IsLineElement() && b->E) b = b->E->GetNearestLineBlockAt(float(x), float(y));
    if (!b || !b->E) return;
    TElement* be = b->E;
    // A childless table cell yields no element, while another childless line element is returned
    // at position 0.
    if (be->Count() == 0 && !be->IsText()) {
        if (HtIsCell(be)) return;
        if (b->IsLineElement()) {
            E = be;
            return;
        }
    }
    while (b && !b->IsLineElement()) b = b->NextVisible();
    // The loop has moved on to the next visible line element or run out, in which case E stays
    // null. Elements other than text keep position 0.
    if (!b || !b->E) return;
    if (TTextElement* t = AsText(b->E)) CharPos = t->NearestSpace(x, b);
    E = b->E;
}

}  // namespace qmt
