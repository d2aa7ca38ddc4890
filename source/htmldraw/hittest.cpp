// Hit testing: whether a document point hits an element or its subtree,
// where it lies against the box, and which line block lies at or nearest to
// it. Boxes that clip their overflow keep points outside them from their
// in-flow descendants.
#include <cmath>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "htgutils.h"

namespace qmt {

using namespace qmt::rtl;

// True for an element placed out of the flow whose container does not clip. A missing container,
// one that is the element itself, or one without a style counts as not clipping. HitTest and
// GetLineBlockAt then drop the "outside" state inherited from clipping ancestors.
bool HtUnclipped(const TElement* E) {
    if (!IsPositionedOut(E)) return false;
    const TBaseElementStyle* c = E->Container && E->Container != E ? E->Container->BaseStyle() : nullptr;
    return !c || (c->OverflowX == eoVisible && c->OverflowY == eoVisible);
}

// Each axis is judged alone, with the right and bottom edges excluded. For a box from 0 to 100
// across and 0 to 50 down that clips only vertically, (150, 20) is not clipped out but (50, 50)
// is.
bool HtClipsOut(const TElement* E, float X, float Y) {
    const TBaseElementStyle* s = E->BaseStyle();
    if (!s || E->IsText() || (s->OverflowX == eoVisible && s->OverflowY == eoVisible)) return false;
    const TPointF o = HtRealOrigin(E);
    const TRectF b = Moved(E->BorderRect, o.X, o.Y);
    if (s->OverflowX != eoVisible && (X < b.Left || X >= b.Right)) return true;
    return s->OverflowY != eoVisible && (Y < b.Top || Y >= b.Bottom);
}

int32_t HtZIndexOf(const TStyledHTMLNode* E) { return E && E->BaseStyle() ? E->BaseStyle()->ZIndex : 0; }

// Empty filters match anything. The tag "*" accepts any element that has a tag, and a text node
// matches only when neither a tag nor a class is asked for.
bool HtMatchesLookup(TElement* E, const UString& ATag, const UString& AStyleClass) {
    if (!E) return false;
    if (E->IsText()) return ATag.empty() && AStyleClass.empty();
    if (!ATag.empty() && E->Tag() != ATag && !(ATag == u"*" && !E->Tag().empty())) return false;
    return AStyleClass.empty() || E->HasClass(AStyleClass);
}

namespace {

TRectF Union(const TRectF& A, const TRectF& B) {
    return TRectF{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                  std::max(A.Bottom, B.Bottom)};
}

// The element's own part of its hit bounds: its margin box with room for the
// resize cursor at its edges; nothing bounds a transformed, fixed, scrolled,
// dragged or resized element.
// Positions below a fixed, running, scrolled or dragged element move without a layout.
bool MovesOnItsOwn(const TElement* E) {
    const TElementPosition p = PositionOf(E);
    return p == epFixed || p == epRunning || E->fOverflow || E->Flags.Contains(efDrag);
}

// Sets the values for the element alone; HtUpdateHitBounds merges the descendants in afterwards.
void BeginHitBounds(TElement* E, bool OriginKept) {
    E->fHitZMask = HtZBit(HtZIndexOf(E));
    E->fHitUnbounded = E->M || MovesOnItsOwn(E) || E->Flags.Contains(efHSizeTracking) ||
                       E->Flags.Contains(efVSizeTracking);
    E->fHitOriginX = E->GetRealLeft();
    E->fHitOriginY = E->GetRealTop();
    // Passed down from the parent: below an element that moves on its own, no stored origin is
    // relied on and HtRealOrigin asks for the live position.
    E->fHitOriginKept = OriginKept && !MovesOnItsOwn(E);
    // An inline element is its line boxes: its outer rectangle is no box of its own.
    TRectF r = E->OuterRect;
    if (DisplayOf(E) == dsInline && E->Container && E->Container != E) {
        r = E->Rects(0);
        for (int32_t i = 1; i <= E->EndLine() - E->StartLine(); ++i) r = Union(r, E->Rects(i));
    }
    // The bounds are in document coordinates. An edge pair of 10 and 50 with an origin of 100
    // becomes 104 and 156.
    E->fHitBounds = Moved(TRectF{r.Left - 6, r.Top - 6, r.Right + 6, r.Bottom + 6}, E->fHitOriginX, E->fHitOriginY);
}

// The cached bounds count only while both stamps agree; without a document they are not used.
bool HitBoundsValid(const THtDocument* D) { return D && D->fHitCacheStamp == D->fGeometryStamp; }

bool OutsideHitBounds(const TElement* E, float X, float Y) {
    return !E->fHitUnbounded && !RContains(E->fHitBounds, TPointF{X, Y});
}

}  // namespace

// Recomputes bounds, z-index masks and origins for the whole tree, unless they still match the
// geometry stamp. Each element is merged into its parent once all its children are done.
void HtUpdateHitBounds(THtDocument* D) {
    if (HitBoundsValid(D)) return;
    // Children first, with a work list: trees built through the API may nest deeply.
    struct TFrame {
        TElement* E;
        int32_t Next;
    };
    BeginHitBounds(D, true);
    std::vector<TFrame> pending{{D, 0}};
    while (!pending.empty()) {
        // This reference dies when the vector grows or shrinks, so it is not touched after
        // push_back, and the element is copied out before pop_back.
        TFrame& f = pending.back();
        if (f.Next < f.E->Count()) {
            TElement* c = AsElement(f.E->GetNode(f.Next++));
            if (c && !c->IsText()) {
                BeginHitBounds(c, f.E->fHitOriginKept);
                pending.push_back(TFrame{c, 0});
            }
            continue;
        }
        TElement* e = f.E;
        pending.pop_back();
        if (pending.empty()) break;
        TElement* p = pending.back().E;
        p->fHitZMask |= e->fHitZMask;
        // One unbounded descendant makes all its ancestors unbounded; otherwise the quick reject
        // at an ancestor would hide it.
        p->fHitUnbounded = p->fHitUnbounded || e->fHitUnbounded;
        p->fHitBounds = Union(p->fHitBounds, e->fHitBounds);
    }
    // Set last, so the cache counts as valid only after the full walk.
    D->fHitCacheStamp = D->fGeometryStamp;
}

bool HtHitBoundsValid(const THtDocument* D) { return HitBoundsValid(D); }

TPointF HtRealOrigin(const TElement* E) {
    if (E->fHitOriginKept && HitBoundsValid(E->Document)) return TPointF{E->fHitOriginX, E->fHitOriginY};
    return TPointF{E->GetRealLeft(), E->GetRealTop()};
}

// An element marked with this move's stamp in fHoverPathMove is reached even if the point is
// outside its bounds.
bool HtMoveReaches(const TElement* E, float X, float Y, uint64_t MoveStamp) {
    return E->fHoverPathMove == MoveStamp || !OutsideHitBounds(E, X, Y);
}

// The mask covers the element and its non-text descendants, as of the last HtUpdateHitBounds. A
// clear bit rules the index out for all of them.
bool HtHoldsZIndex(const TElement* E, int32_t ZIndex) { return (E->fHitZMask & HtZBit(ZIndex)) != 0; }

// Returns how many children the point can reach and leaves their indices in the document's shared
// fMoveChildren, from fMoveListStart on. If that list holds 7 entries and children 1 and 4 are
// reached, the start is 7 and the count 2. The run is reused while the move stamp and the point
// stay the same.
int32_t HtMoveChildren(TElement* E, float X, float Y) {
    THtDocument* D = E->Document;
    if (E->fMoveListMove != D->fMoveStamp || E->fMoveListX != X || E->fMoveListY != Y) {
        E->fMoveListMove = D->fMoveStamp;
        E->fMoveListX = X;
        E->fMoveListY = Y;
        E->fMoveListStart = int32_t(D->fMoveChildren.size());
        for (int32_t i = 0; i < E->Count(); ++i) {
            TElement* c = AsElement(E->GetNode(i));
            if (c && !c->IsText() && HtMoveReaches(c, X, Y, D->fMoveStamp)) D->fMoveChildren.push_back(i);
        }
        E->fMoveListCount = int32_t(D->fMoveChildren.size()) - E->fMoveListStart;
    }
    return E->fMoveListCount;
}

// Maps a point into the children's untransformed space. If the matrix cannot be inverted, the
// point is left as it was.
void TElement::TranslatePointtoChildren(TPointF& P) {
    if (!M || M->IsIdentity()) return;
    // A clone is inverted: inverting M itself and back would drift it a little with every point.
    std::unique_ptr<THtMatrix> inverse(M->Clone());
    if (inverse->Inverse()) P = inverse->TransformPoint(P);
}

// Tests the element's own box first, then its descendants unless SelfOnly is set. Outside means
// that the point is cut off by a clipping ancestor, so the own box cannot be hit, yet the children
// are still asked because one of them may be unclipped.
bool TElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    // An element being resized takes every point, wherever it lies, so the drag is not lost when
    // the pointer leaves the box.
    if (Flags.Contains(efHSizeTracking) || Flags.Contains(efVSizeTracking)) return true;
    if (!fStyle || fStyle->fDisplay == dsNone || !Flags.Contains(efDrawn) || Flags.Contains(efDragMoved) ||
        fStyle->Visibility == cvHidden)
        return false;
    // Within one move every pass asks again: the answer is kept for the move.
    THtDocument* D = Document;
    // Results are kept only for full tests during a numbered move with valid bounds; a stamp of 0
    // turns this off.
    const bool memo = !SelfOnly && D && HitBoundsValid(D) && D->fMoveStamp != 0;
    if (memo && fHitMemoMove == D->fMoveStamp && fHitMemoX == X && fHitMemoY == Y && fHitMemoOutside == Outside)
        return fHitMemo;
    // The memo must be keyed by the value the caller passed, and Outside may be changed just
    // below.
    const bool outside = Outside;
    auto keep = [&](bool Result) {
        if (memo) {
            fHitMemoMove = D->fMoveStamp;
            fHitMemoX = X;
            fHitMemoY = Y;
            fHitMemoOutside = outside;
            fHitMemo = Result;
        }
        return Result;
    };
    if (HtUnclipped(this)) Outside = false;
    const TPointF origin = HtRealOrigin(this);
    const TPointF p{X - origin.X, Y - origin.Y};
    bool result = false;
    if (!Outside) {
        if (fStyle->fDisplay == dsInline && Container && Container != this) {
            // From the last line up: once the point lies below a line, the earlier ones are above it too.
            for (int32_t i = EndLine() - StartLine(); i >= 0 && !result; --i) {
                const TRectF r = Rects(i);
                if (p.Y >= r.Bottom) break;
                result = RContains(r, p);
            }
        } else {
            TRectF r = Rects(0);
            // With collapsed borders the right and bottom border widths are taken off: a right
            // edge at 100 with a border of 2 ends at 98.
            if (fStyle->BorderCollapse == bcCollapse) {
                r.Right -= BorderFW(fStyle, 1);
                r.Bottom -= BorderFW(fStyle, 2);
            }
            result = RContains(r, p);
        }
    }
    if (result || SelfOnly) return keep(result);
    // Clipping is judged with the untransformed point, because the box lies in this element's own
    // space; the children receive the transformed one.
    const bool childOutside = Outside || HtClipsOut(this, X, Y);
    TPointF c{X, Y};
    TranslatePointtoChildren(c);
    if (memo) {
        // The children the move reaches, listed once.
        const int32_t n = HtMoveChildren(this, c.X, c.Y), start = fMoveListStart;
        for (int32_t k = 0; k < n; ++k) {
            // Read by index each time, since nested calls may append to the shared list and move
            // its storage. The list stores positions rather than pointers, hence the check against
            // Count().
            const int32_t i = D->fMoveChildren[size_t(start + k)];
            TElement* e = i < Count() ? AsElement(GetNode(i)) : nullptr;
            // The bounds are checked again because the list also takes in hover-path children that
            // lie outside theirs.
            if (e && !OutsideHitBounds(e, c.X, c.Y) && e->HitTest(c.X, c.Y, false, childOutside)) return keep(true);
        }
        return keep(false);
    }
    const bool bounded = HitBoundsValid(D);
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* e = AsElement(GetNode(i));
        if (!e || e->IsText() || (bounded && OutsideHitBounds(e, c.X, c.Y))) continue;
        if (e->HitTest(c.X, c.Y, false, childOutside)) return true;
    }
    return false;
}

