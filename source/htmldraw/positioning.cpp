// Where boxes go once they are sized: margin collapsing, relative, absolute,
// fixed, running and floated placement, the out-of-flow pass, the document's
// scrollable size, and the coordinates embedded controls use.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Margins count from the top: 0 is the top and 2 the bottom side. A missing element or style
// counts as no margin.
int32_t MarginPx(const TStyledHTMLNode* E, int32_t Side) {
    return E && E->BaseStyle() ? LayoutPx(E->BaseStyle()->Margin[Side]) : 0;
}

// Boxes whose margins never collapse.
bool CollapsesNever(const TElement* E) {
    // A box without style is ruled out first, since the tests below need one. The body keeps its
    // margins to itself.
    if (!E->BaseStyle() || (E->Document && E->Document->BodyElement == E)) return true;
    const TElementPosition p = PositionOf(E);
    return (p != epStatic && p != epRelative) || IsFloated(E) || !E->IsBlock();
}

}  // namespace

// Returns the part of the top margin that overlaps what lies above: the block on the previous line
// or, on the first line, the container. It can also move the container's first run, so a call is
// not a mere query.
int32_t TElement::CollapseTopMargin(TFlow* Flow) {
    if (!Flow || CollapsesNever(this)) return 0;
    // A box continued from an earlier page had its top edge there, so no margin is left to
    // collapse on this one.
    if (Document && Document->Paged && SelfFlow && !IsFirstPage()) return 0;
    TElement* P;
    if (Flow->Line > 0) {
        P = Flow->fLines[size_t(Flow->Line - 1)].Block;
        if (!P) return 0;  // a line of inline content above
    } else
        P = AsElement(Container);
    if (!P || P == this) return 0;
    const int32_t em = MarginPx(this, 0);
    if (P == Container) {
        // Parent and first child.
        if (!P->MarginCollapsible(0)) return 0;
        // The parent's margin already covers the child's: with 20 on the parent and 12 on the
        // child, all 12 overlap and the parent stays put.
        if (MarginPx(P, 0) >= em) return em;
        int32_t a = em;
        TStyledHTMLNode* G = P->Container;
        // root also covers a null G, so it has to be tested before the calls on G. At the root the
        // overlap is limited to the parent's border top: a margin of 20 with that top at 8 gives
        // 8.
        const bool root = !G || G == P || (Document && Document->BodyElement == P);
        if (root || !G->MarginCollapsible(0) || G->IsBlockContainer())
            a = Round32(std::min(double(P->BorderRect.Top), double(a)));
        if (THtLineBlock* pb = P->FirstRun()) {
            pb->Top += float(a);
            TFlow* pf = pb->Flow();
            bool back = false;
            if (pf && pb->Line > 0 && pb->Line <= pf->LineCount() - 1) {
                TElement* above = pf->fLines[size_t(pb->Line - 1)].Block;
                back = above && above->MarginCollapsible(2);
            } else if (pb->Line == 0)
                back = G && G != P && G->MarginCollapsible(0);
            if (back) pb->Top -= float(a);
        }
        return a;
    }
    if (!P->MarginCollapsibleSibling(2)) return 0;
    // Between siblings the smaller margin disappears in the larger: 20 above and 12 below overlap
    // by 12, which leaves 20.
    if (P->InnerHeight != 0) return std::min(MarginPx(P, 2), em);
    // A previous block without height lets its own two margins join: 10 and 5 make 15, and a
    // margin of 12 below overlaps entirely. The sum is taken in 64 bits and clamped, so huge
    // margins cannot overflow.
    return std::min(em, int32_t(std::clamp<int64_t>(int64_t(MarginPx(P, 2)) + MarginPx(P, 0), INT32_MIN, INT32_MAX)));
}

// A bottom margin collapses only from the flow's last line, into a container that allows it, and
// then as a whole.
int32_t TElement::CollapseBottomMargin(TFlow* Flow) {
    if (!Flow || CollapsesNever(this)) return 0;
    if (Flow->Line == Flow->LineCount() - 1 && Container && Container != this && Container->MarginCollapsible(2))
        return MarginPx(this, 2);
    return 0;
}

