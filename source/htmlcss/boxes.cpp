// Box geometry of a styled node (margins, borders, paddings, size flags) and the drawing surface's
// view.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// --- Box geometry and float map

namespace {

inline bool IsTextNode(const TStyledHTMLNode* N) { return N->Flags.Contains(efText) || N->IsText(); }
// Side indices run 0 top, 1 right, 2 bottom, 3 left, as the rectangle code below uses them. A node
// with no style counts as having zero sides, so callers needn't test for it.
inline float MarginF(const TBaseElementStyle* S, int32_t i) { return S ? S->Margin[i].GetFPixels() : 0; }
inline float PaddingF(const TBaseElementStyle* S, int32_t i) { return S ? S->Padding[i].GetFPixels() : 0; }
inline int32_t MarginW(const TBaseElementStyle* S, int32_t i) { return S ? S->Margin[i].GetPixels() : 0; }
inline int32_t PaddingW(const TBaseElementStyle* S, int32_t i) { return S ? S->Padding[i].GetPixels() : 0; }
// Border sides as the box sees them: 0 unless the side has a line style.
inline float BorderF(const TBaseElementStyle* S, int32_t i) {
    return S && S->BorderObject() ? S->BorderObject()->B[i].FW() : 0;
}
inline int32_t BorderW(const TBaseElementStyle* S, int32_t i) {
    return S && S->BorderObject() ? S->BorderObject()->B[i].W() : 0;
}
inline bool BorderHasLine(const TBaseElementStyle* S, int32_t i) {
    // Tests the line style and not the width, so a side with a style but zero width still counts
    // as having a line.
    return S && S->BorderObject() && S->BorderObject()->B[i].LineStyle != lsNone;
}
inline bool IsPercent(const TMeasure& M) { return M.MUnit() == muPercent; }
inline bool InDisplays(TDisplayStyle D, std::initializer_list<TDisplayStyle> L) {
    return std::find(L.begin(), L.end(), D) != L.end();
}

}  // namespace

THtBoxSides TStyledHTMLNode::BoxSides() const {
    THtBoxSides r;
    for (int32_t i = 0; i < 4; ++i) {
        r.Margin[i] = MarginF(fStyle, i);
        r.Border[i] = BorderF(fStyle, i);
        r.Padding[i] = PaddingF(fStyle, i);
    }
    return r;
}

void TStyledHTMLNode::CalcRects() { CalcRectsOf(BoxSides()); }

// Reads OuterRect, so that must be set first. With an outer width of 200, margins of 10, borders
// of 1, paddings of 5 and no scroll bar, the border rectangle is 180 wide and InnerWidth is 200 -
// 20 - 2 - 10 = 168.
void TStyledHTMLNode::CalcRectsOf(const THtBoxSides& Sides) {
    const float* m = Sides.Margin;
    const float* b = Sides.Border;
    const float* p = Sides.Padding;
    // A table cell's border box fills its whole outer box, so its margins don't move the border
    // inwards.
    if (fStyle && fStyle->Display() == dsTableCell)
        BorderRect = OuterRect;
    else
        BorderRect = {OuterRect.Left + m[3], OuterRect.Top + m[0], OuterRect.Right - m[1], OuterRect.Bottom - m[2]};
    // A cell's margins still count in its inner size.
    InnerWidth = OuterRect.Width() - m[3] - b[3] - p[3] - m[1] - b[1] - p[1] - float(VScrollBarWidth());
    InnerHeight = OuterRect.Height() - m[0] - b[0] - p[0] - m[2] - b[2] - p[2];
}

// Starts from OuterRect and not BorderRect, so a cell's margin is counted here as it is in
// InnerWidth.
float TStyledHTMLNode::InnerLeft() const {
    const TBaseElementStyle* S = fStyle;
    return OuterRect.Left + MarginF(S, 3) + BorderF(S, 3) + PaddingF(S, 3);
}

// Takes off the same sides as CalcRects, but from the style at the time of the call; sides passed
// to CalcRectsOf that differ from the style don't show here. The scroll bar takes its room from
// the right edge.
TRectF TStyledHTMLNode::InnerRect() const {
    const TBaseElementStyle* S = fStyle;
    return {InnerLeft(),
            OuterRect.Top + MarginF(S, 0) + BorderF(S, 0) + PaddingF(S, 0),
            OuterRect.Right - MarginF(S, 1) - BorderF(S, 1) - PaddingF(S, 1) - float(VScrollBarWidth()),
            OuterRect.Bottom - MarginF(S, 2) - BorderF(S, 2) - PaddingF(S, 2)};
}