// Unlike HitTest, this looks at the element alone, and an undrawn element is outside even while it
// is being resized. Inline elements are either inside one of their line boxes or outside, with no
// before or after.
THitTestArea TElement::HitTestEx(int32_t X, int32_t Y) {
    if (!fStyle || fStyle->fDisplay == dsNone || !Flags.Contains(efDrawn)) return htOutside;
    if (Flags.Contains(efHSizeTracking) || Flags.Contains(efVSizeTracking)) return htInside;
    const TPointF p{float(X) - GetRealLeft(), float(Y) - GetRealTop()};
    if (fStyle->fDisplay == dsInline && Container && Container != this) {
        for (int32_t i = 0; i <= EndLine() - StartLine(); ++i)
            if (RContains(Rects(i), p)) return htInside;
        return htOutside;
    }
    const TRectF inner = InnerRect();
    if (RContains(inner, p)) return htInside;
    if (!RContains(OuterRect, p)) return htOutside;
    // Follows reading order. With an inner box of 10 to 90 across and 10 to 40 down, inside an
    // outer box of 0 to 100 by 0 to 50, (95, 5) and (5, 20) come before, while (95, 20) and (5,
    // 45) come after.
    return p.Y < inner.Top || (p.Y < inner.Bottom && p.X < inner.Left) ? htBefore : htAfter;
}

