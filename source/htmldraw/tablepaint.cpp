// Painting a table: its background and border below the caption, every cell
// background of a row group before any cell content, the body section's
// border, the designer's insert marks; hit testing and the marks' pointer
// tracking.
#include "htmldraw.h"
#include <algorithm>
#include <cmath>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

bool Clips(TElementOverflow O) { return O == eoHidden || O == eoScroll || O == eoAuto; }

}  // namespace

void TTableElement::Draw(TFlow* Flow, int32_t ZIndex) {
    // The generic child painting passes over the sections: the table paints their rows.
    for (TElement* s : {THead, TBody, TFoot})
        if (s) s->Flags.Include(efDrawn);
    TElement::Draw(Flow, ZIndex);
}

void TTableElement::DrawBlock(TFlow* Flow, int32_t ZIndex) { DrawTable(Flow, ZIndex); }

void TTableElement::FillBackground() {
    // With no rows the range is 0 to -1 and nothing is filled. The rows' cells are filled before
    // the table's own background.
    if (DisplayOf(this) != dsTable) FillRowsBackground(0, fRowCount - 1);
    TElement::FillBackground();
}

void TTableElement::FillRowsBackground(int32_t FromRow, int32_t ToRow) {
    const bool paged = Document && Document->Paged;
    for (int32_t r = std::max(FromRow, 0); r <= std::min(ToRow, fRowCount - 1); ++r) {
        TTableRow* row = Row(r);
        // On screen, rows out of view are skipped; paged output fills the whole range it was
        // given. Cells displayed as anything but table cells are passed over.
        if (!row || row->Count() == 0 || (!paged && !row->InView())) continue;
        for (int32_t i = 0; i < row->Count(); ++i) {
            TElement* c = AsElement(row->GetNode(i));
            if (!c || DisplayOf(c) != dsTableCell) continue;
            if (c->BaseStyle() && !c->BaseStyle()->NoShadow()) c->DrawShadow();
            c->FillBackground();
        }
    }
}

void TTableCell::FillBackground() {
    TakeRowBackground();
    TElement::FillBackground();
}

namespace {

// The table's box, its caption when asked, the grid rows HeaderFrom ... HeaderTo and BodyFrom ... BodyTo with
// every cell background before any content, and the body section's border around those body rows.
void PaintTable(TTableElement* T, int32_t ZIndex, int32_t HeaderFrom, int32_t HeaderTo, int32_t BodyFrom,
                int32_t BodyTo, bool WithCaption) {
    const bool paged = T->Document->Paged;
    // The table's own box and the cell backgrounds belong to the pass of the table's z-index. The
    // rows are still drawn in every pass, so content on other levels gets its turn.
    const bool own = ZIndexOf(T) == ZIndex;
    TElement* caption = T->Caption;
    // Only a caption that is a direct child takes up height here. One that Prepare found inside a
    // section counts as 0 and is not drawn by this function.
    const float captionHeight =
        caption && caption->Parent() == T && DisplayOf(caption) != dsNone ? caption->OuterRect.Height() : 0;
    // The table's box starts below its caption.
    auto belowCaption = [&](auto Paint) {
        // The top is moved only while Paint runs, and Finally restores it even on an exception.
        // With a caption of 20, a box from 0 to 100 is painted from 20 to 100.
        T->BorderRect.Top += captionHeight;
        auto back = Finally([&] { T->BorderRect.Top -= captionHeight; });
        Paint();
    };
    if (own)
        belowCaption([&] {
            if (!T->BaseStyle()->NoShadow()) T->DrawShadow();
            if (T->Flags.Contains(efHasBackground)) T->FillBackground();
        });
    if (T->Count() > 0) {
        if (WithCaption && captionHeight > 0) caption->Draw(T->SelfFlow.get(), ZIndex);
        auto drawRows = [&](int32_t From, int32_t To) {
            if (From > To) return;
            // The whole range is filled before any row is drawn; otherwise the background of a
            // later cell could cover content that overflows from an earlier one.
            if (own) T->FillRowsBackground(From, To);
            for (int32_t r = From; r <= To; ++r)
                if (TTableRow* row = T->Row(r); row && (paged || row->InView()))
                    row->Draw(row->SelfFlow.get(), ZIndex);
        };
        drawRows(HeaderFrom, HeaderTo);
        drawRows(BodyFrom, BodyTo);
    }
    TElement* body = T->TBody;
    if (body && BodyFrom <= BodyTo && ZIndexOf(body) == ZIndex && body->Flags.Contains(efHasBorder)) {
        // The section's box is set to span the first to the last row painted, so on a page the
        // border encloses just that page's body rows. It needs at least one row, which the range
        // test ensures.
        body->BorderRect = T->Row(BodyFrom)->BorderRect;
        body->BorderRect.Bottom = T->Row(BodyTo)->BorderRect.Bottom;
        body->DrawBorder();
    }
    if (own && T->Flags.Contains(efHasBorder)) belowCaption([&] { T->DrawBorder(); });
}

}  // namespace

