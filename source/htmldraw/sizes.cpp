// Sizes of a box: minimum and maximum sizes, inner width and height with
// box sizing, intrinsic sizes, preferred widths, and the layout of an
// element's own flow.
#include "htmldraw.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// --- Layout lengths

int32_t SaturatedLayoutPx(const TMeasure& M, int32_t P) {
    // A length the float range does not hold counts as 0, as its fractional value does.
    const float f = M.GetFPixels();
    // Measures without a unit skip this test and go straight to the clamp.
    if (M.MUnit() != muNone && (!std::isfinite(f) || std::fabs(f) >= FLT_MAX)) return 0;
    return ClampLayoutPx(P);
}

// Returns 0 when the style gives no line height. A plain number multiplies the font size: 1.5 with
// a 16 pixel font and a font scale of 1 passes 24 to LayoutSize. A value with a unit is taken as a
// length, without the font scale.
float ComputedLineHeight(const TBaseElementStyle* S) {
    if (!LineHeightGiven(S)) return 0;
    if (S->LineHeight.MUnit() == muNone) {
        // A multiple of the font size follows the font scale of a page fitted to its content.
        const TElement* e = AsElement(S->Element());
        const double scale = e && e->Document ? e->Document->FontScale() : 1;
        return LayoutSize(double(S->LineHeight.Value()) * LayoutFPx(S->FontSize) * scale);
    }
    return LayoutFPx(S->LineHeight);
}

// Side counts clockwise from the top: 0 top, 1 right, 2 bottom, 3 left. A side whose line style is
// lsNone counts as 0 whatever width it holds, and so does a null style.
float BorderFW(const TBaseElementStyle* S, int32_t Side) {
    return S && S->BorderObject() && S->BorderObject()->B[Side].LineStyle != lsNone
               ? LayoutSize(S->BorderObject()->B[Side].FW())
               : 0;
}

// HasFloatMap is asked first, so that an element without floats is not given a map just to have it
// emptied.
void ClearFloatMap(TStyledHTMLNode* E) {
    if (!E->HasFloatMap()) return;
    TBlockFloats* m = E->FloatMap();
    if (!m->LeftSide->Empty() || !m->RightSide->Empty()) m->Clear();
}

namespace {

bool AbsoluteOrFixed(const TStyledHTMLNode* E) {
    const TElementPosition p = PositionOf(E);
    return p == epAbsolute || p == epFixed;
}

}  // namespace

// --- Sizes

bool TElement::QuirksMode() const {
    // The document answers for its elements. The test against this keeps the document from calling
    // itself without end.
    if (Document && Document != this) return Document->QuirksMode();
    return TStyledHTMLNode::QuirksMode();
}

// Must run before CalcInnerWidth and CalcInnerHeight, which clamp to these four bounds. A limit
// whose size flag is not set becomes 0 or 2147483648, which stands for no limit, and a negative
// limit counts as 0.
void TElement::CalcMinMax() {
    const TBaseElementStyle& S = *fStyle;
    MinWidth = SizeFlags.Contains(sfDefiniteMinWidth) ? float(std::max(LayoutPx(S.MinWidth), 0)) : 0;
    MaxWidth = SizeFlags.Contains(sfDefiniteMaxWidth) ? float(std::max(LayoutPx(S.MaxWidth), 0)) : 2147483648.0f;
    MinHeight = SizeFlags.Contains(sfDefiniteMinHeight) ? float(std::max(LayoutPx(S.MinHeight), 0)) : 0;
    MaxHeight = SizeFlags.Contains(sfDefiniteMaxHeight) ? float(std::max(LayoutPx(S.MaxHeight), 0)) : 2147483648.0f;
}