// Built on BorderRect, so the rectangles must be calculated before this is asked. That also makes
// it right for a cell, whose margin lies inside the border box.
TRectF TStyledHTMLNode::PaddingRect() const {
    const TBaseElementStyle* S = fStyle;
    return {BorderRect.Left + BorderF(S, 3), BorderRect.Top + BorderF(S, 0), BorderRect.Right - BorderF(S, 1),
            BorderRect.Bottom - BorderF(S, 2)};
}

// Moving these two is enough: the inner and padding rectangles are derived from them on request,
// and InnerWidth and InnerHeight don't depend on position.
void TStyledHTMLNode::OffsetRects(int32_t dx, int32_t dy) {
    for (TRectF* r : {&OuterRect, &BorderRect}) {
        r->Left += float(dx);
        r->Right += float(dx);
        r->Top += float(dy);
        r->Bottom += float(dy);
    }
}

// Padding and scroll bar go here, margins and borders in OuterDeltaX; together they make up the
// width CalcRects takes off, but summed from whole-pixel values.
int32_t TStyledHTMLNode::InnerDeltaX() const {
    if (Flags.Contains(efText)) return 0;
    return SatSum32({PaddingW(fStyle, 1), PaddingW(fStyle, 3), VScrollBarWidth()});
}

// An inline box's vertical padding takes no room in the layout, so it adds nothing; its horizontal
// padding does count in InnerDeltaX.
int32_t TStyledHTMLNode::InnerDeltaY() const {
    if (Flags.Contains(efText) || (fStyle && fStyle->Display() == dsInline)) return 0;
    return SatSum32({PaddingW(fStyle, 0), PaddingW(fStyle, 2)});
}

int32_t TStyledHTMLNode::OuterDeltaX() const {
    if (Flags.Contains(efText)) return 0;
    return SatSum32({MarginW(fStyle, 1), MarginW(fStyle, 3), BorderW(fStyle, 1), BorderW(fStyle, 3)});
}

int32_t TStyledHTMLNode::OuterDeltaY() const {
    if (fStyle && fStyle->Display() == dsInline) return 0;
    return SatSum32({MarginW(fStyle, 0), MarginW(fStyle, 2), BorderW(fStyle, 0), BorderW(fStyle, 2)});
}

float TStyledHTMLNode::GetLeftDelta() const { return BorderF(fStyle, 3) + MarginF(fStyle, 3) + PaddingF(fStyle, 3); }
float TStyledHTMLNode::GetTopDelta() const { return BorderF(fStyle, 0) + MarginF(fStyle, 0) + PaddingF(fStyle, 0); }
int32_t TStyledHTMLNode::RightDelta() const {
    return SatSum32({BorderW(fStyle, 1), MarginW(fStyle, 1), PaddingW(fStyle, 1)});
}
int32_t TStyledHTMLNode::TopBorder() const { return BorderW(fStyle, 0); }
int32_t TStyledHTMLNode::BottomBorder() const { return BorderW(fStyle, 2); }
int32_t TStyledHTMLNode::GetPageX() const { return Round32(double(InnerLeft()) + GetRealLeft()); }
int32_t TStyledHTMLNode::GetPageY() const { return Round32(double(InnerRect().Top) + GetRealTop()); }

void TStyledHTMLNode::RTLInc(int32_t& X, int32_t Value) const {
    const bool rtl = fStyle && fStyle->Direction == cdRTL;
    // With X = 100 and Value = 30 the result is 70 for right-to-left and 130 otherwise. The sum is
    // unsigned because signed overflow would be undefined, and the value is widened before
    // negation because the lowest int32_t has no positive counterpart.
    X = int32_t(uint32_t(X) + (rtl ? uint32_t(-int64_t(Value)) : uint32_t(Value)));
}

