// Table layout: the column widths, the caption, the rows laid out and grown
// for row spans and a given height, then stacked with the vertical spacing.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

void TTableElement::BeforeCalcLayout() {
    TElement::BeforeCalcLayout();
    FirstRowtoPrint = 0;
    LastPrintedRow = -1;
    FirstHeaderRowtoPrint = 0;
    LastHeaderPrintedRow = -1;
    LastHeaderPageRow = 0;
    HeaderRepeat = true;
}

bool TTableElement::CalcLayout() {
    FirstRowtoPrint = std::max(0, FirstRowtoPrint);
    const bool paged = Document && Document->Paged;
    if (paged) {
        FirstRowtoPrint = LastPrintedRow + 1;
        FirstHeaderRowtoPrint = LastHeaderPrintedRow + 1;
    }
    if (!fStyle) return true;
    const TBaseElementStyle& S = *fStyle;
    if (S.Display() == dsNone) return true;
    CheckPrepared();
    if (!Columns || Columns->Count() != fColCount) CreateColumns();
    CalcSizeFlags(false);
    LeftDelta = BorderFW(&S, 3) + LayoutFPx(S.Margin[3]) + LayoutFPx(S.Padding[3]);
    TopDelta = BorderFW(&S, 0) + LayoutFPx(S.Margin[0]) + LayoutFPx(S.Padding[0]);
    THtLineBlock* b0 = FirstRun();
    if (b0) MoveOuterRect(this, b0->Left, b0->Top);
    CalcMinMax();
    if (CalcInnerWidth(HorizontalDeltas(this))) SizeFlags.Include(sfDefiniteWidth);
    CalcTableColumns();
    const float dx = float(InnerDeltaX()) + float(OuterDeltaX()), dy = float(InnerDeltaY()) + float(OuterDeltaY());
    OuterRect.Right = LayoutSize(double(OuterRect.Left) + InnerWidth + dx);
    OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + InnerHeight + dy);

    float captionHeight = 0;
    if (Caption && Caption->Parent() == this && DisplayOf(Caption) != dsNone) {
        if (THtLineBlock* cb = Caption->FirstRun()) cb->Left = cb->Top = 0;
        MoveOuterRect(Caption, 0, 0);
        Caption->CalcLayout();
        captionHeight = Caption->OuterRect.Height();
    }
    // The sections hold the rows at the table's content origin.
    for (TElement* sec : {THead, TBody, TFoot})
        if (sec) {
            sec->OuterRect = sec->BorderRect = TRectF{0, 0, InnerWidth, 0};
            sec->LeftDelta = sec->TopDelta = sec->VDelta = 0;
        }
    const int32_t h = HeaderCount();
    fRowOffsets.clear();
    // The rows on this page: in paged output the header rows that repeat or go on, and the body rows from
    // the first one not yet printed.
    auto due = [&](int32_t R) {
        if (R >= h) return R - h >= FirstRowtoPrint;
        return !paged || (HeaderRepeat && R >= FirstHeaderRowtoPrint && R <= LastHeaderPageRow);
    };
    if (paged)
        LayoutPagedRows(captionHeight);
    else {
        LastPageRow = fRowCount - 1;
        for (int32_t r = 0; r <= LastPageRow; ++r)
            if (due(r)) {
                TTableRow* row = Row(r);
                MoveOuterRect(row, 0, 0);
                row->CalcLayout();
            }
        for (int32_t r = 0; r <= LastPageRow; ++r) UpdateRowSpanHeight(r);
    }
    if (SizeFlags.Contains(sfDefiniteHeight) && S.OverflowY == eoVisible && LastPageRow >= 0) {
        const float rows = RowHeight(0, LastPageRow + 1);
        const float saved = InnerHeight;
        CalcInnerHeight();
        const float given = InnerHeight;
        InnerHeight = saved;
        if (rows < given) GrowRows(0, LastPageRow, given - rows);
    }
    // The heights are final: the spans of rows read them from running sums.
    fRowOffsets.assign(size_t(fRowCount) + 1, 0);
    for (int32_t r = 0; r < fRowCount; ++r)
        fRowOffsets[size_t(r) + 1] = fRowOffsets[size_t(r)] + Row(r)->OuterRect.Height() + float(VCellSpacing);
    float y = captionHeight + (fBorderCollapse ? 0 : float(VCellSpacing));
    for (int32_t r = 0; r <= LastPageRow; ++r) {
        if (!due(r)) continue;
        TTableRow* row = Row(r);
        const float height = row->OuterRect.Height();
        MoveOuterRect(row, 0, y);
        row->UpdateHeight(height);
        y += height + float(VCellSpacing);
    }
    fRowOffsets.clear();
    InnerHeight = y + float(VCellSpacing);
    ContentWidth = InnerWidth;
    ContentHeight = InnerHeight;
    if ((S.OverflowY == eoHidden || S.OverflowY == eoScroll || S.OverflowY == eoAuto) && !S.Height.GetAuto() &&
        S.Display() == dsBlock) {
        const float content = InnerHeight;
        CalcInnerHeight();
        InnerHeight = std::min(content, InnerHeight);
    }
    for (TElement* sec : {THead, TBody, TFoot})
        if (sec) sec->OuterRect.Bottom = sec->BorderRect.Bottom = InnerHeight;
    OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + InnerHeight + dy);
    if (b0) {
        b0->Width = OuterRect.Width();
        b0->Height = b0->Ascent = OuterRect.Height();
    }
    CalcRects();
    if (fBorderCollapse) BorderRect.Right -= TableBorder(1) / 2;
    LastPageRow -= h;
    if (SelfFlow) {
        SelfFlow->FirstBlocktoPrint = SelfFlow->FirstBlock;
        SelfFlow->LastBlocktoPrint = nullptr;
        SelfFlow->ContentRect = TRectF{0, 0, OuterRect.Width(), OuterRect.Height()};
    }
    return true;
}