// Res carries the best match so far through the recursion, so it must be set on entry, to null for
// a new search. Descendants are searched before the element itself is considered.
void TElement::GetLineBlockAt(float X, float Y, const UString& ATag, const UString& AStyleClass,
                              THtLineBlock*& Res, bool Outside) {
    if (HtUnclipped(this)) Outside = false;
    TPointF p{X, Y};
    TranslatePointtoChildren(p);
    const bool inside = !HtClipsOut(this, X, Y);
    if (SelfFlow) {
        for (THtLineBlock* b = SelfFlow->FirstBlock; b; b = SelfFlow->NextInChain(b)) {
            if (b->IsLineElement()) {
                if (Outside || !inside || !RContains(b->RealRect(), p)) continue;
                // The nearest ancestor that matches; one without line blocks is passed over.
                TElement* e = b->E;
                while (e && e != Document && !(HtMatchesLookup(e, ATag, AStyleClass) && e->FirstRun()))
                    e = e->GetParentElement();
                if (!e || e == Document || e->Flags.Contains(efDragMoved)) continue;
                THtLineBlock* match = e == b->E ? b : e->FirstRun();
                // At equal z-index the later find wins, as does a higher one. The scan of this
                // flow ends here even when the earlier result is kept.
                if (!Res || HtZIndexOf(e) >= HtZIndexOf(Res->E)) Res = match;
                break;
            }
            // Skipping blocks that belong to this very element keeps the recursion from calling
            // itself on the same element forever.
            if (b->IsText() || b->IsInlineMarker() || !b->E || b->E == this) continue;
            b->E->GetLineBlockAt(p.X, p.Y, ATag, AStyleClass, Res, Outside || !inside);
        }
    }
    // A result at the same or a higher z-index beats the element's own box, so a child is not
    // replaced by its parent.
    if (Res && HtZIndexOf(Res->E) >= HtZIndexOf(this)) return;
    const TRectF outer = Moved(OuterRect, GetSurfaceLeft(), GetSurfaceTop());
    if (!Outside && RContains(outer, TPointF{X, Y}) && HtMatchesLookup(this, ATag, AStyleClass) &&
        !Flags.Contains(efDragMoved))
        if (THtLineBlock* first = FirstRun()) Res = first;
}

