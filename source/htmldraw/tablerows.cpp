// Table rows: the cells placed from the column positions under separate or
// collapsed borders, row heights with row spans, hit testing and vertical
// resizing of rows.
#include "htmldraw.h"
#include <algorithm>
#include <cmath>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// Lays out a table's rows in two passes. CalcLayout gives the cells their left and right edges and
// finds the height the row needs by itself, keeping the needs of row-spanning cells apart in
// SpanHeight and MaxRowSpan. UpdateRowSpanHeight reads these, so it must run later; it spreads
// what a spanning cell lacks over the rows it covers. UpdateHeight then stretches the cells to the
// final heights. SpanBottom uses MaxRowSpan again, so that view and hit tests reach down to the
// end of the spanning cells.
bool TTableRow::CalcLayout() {
    if (!fStyle) return true;
    const TBaseElementStyle& S = *fStyle;
    if (S.Display() == dsNone) {
        InnerHeight = 0;
        return true;
    }
    // Without a table there are no column positions to place cells by, so the row is laid out as a
    // plain element.
    if (!Table) return TElement::CalcLayout();
    TTableElement* t = Table;
    LeftDelta = BorderFW(&S, 3) + LayoutFPx(S.Margin[3]) + LayoutFPx(S.Padding[3]);
    TopDelta = BorderFW(&S, 0) + LayoutFPx(S.Margin[0]) + LayoutFPx(S.Padding[0]);
    MaxContentHeight = 0;
    SpanHeight = 0;
    MaxRowSpan = 0;
    const bool collapsed = t->fBorderCollapse;
    const float T = collapsed ? t->TableBorder(0) : 0, L = collapsed ? t->TableBorder(3) : 0,
                R = collapsed ? t->TableBorder(1) : 0;
    bool result = true, any = false;
    for (int32_t i = 0; i < Count(); ++i) {
        TTableCell* c = ShownCell(GetNode(i));
        if (!c) continue;
        const TBaseElementStyle* cs = c->BaseStyle();
        const float tb = BorderFW(cs, 0), rb = BorderFW(cs, 1), bb = BorderFW(cs, 2), lb = BorderFW(cs, 3);
        float left = t->ColPos(c->fCol, c->fColSpan);
        float right = left + t->ColWidth(c->fCol, c->fColSpan);
        float top = 0;
        if (collapsed) {
            // Neighbours share a border line: each takes half of it, the table's edge the whole.
            if (c->fCol > 0)
                left -= lb / 2;
            else
                left = -std::min(L, lb);
            if (c->fCol + c->fColSpan < t->ColCount())
                right += rb / 2;
            else
                right += std::min(R, rb);
            top = Row > 0 ? -tb / 2 : -std::min(tb, T);
        }
        c->InnerWidth = std::max(right - left - float(c->InnerDeltaX()) - lb - rb, 0.0f);
        // The height is carried over from before and is provisional: UpdateHeight sets the final
        // top and bottom.
        c->OuterRect = TRectF{left, top, right, top + c->OuterRect.Height()};
        c->BorderRect = c->OuterRect;
        c->SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
        c->InnerHeight = 0;
        const bool placed = c->CalcLayout();
        // One placed cell is enough for success. The first cell replaces the initial true, which
        // thus stands only for a row with no shown cells.
        result = any ? result || placed : placed;
        any = true;
        const float inner = float(c->InnerDeltaY()) + c->InnerHeight;
        // Since top is negative when collapsed, only the part of the top border inside the row
        // counts. With inner 20 and borders of 2, a row below the first needs 20 + 2 - 1 + 1 = 22,
        // against 24 with separate borders.
        const float h = collapsed ? inner + tb + top + bb / 2 : tb + inner + bb;
        // A spanning cell must not stretch its first row alone, so its height stays out of
        // MaxContentHeight.
        if (c->fRowSpan > 1) {
            SpanHeight = std::max(SpanHeight, h);
            MaxRowSpan = std::max(MaxRowSpan, c->fRowSpan);
        } else
            MaxContentHeight = std::max(MaxContentHeight, h);
        // The white space between cells takes no room.
        if (THtLineBlock* b = c->FirstRun())
            for (THtLineBlock* n = HtNextInChain(b); n && n->Flags.Contains(trfSpace); n = HtNextInChain(n))
                n->Flags.Include(trfHidden);
    }
    InnerHeight = S.Height.GetAuto() ? MaxContentHeight : std::max(MaxContentHeight, float(LayoutPx(S.Height)));
    // FUserHeight comes after the clamp: it can lift the row above MaxHeight, but cannot make it
    // lower than the clamped height.
    InnerHeight = std::max(ClampSize(InnerHeight, MinHeight, MaxHeight), float(FUserHeight));
    InnerWidth = t->InnerWidth;
    OuterRect.Right = OuterRect.Left + InnerWidth;
    OuterRect.Bottom = OuterRect.Top + InnerHeight;
    CalcRects();
    return result;
}