// Settles OuterRect in steps: the place of the first run, the float search, the offsets of the
// position, then the far edges from the inner size. Width and height must be known by then. A null
// Flow, as in the out-of-flow pass, keeps the current place as the start.
void TElement::CalcPosition(TFlow* Flow) {
    if (IsText() || !fStyle || LineBlocks.Count() == 0) return;
    const TBaseElementStyle& S = *fStyle;
    const TDisplayStyle d = S.Display();
    if (!(d == dsBlock || IsInlineBlockDisplay(d) || d == dsTable || d == dsListItem || d == dsFlex ||
          IsReplacedElement()))
        return;
    THtLineBlock* b0 = FirstRun();
    if (Flow) MoveOuterRect(this, b0->Left, IsInlineBlockDisplay(d) ? b0->Top - LayoutFPx(S.Margin[0]) : b0->Top);
    const TStyledHTMLNode* C = Container && Container != this ? Container : nullptr;
    if (IsFloated(this) && C) {
        TBlockFloats* map = const_cast<TStyledHTMLNode*>(C)->FloatMap();
        const int32_t w = Round32(CalcWidth()), h = Round32(CalcHeight());
        const bool cl = S.Clear.Contains(ecLeft), cr = S.Clear.Contains(ecRight);
        int32_t offL = 0, offR = 0;
        // Y returns the first top found for a box of w by h, and fills offL and offR with the
        // space taken on both sides at that height.
        int32_t y = map->Y(w, Round32(OuterRect.Top), h, offL, offR, cl, cr);
        // Never beside and above an earlier float that reaches farther out.
        // That float's band ends at most where the side's last band does:
        // below them all, the bands need no walk.
        const TBlockSide* side = S.Float == fLeft ? map->LeftSide : map->RightSide;
        if (y < side->ClearTop()) {
            const TPoint far = side->MaxOffsetBlock();
            const int32_t off = S.Float == fLeft ? offL : offR;
            // Example: the farthest left float reaches 200 until 120. A new one that would fit at
            // y 50 with offset 80 moves to 120, and the search runs again from there for fresh
            // offsets.
            if (y < far.Y && off < far.X) {
                OffsetRects(0, std::max(far.Y - Round32(OuterRect.Top), 0));
                y = map->Y(w, Round32(OuterRect.Top), h, offL, offR, cl, cr);
            }
        }
        // A right float must not cover what the current line already holds. With an inner width of
        // 400, a float of 150 would start at 250; if the line is filled up to 300, the float goes
        // below it.
        if (S.Float == fRight && Flow && C->InnerWidth - float(offR) - CalcWidth() < Flow->fX) {
            const TLineInfo& l = Flow->fLines[size_t(Flow->Line)];
            y = std::max(Round32(double(l.Y) + l.Height), y);
        }
        const float left = S.Float == fLeft ? float(offL) : float(Round32(C->InnerWidth - float(offR) - CalcWidth()));
        const int32_t dx = Round32(left - OuterRect.Left), dy = Round32(float(y) - OuterRect.Top);
        if (dx != 0 || dy != 0) OffsetRects(dx, dy);
        // Entered after both searches, so that the float does not find itself in its way.
        map->AddBlock(this);
        b0->Top = float(y);
    }
    const TElementPosition p = S.Position();
    // The offset adds to the current place. It relies on the reset from the flow above: a repeated
    // call without a flow would add it again.
    if (p == epRelative)
        MoveOuterRect(this, OuterRect.Left + LayoutFPx(S.Left), OuterRect.Top + LayoutFPx(S.Top));
    else if (p == epAbsolute || p == epFixed || p == epRunning) {
        TRectF R;
        float rw, rh;
        if (p == epRunning && Document) {
            const bool heading = S.RunningBlock == u"heading";
            // PageMargins has another order than the style's margins: 0 is left, 1 top and 3
            // bottom. Of R, the code below uses just the width and height.
            const float ml = float(Document->PageMargins[0]);
            R = TRectF{-ml, 0, float(Document->PageWidthPixels) - ml,
                       float(heading ? Document->PageMargins[1] : Document->PageMargins[3])};
            b0->Top = 0;
        } else if (C)
            R = C->PaddingRect();
        if (Document && Document->BodyElement == this) {
            rw = float(Document->ScaledClientWidth);
            rh = float(Document->ScaledClientHeight);
        } else {
            rw = float(Round32(R.Width()));
            rh = float(Round32(R.Height()));
        }
        // Left wins over right, and right counts back from the far edge: right 10 in a width of
        // 500 puts a box of 100 at 390.
        const float left = !S.Left.GetAuto()    ? LayoutFPx(S.Left)
                           : !S.Right.GetAuto() ? rw - LayoutFPx(S.Right) - CalcWidth()
                                                : 0;
        // With top and bottom both auto the box keeps the height its run has in the flow.
        const float top = !S.Top.GetAuto()      ? LayoutFPx(S.Top)
                          : !S.Bottom.GetAuto() ? rh - float(LayoutPx(S.Bottom)) - CalcHeight()
                                                : b0->Top;
        MoveOuterRect(this, LayoutSize(left), LayoutSize(top));
    }
    const TBoxDeltas deltas = BoxDeltasOf(this);
    // Computed last, since the steps above move the near edges: left 10, inner width 200 and
    // deltas of 12 and 20 end at 242.
    OuterRect.Right = LayoutSize(double(OuterRect.Left) + InnerWidth + deltas.InnerX + deltas.OuterX);
    OuterRect.Bottom = LayoutSize(double(OuterRect.Top) + InnerHeight + deltas.InnerY + deltas.OuterY);
    CalcRects();
    UpdateDocumentSize();
}