// Returns true when the width is settled by the user width, the style's width or a pair of
// offsets, and false when it follows from the available space or the content. CalcBlockSizes lets
// an intrinsic size replace the width only after false.
bool TElement::CalcInnerWidth(int32_t OuterDelta) {
    // A user width is taken as it is, past the minimum, the maximum and box sizing.
    if (FUserWidth != 0) {
        InnerWidth = float(FUserWidth);
        return true;
    }
    const TBaseElementStyle& S = *fStyle;
    auto margins = [&] { return LayoutFPx(S.Margin[1]) + LayoutFPx(S.Margin[3]); };
    float c;
    // c is what the container's width loses before the clamp; the rest comes off after it. With
    // 500 available, margins of 10, borders of 2 and padding of 5 on each side, a content box
    // loses 34 at once, and a border box loses 20 here and 14 below: both end at 466.
    switch (S.BoxSizing) {
        case bsContentbox: c = float(OuterDelta); break;
        case bsBorderbox: c = margins(); break;
        case bsPaddingbox: c = margins() + BorderFW(&S, 1) + BorderFW(&S, 3); break;
        default: return false;  // not left by the cascade; the width stays
    }
    const bool root = Container == this || !Container;
    const TStyledHTMLNode* C = root ? this : Container;
    const TElementPosition pos = S.Position();
    // Running boxes measure against the page width instead of their container. A root measures
    // against its own current width, which it therefore keeps when its width is auto.
    const float A = pos == epRunning && Document ? float(Document->PageWidthPixels) : C->InnerWidth;
    const bool cdef = C->SizeFlags.Contains(sfDefiniteWidth);
    const TDisplayStyle d = S.Display();
    float w;
    bool result;
    // A percentage needs a container of definite width; without one it is treated like auto.
    if (!S.Width.GetAuto() && (cdef || S.Width.MUnit() != muPercent)) {
        w = LayoutFPx(S.Width) - float(VScrollBarWidth());
        result = true;
    } else if (!(cdef && AbsoluteOrFixed(this) && !S.Left.GetAuto() && !S.Right.GetAuto())) {
        const float dd = A - c;
        if (d == dsTable && cdef)
            w = dd - float(C->VScrollBarWidth());
        else if (IsInlineBlockDisplay(d) || OutofFlow()) {
            // Shrink to fit: with preferred widths of 100 and 200, 300 available gives 200, 150
            // gives 150 and 50 gives 100.
            w = cdef ? std::max(std::min(dd, MaxContentWidth), MinContentWidth)
                     : std::min(std::max(dd, MinContentWidth), MaxContentWidth);
            if (pos == epRunning && d == dsBlock) w = dd - LayoutFPx(S.Left) - LayoutFPx(S.Right);
        } else
            w = root ? A : dd;
        result = false;
    } else {
        // An absolute or fixed box with both offsets given is stretched between them: in a
        // container 400 wide, left 30 and right 50 leave 320, less any scroll bar.
        w = A - LayoutFPx(S.Left) - LayoutFPx(S.Right) - float(VScrollBarWidth());
        result = true;
    }
    // The clamp comes before padding and borders are taken off, so the limits apply to the box
    // that box sizing names: a border box with a minimum of 100 and padding of 10 on each side
    // gets an inner width of at least 80.
    w = ClampSize(w, MinWidth, MaxWidth);
    if (!root) {
        if (S.BoxSizing == bsBorderbox)
            w -= BorderFW(&S, 1) + BorderFW(&S, 3) + LayoutFPx(S.Padding[1]) + LayoutFPx(S.Padding[3]);
        else if (S.BoxSizing == bsPaddingbox)
            w -= LayoutFPx(S.Padding[1]) + LayoutFPx(S.Padding[3]);
    }
    InnerWidth = std::max(LayoutSize(w), 0.0f);
    return result;
}

