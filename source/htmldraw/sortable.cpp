// Dropping a dragged element into a "sortable" list: it moves to the place
// under the pointer, and every item that moved is offset back to where it
// was, so that transitions on left and top slide it to its new place.
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// An item and its document position before the move; for the dragged item, the place where it was
// let go.
struct TSortedItem {
    TElement* E = nullptr;
    TPoint Old;
};

}  // namespace

// Positions must be recorded before the tree changes, and compared after Recalc has laid it out
// anew.
void TElement::ProcessSortable(int32_t X, int32_t Y) {
    THtDocument* D = Document;
    TElement* c = AsElement(Container);
    if (!D || !fStyle || !c || c == this) return;
    std::vector<TSortedItem> items;
    auto record = [&](TElement* List) {
        for (int32_t i = 0; i < List->Count(); ++i) {
            TElement* e = AsElement(List->GetNode(i));
            // Items are the children with the dragged element's tag.
            if (!e || e->Tag() != fTag || !e->fStyle) continue;
            TPoint p = e->ClienttoDocument(TPoint{0, 0});
            if (e == this) p = TPoint{p.X + Round32(D->DragX), p.Y + Round32(D->DragY)};
            items.push_back(TSortedItem{e, p});
        }
    };
    record(c);
    Flags.Exclude(efDrag);
    THtLineBlock* at = nullptr;
    D->GetLineBlockAt(float(X), float(Y), UString(), u"sortable", at, false);
    TElement* t = at ? at->E : nullptr;
    // A list inside the dragged element is no place to drop it: it cannot hold itself.
    if (t == this || (t && HtInside(t, this))) t = nullptr;
    // The own list is already recorded; another list's items are added because they make room.
    // With no list found, the element stays in its own.
    if (t && t != c)
        record(t);
    else
        t = c;

    const float scrollX = t->fOverflow ? float(t->fOverflow->HOffset()) : 0;
    const float scrollY = t->fOverflow ? float(t->fOverflow->VOffset()) : 0;
    // x and y are the dragged box's corner in the target list's scrolled content.
    const float x = GetRealLeft() + OuterRect.Left + float(HtOffsetPx(fStyle->Left)) + D->DragX - t->GetRealLeft() -
                    t->OuterRect.Left + scrollX;
    const float y = GetRealTop() + OuterRect.Top + float(HtOffsetPx(fStyle->Top)) + D->DragY - t->GetRealTop() -
                    t->OuterRect.Top + scrollY;
    TElement* e = nullptr;
    if (TFlow* f = t->SelfFlow.get(); f && f->LineCount() > 0) {
        // Picks the line whose top is nearest: for tops 0, 20 and 40, y 27 picks 20. Empty lines
        // after the first are passed over, and a tie keeps the earlier one.
        int32_t best = 0;
        for (int32_t i = 1; i < f->LineCount(); ++i) {
            const TLineInfo& l = *f->GetLine(i);
            if (l.Height > 0 && std::fabs(l.Y - y) < std::fabs(f->GetLine(best)->Y - y)) best = i;
        }
        e = f->GetLineElement(best, x);
    }
    if (e && e != this) {
        if (TElement* p = e->GetParentElement()) {
            const float right = e->GetRealLeft() + e->OuterRect.Left + e->CalcWidth();
            // Within its own list the element goes after an item that ends before its centre: at x
            // 100 and 60 wide, after one ending at 120, before one ending at 140.
            if (t == c && right <= x + CalcWidth() / 2)
                p->InsertAfter(e, this);
            else
                p->InsertBefore(e, this);
        }
    } else if (!e && !HtInside(this, t))
        t->Add(this);

    D->Recalc();
    for (const TSortedItem& i : items) {
        TBaseElementStyle* s = i.E->fStyle;
        if (!s) continue;
        const TPoint now = i.E->ClienttoDocument(TPoint{0, 0});
        const int32_t left = HtOffsetPx(s->Left), top = HtOffsetPx(s->Top);
        // An item moved from 100 to 160 gets left -60, which puts it back where it was, while the
        // added rule names 0 as the value to reach.
        if (now.X != i.Old.X || left != 0) {
            s->Left.SetPixels(left + i.Old.X - now.X);
            i.E->AddCSS(u"left: 0;");
        } else
            s->Left.SetPixels(0);
        if (now.Y != i.Old.Y || top != 0) {
            s->Top.SetPixels(top + i.Old.Y - now.Y);
            i.E->AddCSS(u"top: 0;");
        } else
            s->Top.SetPixels(0);
    }
    // The restyle compares the offsets written above with the rules' 0, and so starts the
    // transitions.
    D->SetStyleCalculated(false);
    D->CalcStyle(D->Styles.get());
}

}  // namespace qmt