void TTableElement::DrawPagedTable(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    const int32_t h = HeaderCount();
    FirstRowtoPrint = std::max(0, FirstRowtoPrint);
    // FirstRowtoPrint and LastPageRow count body rows, while PaintTable takes grid rows. With 2
    // header rows, body rows 5 to 8 are painted as grid rows 7 to 10.
    const bool headerDue = HeaderRepeat && h > 0 && FirstHeaderRowtoPrint <= LastHeaderPageRow;
    const bool bodyDue = FirstRowtoPrint <= LastPageRow;
    if (!headerDue && !bodyDue) return;
    // Without a header due, the range 0 to -1 makes PaintTable skip it.
    const int32_t headerFrom = headerDue ? FirstHeaderRowtoPrint : 0, headerTo = headerDue ? LastHeaderPageRow : -1;
    PaintTable(this, ZIndex, headerFrom, headerTo, h + FirstRowtoPrint, h + LastPageRow, FirstRowtoPrint == 0);
    if (headerDue) {
        const bool allHeader = LastHeaderPageRow >= h - 1;
        // A header that began on an earlier page and ends here was too tall to repeat.
        if (!IsFirstPage() && FirstHeaderRowtoPrint > 0 && allHeader && LastHeaderRowFit) HeaderRepeat = false;
        if (LastHeaderRowFit)
            FirstHeaderRowtoPrint = HeaderRepeat && allHeader ? 0 : LastHeaderPageRow + 1;
        else
            FirstHeaderRowtoPrint = LastHeaderPageRow;  // a cut row goes on on the next page
        LastHeaderPrintedRow = std::max(-1, FirstHeaderRowtoPrint - 1);
    }
    // If body row 8 fitted, the next page starts at 9 and the last printed row is 8. If it was
    // cut, row 8 is drawn again on the next page and the last printed row is 7.
    FirstRowtoPrint = LastPageRowFit ? LastPageRow + 1 : LastPageRow;
    LastPrintedRow = std::max(-1, FirstRowtoPrint - 1);
}

void TTableElement::DrawTable(TFlow* Flow, int32_t ZIndex) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!Body || !G || !fStyle) return;
    const TBaseElementStyle& S = *fStyle;
    if (D->Paged) {
        DrawPagedTable(Flow, ZIndex);
        return;
    }
    // A box that clips its content and has no height can show nothing, so neither rows nor marks
    // are painted.
    if (S.Display() != dsTable && (Clips(S.OverflowX) || Clips(S.OverflowY)) && BorderRect.Height() == 0) return;
    const int32_t h = HeaderCount();
    PaintTable(this, ZIndex, 0, h - 1, h, fRowCount - 1, true);
    // The designer's insert marks: a ball with a plus and a line across the table.
    if (AddRowMark < 0 && AddColMark < 0) return;
    const uint32_t color = D->DesignerSelectionColor;
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    float x = 0, y = 0;
    bool row = false;
    if (AddRowMark >= 0 && fRowCount > 0) {
        // Mark n stands above row n, and a mark equal to the row count stands below the last row.
        // With 3 rows, mark 1 uses the top of row 1 and mark 3 the bottom of row 2.
        TTableRow* r = Row(std::min(AddRowMark, fRowCount - 1));
        x = sx + BorderRect.Left;
        y = r->GetSurfaceTop() + (AddRowMark >= fRowCount ? r->OuterRect.Bottom : r->OuterRect.Top);
        row = true;
    } else if (AddColMark >= 0) {
        x = sx + BorderRect.Left + ColPos(AddColMark, 1);
        y = sy + BorderRect.Top - 8;
    } else
        return;
    THtPen* pen = D->Surface->GetPen(color);
    pen->SetWidth(2);
    if (row)
        G->DrawLine(pen, x, y, x + BorderRect.Width(), y);
    else
        G->DrawLine(pen, x, y, x, sy + BorderRect.Bottom);
    G->FillEllipse(D->Surface->GetBrush(color), x - 8, y - 8, 16, 16);
    THtPen* white = D->Surface->GetPen(0xFFFFFFFF);
    white->SetWidth(3);
    G->DrawLine(white, x - 5, y, x + 5, y);
    G->DrawLine(white, x, y - 5, x, y + 5);
    white->SetWidth(1);
}

