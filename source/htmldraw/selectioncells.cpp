// Cell mode of the selection: a rectangle of table cells. The row and
// column numbers come from the table grid.
#include "htmldraw/internal.h"

namespace qmt {

namespace {

// Keeps the selection's ends on table cells and answers which cells lie in the rectangle between
// them. UpdateCellMode is called from UpdateSelection whenever an end is set; it may replace the
// ends by cells and sets CellMode and SingleTable. The other methods read those flags and the
// ordered ends, and use row and column numbers from the table.
TTableCell* CellIn(const TElement* E) { return dynamic_cast<TTableCell*>(const_cast<TElement*>(E)); }

TTableElement* TableOfCell(const TElement* E) {
    const TTableCell* c = CellIn(E);
    return c ? c->Table() : nullptr;
}

// The cell of table T that holds E (E itself when it is one); nil when none does.
TTableCell* EnclosingCell(TElement* E, const TTableElement* T) {
    for (THtNode* n = E; n; n = n->Parent())
        if (TTableCell* c = dynamic_cast<TTableCell*>(n); c && c->Table() == T) return c;
    return nullptr;
}

// The last grid column a cell covers: column 2 with a span of 3 gives 4.
int32_t LastColOf(const TTableCell* C) { return C->Col() + C->ColSpan() - 1; }

}  // namespace

// Returns true when it has settled the mode itself, and UpdateSelection then leaves the flags
// alone.
bool TDocSelection::UpdateCellMode() {
    TElement* a = HtCellOf(fStartElement);
    TElement* b = HtCellOf(fEndElement);
    if (a && b && a != b) {
        // A cell of a nested table counts as the outer table's cell around it.
        TTableElement* ta = TableOfCell(a);
        TTableElement* tb = TableOfCell(b);
        if (ta && tb && ta != tb) {
            if (HtInside(tb, ta)) {
                if (TTableCell* c = EnclosingCell(b, ta)) b = c;
            } else if (HtInside(ta, tb)) {
                if (TTableCell* c = EnclosingCell(a, tb)) a = c;
            }
        }
        CellMode = true;
        // The fields are set directly, because the setters would call back into this method.
        fStartElement = a;
        fEndElement = b;
        SingleTable = TableOfCell(a) && TableOfCell(a) == TableOfCell(b);
        StartPos = 0;
        EndPos = 1;
        return true;
    }
    // Once in cell mode, going back to a single cell selects that whole cell instead of returning
    // to a text selection.
    if (a && a == b && CellMode) {
        fStartElement = fEndElement = a;
        SingleTable = true;
        StartPos = 0;
        EndPos = 1;
        return true;
    }
    if (!a && b)
        if (const TTableCell* c = CellIn(b); c && c->GetNextCell() && FullSelected(c->GetNextCell())) {
            CellMode = true;
            return true;
        }
    return false;
}

bool TDocSelection::InCellRectangle(const TElement* X) const {
    const TTableCell* s = CellIn(RealStartElement());
    const TTableCell* e = CellIn(RealEndElement());
    if (!s || !e || !X) return false;
    if (X->Index < s->Index || (X->Index > e->Index && !HtInside(X, e))) return false;
    // Content of a nested table is judged by the cell of the end's table that surrounds it.
    const TTableCell* c = EnclosingCell(const_cast<TElement*>(X), e->Table());
    if (!c) return false;
    // The corners may lie either way round: from row 1, column 3 to row 2, column 1 gives rows 1
    // to 2 and columns 1 to 3.
    const int32_t r0 = std::min(s->Row(), e->Row()), r1 = std::max(s->Row(), e->Row());
    const int32_t c0 = std::min<int32_t>(s->Col(), e->Col()), c1 = std::max(LastColOf(s), LastColOf(e));
    return r0 <= c->Row() && c->Row() <= r1 && c0 <= c->Col() && c->Col() <= c1;
}

// A cell in the table of either end counts as top; a cell elsewhere does so unless its table is
// nested inside one of those tables.
bool TDocSelection::IsTopSelectedCell(const TElement* E) const {
    if (!CellMode || Empty() || !CellIn(E)) return false;
    const TTableElement* t = TableOfCell(E);
    const TTableElement* ts = TableOfCell(RealStartElement());
    const TTableElement* te = TableOfCell(RealEndElement());
    if (t == ts || t == te) return true;
    return !(ts && HtInside(t, ts)) && !(te && HtInside(t, te));
}

TElement* TDocSelection::FirstCell() const {
    if (Empty()) return nullptr;
    TElement* e = RealEndElement();
    for (TElement* x = RealStartElement(); x && x != e; x = x->NextElement())
        if (HtIsCell(x)) return x;
    // The loop stops before the end element, so that one is tested here.
    return HtIsCell(e) ? e : nullptr;
}

TElement* TDocSelection::LastCell() const {
    TTableCell* c = CellIn(FirstCell());
    if (!c) return nullptr;
    const int64_t end = RealEndElement()->Index;
    // Steps from cell to cell and stops before one whose key lies past the end.
    while (c->Index < end) {
        TTableCell* n = c->GetNextCell();
        if (!n || n->Index > end) break;
        c = n;
    }
    return c;
}

// Gives 0 unless both ends are cells of one table; rows 1 to 3 give 3.
int32_t TDocSelection::SelectedRows() const {
    const TTableCell* s = CellIn(RealStartElement());
    const TTableCell* e = CellIn(RealEndElement());
    if (!CellMode || !SingleTable || !s || !e) return 0;
    return e->Row() - s->Row() + 1;
}

int32_t TDocSelection::SelectedCols() const {
    const TTableCell* s = CellIn(RealStartElement());
    const TTableCell* e = CellIn(RealEndElement());
    if (!CellMode || !SingleTable || !s || !e) return 0;
    return s == e ? 1 : LastColOf(e) - s->Col() + 1;
}

}  // namespace qmt
