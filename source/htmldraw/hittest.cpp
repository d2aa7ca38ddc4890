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

bool HtUnclipped(const TElement* E) {
    if (!IsPositionedOut(E)) return false;
    const TBaseElementStyle* c = E->Container && E->Container != E ? E->Container->BaseStyle() : nullptr;
    return !c || (c->OverflowX == eoVisible && c->OverflowY == eoVisible);
}

bool HtClipsOut(const TElement* E, float X, float Y) {
    const TBaseElementStyle* s = E->BaseStyle();
    if (!s || E->IsText() || (s->OverflowX == eoVisible && s->OverflowY == eoVisible)) return false;
    const TRectF b = Moved(E->BorderRect, E->GetRealLeft(), E->GetRealTop());
    if (s->OverflowX != eoVisible && (X < b.Left || X >= b.Right)) return true;
    return s->OverflowY != eoVisible && (Y < b.Top || Y >= b.Bottom);
}

int32_t HtZIndexOf(const TStyledHTMLNode* E) { return E && E->BaseStyle() ? E->BaseStyle()->ZIndex : 0; }

bool HtMatchesLookup(TElement* E, const UString& ATag, const UString& AStyleClass) {
    if (!E) return false;
    if (E->IsText()) return ATag.empty() && AStyleClass.empty();
    if (!ATag.empty() && E->Tag() != ATag && !(ATag == u"*" && !E->Tag().empty())) return false;
    return AStyleClass.empty() || E->HasClass(AStyleClass);
}

void TElement::TranslatePointtoChildren(TPointF& P) {
    if (!M || M->IsIdentity()) return;
    // A clone is inverted: inverting M itself and back would drift it a little with every point.
    std::unique_ptr<THtMatrix> inverse(M->Clone());
    if (inverse->Inverse()) P = inverse->TransformPoint(P);
}

bool TElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    if (Flags.Contains(efHSizeTracking) || Flags.Contains(efVSizeTracking)) return true;
    if (!fStyle || fStyle->fDisplay == dsNone || !Flags.Contains(efDrawn) || Flags.Contains(efDragMoved) ||
        fStyle->Visibility == cvHidden)
        return false;
    if (HtUnclipped(this)) Outside = false;
    const TPointF p{X - GetRealLeft(), Y - GetRealTop()};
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
            if (fStyle->BorderCollapse == bcCollapse) {
                r.Right -= BorderFW(fStyle, 1);
                r.Bottom -= BorderFW(fStyle, 2);
            }
            result = RContains(r, p);
        }
    }
    if (result || SelfOnly) return result;
    const bool childOutside = Outside || HtClipsOut(this, X, Y);
    TPointF c{X, Y};
    TranslatePointtoChildren(c);
    for (int32_t i = 0; i < Count(); ++i) {
        TElement* e = AsElement(GetNode(i));
        if (e && !e->IsText() && e->HitTest(c.X, c.Y, false, childOutside)) return true;
    }
    return false;
}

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
    return p.Y < inner.Top || (p.Y < inner.Bottom && p.X < inner.Left) ? htBefore : htAfter;
}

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
                if (!Res || HtZIndexOf(e) >= HtZIndexOf(Res->E)) Res = match;
                break;
            }
            if (b->IsText() || b->IsInlineMarker() || !b->E || b->E == this) continue;
            b->E->GetLineBlockAt(p.X, p.Y, ATag, AStyleClass, Res, Outside || !inside);
        }
    }
    if (Res && HtZIndexOf(Res->E) >= HtZIndexOf(this)) return;
    const TRectF outer = Moved(OuterRect, GetSurfaceLeft(), GetSurfaceTop());
    if (!Outside && RContains(outer, TPointF{X, Y}) && HtMatchesLookup(this, ATag, AStyleClass) &&
        !Flags.Contains(efDragMoved))
        if (THtLineBlock* first = FirstRun()) Res = first;
}

THtLineBlock* TElement::GetNearestLineBlockAt(float X, float Y) {
    TFlow* f = SelfFlow.get();
    if (!f || !f->FirstBlock || f->LineCount() == 0) return FirstRun();
    const float y = Y - GetRealTop() - OuterRect.Top - TopDelta;
    int32_t line = 0;
    for (; line < f->LineCount() - 1; ++line) {
        const TLineInfo& l = *f->GetLine(line);
        if (l.Y > y || (y >= l.Y && y < l.Y + l.Height)) break;
    }
    const TLineInfo& l = *f->GetLine(line);
    THtLineBlock* best = nullptr;
    if (y > l.Y + l.Height) {
        best = f->LastBlock;
        if (best && best->Flags.Contains(trfHidden)) best = best->PreviousVisible();
    } else {
        const float x = X - GetRealLeft() - OuterRect.Left - LeftDelta;
        float bestDist = 0;
        for (THtLineBlock* b = f->FirstBlock; b && (!best || bestDist != 0); b = f->NextInChain(b)) {
            if (b->Line < line || !b->InFlow() || b->Flags.Contains(trfHidden)) continue;
            if (b->Line > line) break;
            const float d = x < b->Left ? b->Left - x : (x > b->Left + b->Width ? x - b->Left - b->Width : 0);
            if (!best || d < bestDist) {
                best = b;
                bestDist = d;
            }
        }
        if (!best) return FirstRun();
    }
    if (!best || best->IsLineElement() || !best->E || best->E == this || !best->E->SelfFlow) return best;
    return best->E->GetNearestLineBlockAt(X, Y);
}

}  // namespace qmt