// --- Pointer

bool TTableElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    if (!fStyle || DisplayOf(this) == dsNone) return false;
    // With Outside set, only absolute, fixed or running tables can be hit.
    if (Outside) {
        const TElementPosition p = PositionOf(this);
        if (p != epAbsolute && p != epFixed && p != epRunning) return false;
    }
    const float x = X - GetRealLeft(), y = Y - GetRealTop();
    // The right and bottom edges are excluded, so a point on the border between two touching boxes
    // hits only one of them.
    return x >= BorderRect.Left && x < BorderRect.Right && y >= BorderRect.Top && y < BorderRect.Bottom;
}

bool TTableElement::MouseMove(int32_t AX, int32_t AY, TShiftState Shift, bool Handled, int32_t ZIndex,
                              bool Outside) {
    const bool result = TElement::MouseMove(AX, AY, Shift, Handled, ZIndex, Outside);
    THtDocument* D = Document;
    if (!D || !fStyle || Outside) return result;
    const float X = float(AX), Y = float(AY);
    const float left = GetRealLeft(), top = GetRealTop();
    const float x = X - left, y = Y - top;
    // The extra 20 to the left and 10 above let the pointer reach the zones of the insert marks,
    // which lie partly outside the table's box.
    const bool inX = fStyle->OverflowX == eoVisible || (x >= BorderRect.Left - 20 && x < BorderRect.Right);
    const bool inY = fStyle->OverflowY == eoVisible || (y >= BorderRect.Top - 10 && y < BorderRect.Bottom);
    if (!inX || !inY) return result;
    // The old marks are kept for comparison, so a repaint is requested only when a mark has really
    // changed.
    const int32_t oldRow = AddRowMark, oldCol = AddColMark;
    AddRowMark = AddColMark = -1;
    const bool button = Shift.Contains(ssLeft) || Shift.Contains(ssRight) || Shift.Contains(ssMiddle);
    if (D->DesignerGrid && !button) {
        const float b = float(Round32(left + BorderRect.Left));
        if (X >= b - 20 && X <= b + 8) {
            const float first = fRowCount > 0 ? Row(0)->GetRealTop() + Row(0)->OuterRect.Top : top + InnerRect().Top;
            if (Y >= first - 2 && Y <= first + 10)
                AddRowMark = 0;
            else
                for (int32_t r = 0; r < fRowCount; ++r) {
                    const float bottom = float(Round32(Row(r)->GetRealTop() + Row(r)->OuterRect.Bottom));
                    // The first row whose bottom edge lies within 10 of the pointer wins. With
                    // bottoms at 50 and 58 and the pointer at 55, row 0 matches and the mark is 1.
                    if (std::fabs(bottom - Y) <= 10) {
                        AddRowMark = r + 1;
                        break;
                    }
                }
        }
        const float tableTop = float(Round32(top + BorderRect.Top));
        // Column marks are tried only when no row mark was found, so at most one kind is active.
        // The loop includes fColCount itself, the place behind the last column.
        if (AddRowMark < 0 && Y >= tableTop - 10 && Y <= tableTop)
            for (int32_t i = 0; i <= fColCount; ++i)
                if (std::fabs(ColPos(i, 1) + b - X) <= 8) {
                    AddColMark = i;
                    break;
                }
    }
    if (AddRowMark != oldRow || AddColMark != oldCol) D->NeedRepaint = true;
    return result;
}

void TTableElement::MouseDown(int32_t X, int32_t Y, bool Down, bool& Ignore, int32_t ZIndex, TShiftState Shift,
                              bool Outside) {
    TElement::MouseDown(X, Y, Down, Ignore, ZIndex, Shift, Outside);
    // The editor inserts at the mark of the table made active.
    if (!Down && Document && ZIndex == ZIndexOf(this) && (AddRowMark >= 0 || AddColMark >= 0))
        Document->ActiveTable = this;
}

}  // namespace qmt