// Reads the container's flags, so containers must be done before their contents. Without Reset,
// flags are mostly added to those already there; running elements and table rows replace the whole
// set.
void TStyledHTMLNode::CalcSizeFlags(bool Reset) {
    if (!Container || IsTextNode(this) || !fStyle) return;
    const TBaseElementStyle& S = *fStyle;
    const bool root = Container == this;
    // The root is its own container and starts with both sizes fixed and definite, which gives
    // percentages further down a base to resolve against.
    if (Reset)
        SizeFlags = root ? TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth, sfFixedHeight, sfDefiniteHeight}
                         : TCSSSizeFlags{};
    if (FUserWidth != 0) SizeFlags += TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
    TDisplayStyle d = S.Display();
    // Width and height apply to a replaced element even when it is inline, so it takes the
    // inline-block path.
    if (d == dsInline && IsReplacedElement()) d = dsInlineBlock;
    const TCSSSizeFlags& cf = Container->SizeFlags;
    // Copied before any flag is added below: for the root, cf refers to the very set being
    // changed.
    const bool cw = cf.Contains(sfDefiniteWidth), ch = cf.Contains(sfDefiniteHeight);
    auto add = [&](std::initializer_list<TCSSSizeFlag> f) {
        for (TCSSSizeFlag x : f) SizeFlags.Include(x);
    };
    // A length: a percentage is definite with a definite base, any other unit fixed.
    auto length = [&](const TMeasure& M, bool BaseDefinite, TCSSSizeFlag Fixed, TCSSSizeFlag Definite) {
        // Under a container of definite width, a width of 50% gives the definite flag alone, while
        // 200px gives both, whatever the container.
        if (IsPercent(M)) {
            if (BaseDefinite) add({Definite});
        } else
            add({Fixed, Definite});
    };
    // Equal minimum and maximum pin the size, as with 100px for both. Units must match too, since
    // equal numbers in different units are different lengths.
    auto sameMinMax = [](const TMeasure& A, const TMeasure& B) {
        return !A.GetAuto() && !B.GetAuto() && A.MUnit() == B.MUnit() && A.Value() == B.Value();
    };

    // Horizontal pass.
    const bool hPercent =
        IsPercent(S.Margin[1]) || IsPercent(S.Margin[3]) || IsPercent(S.Padding[1]) || IsPercent(S.Padding[3]);
    if (d == dsInline) {
        add({sfFixedWidth, sfDefiniteWidth});
        if (hPercent) {
            if (cw) add({sfDefiniteOuterDelta});
        } else
            add({sfFixedOuterDelta, sfDefiniteOuterDelta});
    } else if (InDisplays(d, {dsBlock, dsInlineBlock, dsTable, dsListItem, dsInlineTable})) {
        if (!S.Width.GetAuto())
            length(S.Width, cw, sfFixedWidth, sfDefiniteWidth);
        else if (sameMinMax(S.MinWidth, S.MaxWidth))
            length(S.MinWidth, cw, sfFixedWidth, sfDefiniteWidth);
        // A block in normal flow fills its container, so it is as definite as the container even
        // with an automatic width. Inline-blocks and tables are left out because they shrink to
        // their contents.
        if (cw && (d == dsBlock || d == dsListItem) && S.Float == fNone &&
            (S.Position() == epStatic || S.Position() == epRelative)) {
            add({sfDefiniteWidth});
            // Fixedness passes down the same way, so nested plain blocks under a root with a fixed
            // width become fixed as well.
            if (cf.Contains(sfFixedWidth)) add({sfFixedWidth});
        } else if (cw && (S.Position() == epAbsolute || S.Position() == epFixed) && !S.Left.GetAuto() &&
                   !S.Right.GetAuto())
            add({sfDefiniteWidth});
        else if (S.Position() == epRunning)
            SizeFlags = TCSSSizeFlags{sfFixedWidth, sfDefiniteWidth};
        if (!S.MinWidth.GetAuto()) length(S.MinWidth, cw, sfFixedMinWidth, sfDefiniteMinWidth);
        if (!S.MaxWidth.GetAuto()) length(S.MaxWidth, cw, sfFixedMaxWidth, sfDefiniteMaxWidth);
        // Automatic or percentage sides depend on the container's width, so their sum is at best
        // definite and not fixed.
        if (!S.Margin[1].GetAuto() && !S.Margin[3].GetAuto() && !hPercent)
            add({sfFixedOuterDelta, sfDefiniteOuterDelta});
        else if (cw)
            add({sfDefiniteOuterDelta});
    } else if (d == dsTableRow || d == dsTableRowGroup) {
        // Rows and row groups take over the container's flags whole, heights included. The
        // vertical pass has no branch for them, so this copy stands.
        SizeFlags = cf;
    }

    // Vertical pass.
    const bool vPercent =
        IsPercent(S.Margin[0]) || IsPercent(S.Margin[2]) || IsPercent(S.Padding[0]) || IsPercent(S.Padding[2]);
    if (d == dsInline) {
        add({sfFixedHeight, sfDefiniteHeight, sfFixedMinHeight, sfDefiniteMinHeight, sfFixedMaxHeight,
             sfDefiniteMaxHeight});
        if (vPercent) {
            if (ch) add({sfDefiniteOuterVDelta});
        } else
            add({sfFixedOuterVDelta, sfDefiniteOuterVDelta});
    } else if (InDisplays(d, {dsBlock, dsInlineBlock, dsTable, dsTableCell, dsListItem, dsInlineTable})) {
        if (!S.Height.GetAuto()) {
            length(S.Height, ch, sfFixedHeight, sfDefiniteHeight);
            // A percentage height directly inside the body counts as fixed even when the body's
            // own height isn't definite.
            if (IsPercent(S.Height) && Container->Tag() == u"body") add({sfFixedHeight, sfDefiniteHeight});
        }
        // Unlike the width test above, this isn't an alternative to a set height: equal limits add
        // their flags in either case.
        if (sameMinMax(S.MinHeight, S.MaxHeight)) length(S.MinHeight, ch, sfFixedHeight, sfDefiniteHeight);
        if (ch && (S.Position() == epAbsolute || S.Position() == epFixed) && !S.Top.GetAuto() && !S.Bottom.GetAuto())
            add({sfDefiniteHeight});
        if (!S.MinHeight.GetAuto()) length(S.MinHeight, ch, sfFixedMinHeight, sfDefiniteMinHeight);
        if (!S.MaxHeight.GetAuto()) length(S.MaxHeight, ch, sfFixedMaxHeight, sfDefiniteMaxHeight);
        if (!S.Margin[0].GetAuto() && !S.Margin[2].GetAuto() && !vPercent)
            add({sfFixedOuterVDelta, sfDefiniteOuterVDelta});
        else if (ch)
            add({sfDefiniteOuterVDelta});
    }
}

