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
    LastPageRow = fRowCount - 1;
    auto due = [&](int32_t R) { return R < h || R - h >= FirstRowtoPrint; };
    for (int32_t r = 0; r <= LastPageRow; ++r)
        if (due(r)) {
            TTableRow* row = Row(r);
            MoveOuterRect(row, 0, 0);
            row->CalcLayout();
        }
    for (int32_t r = 0; r <= LastPageRow; ++r) UpdateRowSpanHeight(r);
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

}  // namespace qmt