// Works like CalcInnerWidth, with false meaning that the content decides. A root keeps its height
// untouched and reports true.
bool TElement::CalcInnerHeight() {
    if (Container == this || !Container) return true;
    if (FUserHeight != 0) {
        InnerHeight = float(FUserHeight);
        return true;
    }
    const TBaseElementStyle& S = *fStyle;
    const bool chdef = Container->SizeFlags.Contains(sfDefiniteHeight);
    float h;
    bool result;
    if (S.Height.GetAuto() || (S.Height.MUnit() == muPercent && !chdef)) {
        if (AbsoluteOrFixed(this) && chdef && !S.Top.GetAuto() && !S.Bottom.GetAuto()) {
            h = Container->InnerHeight - LayoutFPx(S.Top) - LayoutFPx(S.Bottom);
            result = true;
        } else {
            // The 0 is a placeholder that the clamp can still raise to MinHeight; CalcLayout puts
            // the content height in its place once the lines are laid out.
            h = 0;
            result = false;
        }
    } else {
        h = float(LayoutPx(S.Height));
        result = true;
    }
    h = ClampSize(h, MinHeight, MaxHeight);
    if (S.BoxSizing == bsBorderbox)
        h -= BorderFW(&S, 0) + BorderFW(&S, 2) + LayoutFPx(S.Padding[0]) + LayoutFPx(S.Padding[2]);
    else if (S.BoxSizing == bsPaddingbox)
        h -= LayoutFPx(S.Padding[0]) + LayoutFPx(S.Padding[2]);
    InnerHeight = std::max(LayoutSize(h), 0.0f);
    return result;
}

void TElement::CalcElementHeight() { CalcInnerHeight(); }

// Limits come first, then width and height, then the intrinsic size, which fills in what the style
// left open. OuterRect's left and top must already be in place, since its right and bottom are
// counted from them.
void TElement::CalcBlockSizes(int32_t OuterDelta) {
    const TBaseElementStyle& S = *fStyle;
    CalcMinMax();
    const bool wdef = CalcInnerWidth(OuterDelta);
    const bool hdef = CalcInnerHeight();
    float w = 0, h = 0;
    bool keep = false;
    if (HasIntrinsicSize(w, h, keep)) {
        SizeFlags += TCSSSizeFlags{sfDefiniteWidth, sfDefiniteHeight};
        // Zoom and font scale apply to the intrinsic size alone, not to a width or height the
        // style gave.
        const double scale = double(S.Zoom) * (Document ? Document->FontScale() : 1);
        if (!wdef) {
            InnerWidth = LayoutSize(w * scale);
            if (S.Width.GetAuto()) SizeFlags.Include(sfFixedWidth);
        }
        if (!hdef) {
            InnerHeight = LayoutSize(h * scale);
            if (S.Height.GetAuto()) SizeFlags.Include(sfFixedHeight);
        }
        // A zero intrinsic size gives no ratio.
        if (keep && wdef && !hdef && w != 0) InnerHeight = LayoutSize(double(h) / w * InnerWidth);
        // One given side sets the other by the ratio: for an intrinsic 200 by 100, a height of 50
        // gives a width of 100, and a width of 50 gives a height of 25.
        if (keep && hdef && !wdef && h != 0) InnerWidth = LayoutSize(double(w) / h * InnerHeight);
        // Cutting one side shrinks the other if that one was not given. An intrinsic 400 by 200
        // with MaxWidth 100 becomes 100 by 50, and MaxHeight 40 then makes it 80 by 40.
        if (InnerWidth > MaxWidth) {
            InnerWidth = MaxWidth;
            if (keep && !hdef && w != 0) InnerHeight = LayoutSize(double(MaxWidth) * h / w);
        }
        if (InnerHeight > MaxHeight) {
            InnerHeight = MaxHeight;
            if (keep && !wdef && h != 0) InnerWidth = LayoutSize(double(MaxHeight) * w / h);
        }
        // Minimums are applied last, so they win over the maximums, and the ratio is not restored
        // after them.
        InnerWidth = std::max({InnerWidth, MinWidth, 0.0f});
        InnerHeight = std::max({InnerHeight, MinHeight, 0.0f});
        ContentWidth = InnerWidth;
        ContentHeight = InnerHeight;
        // With a width that does not depend on the container, both preferred widths are that
        // width, so shrinking to fit cannot change it.
        if (SizeFlags.Contains(sfFixedWidth) || !S.Width.Relative()) MinContentWidth = MaxContentWidth = ContentWidth;
    }
    OuterRect.Right = LayoutSize(double(OuterRect.Left) + InnerWidth + OuterDelta);
    OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + InnerHeight + InnerDeltaY() + OuterDeltaY());
}