// Cell rectangles are relative to the row's top. A spanning cell takes its bottom from RowHeight,
// so the rows it covers need their final heights before this is called.
void TTableRow::UpdateHeight(float NewHeight) {
    OuterRect.Bottom = OuterRect.Top + NewHeight;
    CalcRects();
    if (SelfFlow) SelfFlow->ContentRect = TRectF{0, 0, BorderRect.Width(), BorderRect.Height()};
    TTableElement* t = Table;
    if (!t) return;
    const bool collapsed = t->fBorderCollapse;
    const bool paged = Document && Document->Paged;
    const int32_t lastRow = paged ? t->LastPageRow : t->RowCount() - 1;
    TTableRow* above = Row > 0 ? t->Row(Row - 1) : nullptr;
    for (int32_t i = 0; i < Count(); ++i) {
        TTableCell* c = ShownCell(GetNode(i));
        if (!c || DisplayOf(c) != dsTableCell) continue;
        int32_t span = c->fRowSpan;
        // A span is cut at the last row of the page: from row 4 with span 3 and LastPageRow 5,
        // min(3, 2) leaves 2 rows. The lower bound of 1 keeps the cell's own row.
        if (paged) span = std::max(1, std::min(span, t->LastPageRow - Row + 1));
        const TBaseElementStyle* cs = c->BaseStyle();
        const float tb = BorderFW(cs, 0), bb = BorderFW(cs, 2);
        float top = 0, bottom = t->RowHeight(Row, span);
        if (collapsed) {
            if (Row > 0) {
                const TTableCell* up = above ? above->Cells(c->fCol) : nullptr;
                const float upper = up ? BorderFW(up->BaseStyle(), 2) : tb;
                // This equals upper / 2 - tb, so the lower edge of the top border falls at upper /
                // 2, as far as the cell above reaches down. With tb 2 and upper 4 the top is 0;
                // with both 2 it is -1.
                top = -tb / 2 + (upper - tb) / 2;
            } else
                top = -std::min(tb, t->TableBorder(0));
            // The test uses the last row the span covers, not the cell's own row, as that one
            // decides whether the cell meets the table's bottom border.
            bottom += Row + span - 1 >= lastRow ? std::min(t->TableBorder(2), bb) : bb / 2;
        }
        c->OuterRect.Top = top;
        c->OuterRect.Bottom = bottom;
        c->CalcRects();
        c->UpdateVAlign();
        if (c->SelfFlow) c->SelfFlow->ContentRect = TRectF{0, 0, c->OuterRect.Width(), c->OuterRect.Height()};
    }
}

float TTableRow::SpanBottom() const {
    float b = OuterRect.Bottom;
    if (Table && MaxRowSpan > 1) b = OuterRect.Top + Table->RowHeight(Row, MaxRowSpan);
    return b;
}

bool TTableRow::InView() {
    if (!Document || !fStyle) return true;
    TRectF r = BorderRect;
    // A row scrolled out at the top still counts as in view while one of its spanning cells
    // reaches into it.
    r.Bottom = std::max(r.Bottom, SpanBottom());
    return RectInView(Moved(r, GetSurfaceLeft(), GetSurfaceTop()));
}

bool TTableRow::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    // While a size is being dragged the row claims every point, even those outside its rectangle.
    if (Flags.Contains(efHSizeTracking) || Flags.Contains(efVSizeTracking)) return true;
    if (!fStyle || DisplayOf(this) == dsNone) return false;
    TRectF r = OuterRect;
    r.Bottom = std::max(r.Bottom, SpanBottom());
    const float x = X - GetRealLeft(), y = Y - GetRealTop();
    // Right and bottom edges are excluded, so a point on the line between two touching rectangles
    // belongs to one of them only.
    if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
    if (SelfOnly) return true;
    // The row alone never counts: one of its cells must be hit.
    for (int32_t i = 0; i < Count(); ++i)
        if (TElement* c = AsElement(GetNode(i)); c && !c->IsText() && c->HitTest(X, Y, SelfOnly, Outside)) return true;
    return false;
}

// This is only a veto: it refuses solely within 5 pixels of the row's bottom edge, where the cell
// at X spans several rows and so does not end there. Any other point gets true, even one far from
// the edge.
bool TTableRow::AllowVSizing(float X, float Y) {
    const float x = X - GetRealLeft(), y = Y - GetRealTop();
    if (std::fabs(y - BorderRect.Bottom) > 5 || x < BorderRect.Left || x >= BorderRect.Right) return true;
    for (int32_t i = 0; i < Count(); ++i)
        if (TTableCell* c = ShownCell(GetNode(i)); c && x >= c->OuterRect.Left && x < c->OuterRect.Right)
            return c->fRowSpan < 2;
    return true;
}

void TTableRow::BeginSizing(bool Horizontal, bool Vertical, float X, float Y) {
    if (AllowVSizing(X, Y)) TElement::BeginSizing(Horizontal, Vertical, X, Y);
}