// Places the positioned descendants, not this element itself. A parent is handled before its
// content, whose offsets are measured against the parent's finished rectangles.
void TElement::UpdateOutOfFlowPosition() {
    // A loop: trees built through the API may nest deeper than parsing allows.
    std::vector<TElement*> pending{this};
    auto push = [&](TStyledHTMLNode* N) {
        if (auto* e = AsElement(N)) pending.push_back(e);
    };
    while (!pending.empty()) {
        TElement* e = pending.back();
        pending.pop_back();
        if (e != this && IsPositionedOut(e)) e->CalcPosition(nullptr);
        push(e->After);
        // Paged: only what this page laid out, through the window of the flow;
        // the other children wait for their page.
        const TFlow* f = e->SelfFlow.get();
        if (Document && Document->Paged && f && f->FirstBlocktoPrint) {
            for (THtLineBlock* b = f->FirstBlocktoPrint; b && b != f->LastBlocktoPrint; b = f->NextInChain(b)) {
                TElement* c = b->E;
                // An element broken into several runs enters once, with its first.
                // LastBlocktoPrint itself lies outside the window.
                if (c && c != e && b == c->FirstRun() && !c->IsText() && DisplayOf(c) != dsNone &&
                    (c->Flags.Contains(efHasOutOfFlowElements) || c->OutofFlow()))
                    pending.push_back(c);
            }
            push(e->Before);
            continue;
        }
        // Pushed from last to first, so that the stack yields document order, with Before ahead
        // and After behind. Subtrees without out-of-flow content are skipped.
        for (int32_t i = e->Count() - 1; i >= 0; --i) {
            TElement* c = AsElement(e->GetNode(i));
            if (c && !c->IsText() && DisplayOf(c) != dsNone &&
                (c->Flags.Contains(efHasOutOfFlowElements) || c->OutofFlow()))
                pending.push_back(c);
        }
        push(e->Before);
    }
}

// Tells which document extents a box inside C can enlarge: bit 1 is the width, bit 2 the height. A
// container that clips horizontally leaves 2, one that clips both ways 0.
uint8_t HtDocumentExtentsThrough(const TStyledHTMLNode* C, const TStyledHTMLNode* Self) {
    uint8_t reach = 3;
    for (const TStyledHTMLNode* c = C; c && c != Self;) {
        // A pinned container answers for itself and all above it, so its pinned bits must already
        // include its own overflow and position.
        if (const TElement* e = AsElement(const_cast<TStyledHTMLNode*>(c)); e && e->fOriginPins > 0)
            return reach & e->fPinnedExtents;
        if (PositionOf(c) == epFixed) return 0;
        if (const TBaseElementStyle* s = c->BaseStyle()) {
            if (s->OverflowX != eoVisible) reach = uint8_t(reach & 2);
            if (s->OverflowY != eoVisible) reach = uint8_t(reach & 1);
        }
        if (reach == 0 || c->Container == c) break;
        c = c->Container;
    }
    return reach;
}

