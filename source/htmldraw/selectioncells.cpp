// Cell mode of the selection: a rectangle of table cells. The row and
// column numbers come from the table grid; until a table has one, no
// selection switches to cell mode and these answer "no cells".
#include "htmldraw/internal.h"

namespace qmt {

bool TDocSelection::UpdateCellMode() { return false; }

bool TDocSelection::IsTopSelectedCell(const TElement* E) const {
    (void)E;
    return false;
}

TElement* TDocSelection::FirstCell() const {
    if (Empty()) return nullptr;
    TElement* e = RealEndElement();
    for (TElement* x = RealStartElement(); x && x != e; x = x->NextElement())
        if (HtIsCell(x)) return x;
    return HtIsCell(e) ? e : nullptr;
}

TElement* TDocSelection::LastCell() const { return nullptr; }

int32_t TDocSelection::SelectedRows() const { return 0; }

int32_t TDocSelection::SelectedCols() const { return 0; }

}  // namespace qmt