bool TTableRow::MouseMove(int32_t X, int32_t Y, TShiftState State, bool Handled, int32_t ZIndex, bool Outside) {
    // The base class goes first, so that the cursor reset below has the last word where
    // BeginSizing would refuse the drag.
    const bool r = TElement::MouseMove(X, Y, State, Handled, ZIndex, Outside);
    if (Document && Document->EnableResize && fStyle && (fStyle->Resize == erBoth || fStyle->Resize == erVertical) &&
        !AllowVSizing(float(X), float(Y)))
        Document->Cursor = Document->DefaultCursor;
    return r;
}

void TTableRow::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    // Every cell of a row on the page prints: each keeps its own window of lines.
    if (SelfFlow) {
        // The print window is opened to the whole flow before the base class draws; a window left
        // from an earlier draw would hold back cells.
        SelfFlow->FirstNonPrintedBlock = SelfFlow->FirstBlocktoPrint = SelfFlow->FirstBlock;
        SelfFlow->LastBlocktoPrint = nullptr;
    }
    TElement::DrawInnerElements(Flow, ZIndex);
}

// --- Heights of rows

float TTableElement::RowHeight(int32_t Index, int32_t Count) const {
    const int32_t from = std::max(Index, 0), to = std::min(fRowCount, Index + Count);
    if (to <= from) return 0;
    // Each offset step includes the spacing after its row, so one spacing too many is taken off.
    // Rows of 20 and 30 with spacing 2 give 54 - 2 = 52, and the loop below counts the same way.
    // The offsets are used only if there is one more of them than rows.
    if (fRowOffsets.size() == size_t(fRowCount) + 1)
        return float(fRowOffsets[size_t(to)] - fRowOffsets[size_t(from)]) - float(VCellSpacing);
    float h = 0;
    for (int32_t i = from; i < to; ++i)
        if (const TTableRow* r = Row(i)) h += r->OuterRect.Height() + float(VCellSpacing);
    return h - float(VCellSpacing);
}

void TTableElement::UpdateRowSpanHeight(int32_t Index) {
    TTableRow* row = Row(Index);
    if (!row || row->MaxRowSpan < 2 || row->OuterRect.Height() > row->SpanHeight) return;
    const int32_t last = std::min(fRowCount - 1, Index + row->MaxRowSpan - 1);
    const int32_t n = last - Index + 1;
    // Measured as the cell gets it: the rows and the spacings between them.
    float missing = row->SpanHeight - RowHeight(Index, n);
    if (!(missing > 0)) return;
    // Whole pixels for each row: 10 missing over 3 rows gives a share of 3, so the rows grow by 3,
    // 3 and 4.
    const float share = float(Round(double(missing / float(n))));
    for (int32_t i = Index; i <= last && missing > 0; ++i) {
        TTableRow* r = Row(i);
        if (!r) break;
        // The last row takes what rounding left over.
        const float g = i == last ? float(Ceil(double(missing))) : float(Round(double(std::min(missing, share))));
        // Only this row's height grows; the rows below keep their tops here and have to be moved
        // down afterwards.
        r->OuterRect.Bottom += g;
        r->CalcRects();
        missing -= i == last ? g : share;
    }
}

// Unlike the sharing for spans, the parts are not rounded: 10 over 4 rows adds 2.5 to each. Taking
// the smaller of part and remaining keeps float error from handing out more than Extra.
void TTableElement::GrowRows(int32_t FromRow, int32_t ToRow, float Extra) {
    const int32_t n = ToRow - FromRow + 1;
    if (n <= 0 || !(Extra > 0)) return;
    const float part = Extra / float(n);
    float remaining = Extra;
    for (int32_t i = FromRow; i <= ToRow; ++i) {
        TTableRow* r = Row(i);
        if (!r) break;
        r->OuterRect.Bottom += std::min(part, remaining);
        r->CalcRects();
        remaining -= part;
        if (remaining < 0) break;
    }
}

int32_t TTableElement::HeaderHeight() const {
    const int32_t h = HeaderCount();
    if (h == 0) return 0;
    // Relies on the header rows being the first in the table's numbering, and on their tops and
    // bottoms being set already.
    return Round32(Row(h - 1)->OuterRect.Bottom - Row(0)->OuterRect.Top) - (fBorderCollapse ? 1 : 0);
}

bool TTableElement::PrintFullRow(int32_t Index) const {
    const TTableRow* r = Row(Index);
    if (!r || !Document) return false;
    const float h = r->OuterRect.Height();
    const bool avoid = r->BaseStyle() && r->BaseStyle()->PageBreakInside == pbAvoid;
    // With a page height of 1000, a row of 90 qualifies by itself and one of 300 only through
    // pbAvoid. Neither does if it is higher than PageBottom().
    return (h < float(Document->PageHeightPixels) / 10 || avoid) && PageBottom() >= h;
}

}  // namespace qmt