void TTableElement::LayoutPagedRows(float CaptionHeight) {
    THtDocument* D = Document;
    const int32_t h = HeaderCount(), body = BodyCount();
    const float borderB = TableBorder(2);
    const bool running = IsRunning();
    const float pageBottom = PageBottom();
    const bool hadContent = D->PageHasContent;
    const bool repeatedHeader = !IsFirstPage() || FirstRowtoPrint > 0;
    const bool wasComplete = Flags.Contains(efCompletelyDrawn);
    HeaderFit = LastPageRowFit = LastHeaderRowFit = true;
    float y = CaptionHeight + (fBorderCollapse ? 0 : float(VCellSpacing));
    // How a row laid out at y goes on this page: whole, cut at the page bottom (its content continues on the
    // next page), limited to the page bottom (its content is all here), or not at all.
    enum TRowFit { rfWhole, rfCut, rfLimited, rfNext };
    auto place = [&](int32_t R, bool PageUsed) {
        TTableRow* row = Row(R);
        MoveOuterRect(row, 0, y);
        const bool placed = row->CalcLayout();
        if (running) return rfWhole;
        const bool complete = Flags.Contains(efCompletelyDrawn);
        const float top = row->GetSurfaceTop() + row->OuterRect.Top;
        const bool full = PrintFullRow(R);
        if (!placed && !complete) return rfNext;
        if (!complete) {
            // Content was cut: a small row near the bottom of a page that holds something goes whole to the next.
            const bool avoid = row->BaseStyle() && row->BaseStyle()->PageBreakInside == pbAvoid;
            if (full && PageUsed && (top >= pageBottom - float(D->PageHeightPixels) / 6 || avoid)) return rfNext;
            return rfCut;
        }
        const float height = row->OuterRect.Height();
        if (top + height + borderB > pageBottom) {
            if (full) return rfNext;
            row->OuterRect.Bottom = std::max(row->OuterRect.Top, row->OuterRect.Top + pageBottom - top - borderB);
            y += row->OuterRect.Height() + float(VCellSpacing);  // nothing more fits below it
            return rfLimited;
        }
        y += height + float(VCellSpacing);
        return rfWhole;
    };

    // Header rows on the page: the first due through the last that goes on it.
    int32_t last = FirstHeaderRowtoPrint - 1;
    if (HeaderRepeat && h > 0) {
        for (int32_t r = FirstHeaderRowtoPrint; r < h; ++r) {
            // A header printed again starts its cells' lines from the top.
            if (FirstHeaderRowtoPrint == 0) Row(r)->BeforeCalcLayout();
            const TRowFit fit = place(r, D->PageHasContent);
            if (fit == rfNext) break;  // the next page starts with it
            last = r;
            if (fit == rfCut) LastHeaderRowFit = false;
            if (fit != rfWhole) break;
        }
        LastHeaderPageRow = last;
        HeaderFit = LastHeaderPageRow >= h - 1 && LastHeaderRowFit;
    }
    const bool headerHere = HeaderRepeat && h > 0 && last >= FirstHeaderRowtoPrint;

    // Body rows, only under a complete header.
    int32_t lastBody = FirstRowtoPrint - 1;
    if (HeaderFit)
        for (int32_t r = FirstRowtoPrint; r < body; ++r) {
            const TRowFit fit = place(h + r, D->PageHasContent || r > FirstRowtoPrint);
            if (fit == rfNext) break;
            lastBody = r;
            if (fit == rfCut) LastPageRowFit = false;
            if (fit != rfWhole) break;
        }
    const bool noBodyRow = HeaderFit && lastBody < FirstRowtoPrint && FirstRowtoPrint < body;
    // Repeated header rows that leave no room for a body row would repeat on every page without end: they
    // stop, and the page takes body rows alone.
    if (noBodyRow && headerHere && repeatedHeader) {
        HeaderRepeat = false;
        D->PageHasContent = hadContent;
        if (wasComplete) Flags.Include(efCompletelyDrawn);
        LayoutPagedRows(CaptionHeight);
        return;
    }
    // A page never stays empty: the first row due goes on it, cut at the bottom.
    if (noBodyRow && !hadContent && !headerHere) {
        lastBody = FirstRowtoPrint;
        LastPageRowFit = Flags.Contains(efCompletelyDrawn);
    }
    if (lastBody < body - 1 || !HeaderFit) LeaveForNextPage(this);
    if (lastBody < 0 && IsFirstPage() && Caption) Caption->BeforeCalcLayout();
    for (int32_t r = FirstRowtoPrint; r <= lastBody; ++r) UpdateRowSpanHeight(h + r);
    LastPageRow = lastBody + h;
}

}  // namespace qmt