void TStyledHTMLNode::GrowtoContainer() {
    // A loop: the chain of containers may be long.
    for (TStyledHTMLNode* n = this; n;) {
        // The first node of fixed width is marked too, and the climb ends there, as its width
        // doesn't follow from what lies outside it. Otherwise it ends at the root, which contains
        // itself, or at a node without a container.
        const bool hadFixed = n->SizeFlags.Contains(sfFixedWidth);
        n->SizeFlags.Include(sfGrowToContainer);
        if (n->Container == n || hadFixed) break;
        n = n->Container;
    }
}

// Whether this margin may merge with a neighbour's. Just top (0) and bottom (2) qualify, since
// horizontal margins don't collapse, and an automatic margin is refused.
bool TStyledHTMLNode::MarginCollapsibleSibling(int32_t Side) const {
    if (IsTextNode(this) || !fStyle || (Side != 0 && Side != 2)) return false;
    return InDisplays(fStyle->Display(), {dsBlock, dsTableRow, dsTableRowGroup, dsTableCell, dsListItem, dsFlex}) &&
           InFlow() && !fStyle->Margin[Side].GetAuto();
}

// The stricter test, for a margin meeting one inside the same box: a border line or padding on
// that side would stand between them.
bool TStyledHTMLNode::MarginCollapsible(int32_t Side) const {
    return MarginCollapsibleSibling(Side) && !BorderHasLine(fStyle, Side) && fStyle->Padding[Side].GetPixels() == 0;
}

// A first child gets its parent, whose top margin is the next one above it. The result is null for
// a node with neither.
THtNode* TStyledHTMLNode::PreviousMarginElement() const {
    THtNode* p = PreviousSibling();
    return p ? p : fParent;
}

// Created at the first request, so nodes without floats carry no map. The getters below read the
// field directly and answer 0 when it is null, so asking for an offset doesn't create one.
TBlockFloats* TStyledHTMLNode::GetFloatMap() {
    if (!fFloatMap) fFloatMap = new TBlockFloats(this);
    return fFloatMap;
}

int32_t TStyledHTMLNode::GetLeft(int32_t y1, int32_t y2) const {
    return fFloatMap ? fFloatMap->LeftSide->MaxOffset(y1, y2) : 0;
}
int32_t TStyledHTMLNode::GetRight(int32_t y1, int32_t y2) const {
    return fFloatMap ? fFloatMap->RightSide->MaxOffset(y1, y2) : 0;
}
int32_t TStyledHTMLNode::GetLeftClearTop(const TStyledHTMLNode*) const {
    return fFloatMap ? fFloatMap->LeftSide->ClearTop() : 0;
}
int32_t TStyledHTMLNode::GetRightClearTop(const TStyledHTMLNode*) const {
    return fFloatMap ? fFloatMap->RightSide->ClearTop() : 0;
}

// TBaseSurface

void TBaseSurface::SetClipRect(float x1, float y1, float x2, float y2) {
    // Each edge is rounded by itself, so the width can differ from the rounded width: 0.4 to 10.6
    // becomes 0 to 11, though the span is 10.2.
    ClipRect = {Round32(x1), Round32(y1), Round32(x2), Round32(y2)};
}

bool TBaseSurface::InView(const TRect& R) const {
    // Goes through the float overload so that both kinds of rectangle get the same test.
    return InView(TRectF{float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)});
}

bool TBaseSurface::InView(const TRectF& R) const { return ClipHolds(R); }

}  // namespace qmt