// Grows the document's scrollable size to hold this box, and the container's content rectangle
// with it. Nothing here shrinks either.
void TElement::UpdateDocumentSize() {
    if (!Document || PositionOf(this) == epFixed) return;
    auto* c = AsElement(Container);
    // Nearly every box is placed while its container's lines are laid out:
    // the extents that it reaches through the container are pinned then.
    const bool pinned = c && c != this && c->fOriginPins > 0;
    const uint8_t reach = pinned ? uint8_t(3 & c->fPinnedExtents) : HtDocumentExtentsThrough(Container, this);
    if (reach == 0) return;
    const bool horizontal = (reach & 1) != 0, vertical = (reach & 2) != 0;
    TRectF R = BorderRect;
    if (SelfFlow) {
        // The own flow's extent, in the margin-box space of this element.
        const TRectF& f = SelfFlow->ContentRect;
        const float x = OuterRect.Left, y = OuterRect.Top;
        R.Left = std::min(R.Left, x + f.Left);
        R.Top = std::min(R.Top, y + f.Top);
        // Clipped content must not widen the document, so an axis that is not visible counts with
        // the border box alone.
        if (fStyle->OverflowX == eoVisible) R.Right = std::max(R.Right, x + f.Right);
        if (fStyle->OverflowY == eoVisible) R.Bottom = std::max(R.Bottom, y + f.Bottom);
    }
    float rl, rt;
    if (!pinned || !HtPinnedStaticOrigin(this, c, rl, rt)) {
        rl = GetRealLeft();
        rt = GetRealTop();
    }
    TRectF real{R.Left + rl, R.Top + rt, R.Right + rl, R.Bottom + rt};
    // Without a transform, and without a matrix left from one, the matrix step changes nothing.
    if (((fStyle && fStyle->Transform) || M || MJoint) && CalcTransformMatrix() && M) real = M->TransformRect(real);
    // Right and bottom edges alone count: an origin of 100 and a right edge of 250 raise a width
    // of 300 to 350.
    if (horizontal) Document->ContentWidth = std::max(LayoutSize(real.Right), Document->ContentWidth);
    if (vertical) Document->ContentHeight = std::max(LayoutSize(real.Bottom), Document->ContentHeight);
    // Back in the container's space, with any transform kept. The container reads this rectangle
    // in its own call, and so extents travel upward.
    if (c && c != this && c->SelfFlow)
        c->SelfFlow->UpdateContentRect(TRectF{real.Left - rl, real.Top - rt, real.Right - rl, real.Bottom - rt});
}

int32_t TElement::GetParentCanvasLeft() const {
    if (!Document || !Document->Surface) return 0;
    const TDisplayStyle d = DisplayOf(this);
    float left = InnerRect().Left;
    if (d == dsInline || d == dsInlineBlock || d == dsInlineTable)
        left = Rects(0).Left + float(fStyle ? LayoutPx(fStyle->Padding[3]) : 0);
    // Document units are scaled first, then moved by the viewport in device pixels: (100 - 20 + 5)
    // * 2 + 10 gives 180.
    return Round32((double(GetRealLeft()) + Document->DocOffsetX + left) * Document->Surface->ScaleFactor() +
                   Document->CanvasViewPort.Left);
}

int32_t TElement::GetParentCanvasTop() const {
    if (!Document || !Document->Surface) return 0;
    return Round32((double(GetRealTop()) + Document->DocOffsetY + InnerRect().Top) * Document->Surface->ScaleFactor() +
                   Document->CanvasViewPort.Top);
}

// --- Pages

float TElement::PageBottom() const {
    if (!Document) return InnerRect().Bottom;
    // Scrolling down makes DocOffsetY negative, so off is the document height already passed.
    const float off = -float(Document->DocOffsetY);
    // Example: a page of 1000 with margins of 50 and 50, and 10 between the inner and outer
    // bottom, ends at off + 890.
    if (Document->Paged)
        return off + float(Document->PageHeightPixels) - float(Document->PageMargins[3]) -
               float(Document->PageMargins[1]) - (OuterRect.Bottom - InnerRect().Bottom);
    return off + InnerRect().Bottom;
}

// A negative StartPage, like an unpaged document, counts as the first page.
bool TElement::IsFirstPage() const {
    return !(Document && Document->Paged && StartPage >= 0 && StartPage < Document->Page);
}

}  // namespace qmt