// Picks a line by height, then the block on it with the smallest horizontal distance, and repeats
// this inside that block if it has a flow of its own. Without any lines it falls back to FirstRun.
THtLineBlock* TElement::GetNearestLineBlockAt(float X, float Y) {
    TFlow* f = SelfFlow.get();
    if (!f || !f->FirstBlock || f->LineCount() == 0) return FirstRun();
    const float y = Y - GetRealTop() - OuterRect.Top - TopDelta;
    int32_t line = 0;
    // Stops at the first line that contains y or starts below it, and otherwise at the last line.
    // With lines at 0 and 30, each 20 high, a y of 25 falls in the gap and takes the second.
    for (; line < f->LineCount() - 1; ++line) {
        const TLineInfo& l = *f->GetLine(line);
        if (l.Y > y || (y >= l.Y && y < l.Y + l.Height)) break;
    }
    const TLineInfo& l = *f->GetLine(line);
    THtLineBlock* best = nullptr;
    // Only the last line can get here, as the loop leaves an earlier one only if y lies within or
    // above it.
    if (y > l.Y + l.Height) {
        best = f->LastBlock;
        if (best && best->Flags.Contains(trfHidden)) best = best->PreviousVisible();
    } else {
        const float x = X - GetRealLeft() - OuterRect.Left - LeftDelta;
        float bestDist = 0;
        for (THtLineBlock* b = f->FirstBlock; b && (!best || bestDist != 0); b = f->NextInChain(b)) {
            if (b->Line < line || !b->InFlow() || b->Flags.Contains(trfHidden)) continue;
            if (b->Line > line) break;
            // Zero between the block's edges. For a block at 40 with a width of 20, an x of 30
            // gives 10 and an x of 75 gives 15. On a tie the earlier block stays.
            const float d = x < b->Left ? b->Left - x : (x > b->Left + b->Width ? x - b->Left - b->Width : 0);
            if (!best || d < bestDist) {
                best = b;
                bestDist = d;
            }
        }
        if (!best) return FirstRun();
    }
    if (!best || best->IsLineElement() || !best->E || best->E == this || !best->E->SelfFlow) return best;
    // The original point is passed on, since each level subtracts its own position.
    return best->E->GetNearestLineBlockAt(X, Y);
}

}  // namespace qmt