// Derives the preferred widths that CalcInnerWidth and CalcLayout shrink boxes to. The flow's own
// figures are refreshed first, because they are read below.
void TElement::CalcContentMinMax() {
    const TDisplayStyle d = DisplayOf(this);
    if (d == dsTable || d == dsTableRow || d == dsInlineTable) return;  // tables size their own columns
    if (SelfFlow) SelfFlow->UpdateMinMax();
    // Table cells go on to the flow branch even with a fixed width, so that their content still
    // counts.
    if (SizeFlags.Contains(sfFixedWidth) && d != dsTableCell)
        MinContentWidth = std::max(MinContentWidth, InnerWidth);
    else if (SelfFlow) {
        MinContentWidth = std::max({MinContentWidth, MinWidth, SelfFlow->MinWidth});
        MaxContentWidth = std::max(SelfFlow->MaxContentWidth, MinContentWidth);
    }
    // The preferred width is never below the preferred minimum.
    MaxContentWidth = std::max(MaxContentWidth, MinContentWidth);
    MaxContentWidth = std::min(MaxContentWidth, MaxWidth);
}

// --- Layout

bool TElement::CalcLayout() {
    // Positions and sizes the box, lays out its own lines, takes the height from them and then
    // settles overflow. The result is what CalcLines reported on the first pass, or true when that
    // was not called.
    if (IsText() || !fStyle) return true;
    const TBaseElementStyle& S = *fStyle;
    const TDisplayStyle d = S.Display();
    if (d == dsInline || d == dsNone) return true;  // inline content is laid out by the container's lines
    // The size flags of a box only grow from what its box step made of the
    // container's flags (rows and running boxes set theirs anew): asked again
    // only when those changed since. The flags fit one word: compared as one.
    static_assert(sizeof(TCSSSizeFlags) <= sizeof(uint64_t));
    if (!BoxDeltasKept() || !Container || Container->SizeFlags.Bits() != fBoxStepContainerFlags.Bits() ||
        d == dsTableRow || d == dsTableRowGroup || S.Position() == epRunning)
        CalcSizeFlags(false);
    LeftDelta = BorderFW(&S, 3) + LayoutFPx(S.Margin[3]) + LayoutFPx(S.Padding[3]);
    TopDelta = BorderFW(&S, 0) + LayoutFPx(S.Margin[0]) + LayoutFPx(S.Padding[0]);
    if (SelfFlow && Document && Document->Paged) {
        // What the last page laid out without printing it is laid out again:
        // at most the line that did not fit, which ends before the next block box.
        for (THtLineBlock* b = SelfFlow->FirstNonPrintedBlock; b; b = SelfFlow->NextInChain(b)) {
            // The first block is exempt from the stop, as it may itself be a block box.
            if (b != SelfFlow->FirstNonPrintedBlock && b->InFlow() && b->Flags.Contains(trfBlock)) break;
            b->Flags.Exclude(trfProcessed);
        }
        // On later pages a box goes on without repeating its top margin, border and padding.
        if (Container != this && !IsFirstPage()) TopDelta = 0;
    }
    const TStyledHTMLNode* C = Container ? Container : this;
    const TBoxDeltas boxDeltas = BoxDeltasOf(this);
    const float deltas = float(boxDeltas.InnerX) + float(boxDeltas.OuterX);
    if (!SizeFlags.Contains(sfDefiniteWidth) && S.Width.GetAuto() && (S.Left.GetAuto() || S.Right.GetAuto()) &&
        (AbsoluteOrFixed(this) || IsFloated(this))) {
        // Out-of-flow boxes shrink to their content.
        float w = C->InnerWidth - deltas;
        // The one given offset narrows the space: a container of 500 with deltas of 20 and left
        // 100 leaves 380, and a MaxContentWidth of 250 then makes the box 250 wide.
        if (AbsoluteOrFixed(this)) {
            if (!S.Left.GetAuto())
                w -= LayoutFPx(S.Left);
            else if (!S.Right.GetAuto())
                w -= LayoutFPx(S.Right);
        }
        InnerWidth = std::max(ClampSize(std::min(w, MaxContentWidth), MinWidth, MaxWidth), 0.0f);
        // With the width marked definite, percentage widths of the children can resolve against
        // it.
        SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
    }
    THtLineBlock* b0 = FirstRun();
    const bool tablePart = d == dsTable || d == dsTableRow || d == dsTableRowGroup || d == dsTableCell;
    if (!tablePart && d != dsInlineTable) {
        // The move comes first because CalcBlockSizes counts the right and bottom edges from the
        // new left and top.
        if (b0) MoveOuterRect(this, b0->Left, b0->Top);
        CalcBlockSizes(boxDeltas.Horizontal());
    }
    if (b0) {
        b0->Width = CalcWidth();
        b0->Height = CalcHeight();
    }
    // Content that cannot break widens these boxes while overflow is visible: an inner width of 80
    // with a flow minimum of 120 becomes 120.
    if (SelfFlow && (d == dsInlineBlock || d == dsListItem || d == dsFlex || d == dsInlineFlex) && InFlow() &&
        S.OverflowX == eoVisible && S.Width.GetAuto() && InnerWidth < SelfFlow->MinWidth) {
        InnerWidth = SelfFlow->MinWidth;
        OuterRect.Right = LayoutSize(double(OuterRect.Left) + InnerWidth + deltas);
    }
    const bool block = IsBlock();
    const bool ownLines = SelfFlow && d != dsTable && d != dsTableRow && d != dsTableRowGroup;
    // Asked once where it is read: it follows from the style, tag and parent alone.
    const bool blockContainer = (block || ownLines) && IsBlockContainer();
    if (block && !blockContainer) {
        if (b0) MoveOuterRect(this, b0->Left, b0->Top);
        CalcRects();
    }
    bool result = true;
    // The own flow's lines and the content size they give.
    auto layLines = [&] {
        // Reset on each pass, so that a second pass at another width is not held to the height of
        // the first.
        ContentHeight = 0;
        ClearFloatMap(this);
        if (!blockContainer && Container && Container != this && Container->HasFloatMap()) {
            // A map is made only when the container's floats reach below this block's top.
            const TBlockFloats* om = Container->FloatMap();
            // Floats ending at 120 matter to content starting at 100, but not to content starting
            // at 130.
            const int32_t top = Round32(double(OuterRect.Top) + TopDelta);
            if (HasFloatMap() || std::max(om->LeftSide->ClearTop(), om->RightSide->ClearTop()) > top)
                FloatMap()->AddContainerFloats();
        }
        bool lines = true;
        // A replaced element's flow is not laid out; its whole chain of blocks is just set as the
        // range to print.
        if (IsReplacedElement()) {
            SelfFlow->FirstBlocktoPrint = SelfFlow->FirstBlock;
            SelfFlow->LastBlocktoPrint = SelfFlow->LastBlock;
        } else {
            const THtPinnedOrigin pinned(this);
            lines = SelfFlow->CalcLines();
        }
        ContentHeight = std::max(SelfFlow->fHeight, ContentHeight);
        if (S.OverflowX != eoHidden) ContentWidth = std::max(float(SelfFlow->ContentWidth), ContentWidth);
        if (SizeFlags.Contains(sfDefiniteHeight)) {
            // A cell's height acts as a minimum: height 40 with content of 60 gives 60. Other
            // boxes of definite height keep theirs and let the content overflow.
            if (d == dsTableCell) InnerHeight = std::max(float(LayoutPx(S.Height)), ContentHeight);
        } else
            InnerHeight = ContentHeight;
        InnerHeight = std::max(ClampSize(InnerHeight, MinHeight, MaxHeight), 0.0f);
        return lines;
    };
    // The box's height, and the line block that carries it in the container's line.
    auto sizeBox = [&] {
        OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + InnerHeight + boxDeltas.InnerY + boxDeltas.OuterY);
        CalcRects();
        if (b0) {
            if (IsInlineBlockDisplay(d)) {
                const float h = OuterRect.Height();
                float a;
                // The baseline is that of the last line: a height of 50 with a descent of 4,
                // bottom margin 5, border 1 and padding 5 gives an ascent of 35.
                if (SelfFlow && SelfFlow->FirstBlock)
                    a = h - SelfFlow->fLines.back().Descent - LayoutFPx(S.Margin[2]) - BorderFW(&S, 2) -
                        LayoutFPx(S.Padding[2]);
                else if (IsReplacedElement())
                    a = h - float(TopBorder()) - LayoutFPx(S.Margin[0]);
                else {
                    a = h - LayoutFPx(S.Margin[0]) - BorderFW(&S, 0) - LayoutFPx(S.Padding[0]);
                    if (Count() > 0)
                        if (THtFont* font = Style()->GetSurface() ? Style()->GetFont() : nullptr)
                            a -= font->LineHeight - font->Ascent;
                    a = std::min(a, h);
                }
                b0->Height = h;
                b0->Ascent = a;
            } else if (d != dsTableRowGroup) {
                b0->Height = CalcHeight();
                // A block's ascent is its full height, so nothing of it hangs below the baseline.
                if (b0->Flags.Contains(trfBlock)) b0->Ascent = b0->Height;
            }
        }
        if (d == dsTableCell) UpdateVAlign();
    };
    if (ownLines) result = layLines();
    sizeBox();
    if (SelfFlow) {
        // Kept to tell whether CalcOverflow showed or hid the vertical bar, which changes the
        // inner width.
        const int32_t scroll = VScrollBarWidth();
        CalcOverflow();
        if (scroll != VScrollBarWidth()) {
            CalcRects();
            if (ownLines) {
                // The lines at the new inner width make a new content size, and
                // the bars take their ranges from it once more, so that the last
                // lines stay reachable.
                layLines();
                sizeBox();
                CalcOverflow();
            } else
                SelfFlow->CalcLines();
        }
        TRectF& R = SelfFlow->ContentRect;
        // Moves the content rectangle from flow to box coordinates and makes it cover at least the
        // box. With LeftDelta 10, content starting at -5 gives 5, and content starting at 3 gives
        // 10.
        R.Left = std::min(R.Left, 0.0f) + LeftDelta;
        R.Top = std::min(R.Top, 0.0f) + TopDelta;
        R.Right = std::max(float(RightDelta()) + R.Right, OuterRect.Width());
        R.Bottom = std::max(LayoutFPx(S.Margin[2]) + R.Bottom + BorderFW(&S, 2) + LayoutFPx(S.Padding[2]),
                            OuterRect.Height());
    }
    return result;
}

// Needs the final InnerHeight and ContentHeight. For 100 and 40, baseline and middle shift the
// content by 30, bottom by 60 and other values by 0.
void TElement::UpdateVAlign() {
    const TVAlign v = fStyle ? fStyle->VAlign : vaBaseLine;
    if (v == vaBaseLine || v == vaMiddle)
        VDelta = (InnerHeight - ContentHeight) / 2;
    else if (v == vaBottom)
        VDelta = InnerHeight - ContentHeight;
    else
        VDelta = 0;
    // A box at least as tall as the page bottom keeps its content at the top when paged.
    if (Document && Document->Paged && InnerHeight >= PageBottom()) VDelta = 0;
}

}  // namespace qmt
